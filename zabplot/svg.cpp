// Drawing a spectral result file as SVG. Pure: the document is built in a
// string from what RDPLOT read.
#include "zabplot/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>

#include "zabplot/fdist.h"

namespace zabplot {

namespace {

constexpr double W = 960.0;      // picture width
constexpr double LEFT = 90.0;    // plot frames, both panels
constexpr double RIGHT = 930.0;
constexpr double A_TOP = 135.0;  // panel (a)
constexpr double A_BOT = 405.0;
constexpr double B_TOP = 515.0;  // panel (b)
constexpr double B_BOT = 755.0;
constexpr double PAD = 14.0;     // between a frame and the first or last stem
constexpr double LABEL_FONT = 11.0;
constexpr double CHAR_W = 0.64;  // advance of a digit, in font sizes
constexpr std::size_t MAXLABELS = 30;  // period labels in panel (a), at most

const char* const FONT = "DejaVu Sans, Arial, Helvetica, sans-serif";

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Text for an XML text node or attribute: markup characters escaped, bytes
// that are not printable ASCII (a damaged or foreign name) shown as '?'.
std::string esc(std::string_view s) {
    std::string r;
    for (unsigned char c : s) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&apos;"; break;
            default: r.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
        }
    }
    return r;
}

std::string trim(std::string_view s) {
    std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// A number in a short text: up to SIG significant digits, no exponent for
// the sizes a station file holds.
std::string short_num(double v, int SIG) {
    std::string s = fmt("%.*g", SIG, v);
    if (s == "-0") s = "0";
    return s;
}

struct Doc {
    std::string out;
    void line(const std::string& s) {
        out += s;
        out += '\n';
    }
    void text(double x, double y, const std::string& s, const char* attrs = "") {
        line(fmt("<text x=\"%.1f\" y=\"%.1f\"%s%s>", x, y, *attrs ? " " : "", attrs) + esc(s) + "</text>");
    }
};

// The station's position and counts, for the title.
std::string num_or_fill(const Num& n, int decimals) {
    if (n.ok()) return tick_text(n.v, decimals);
    return n.filled() ? std::string("(did not fit)") : std::string("?");
}

// The degrees of freedom of the bands' F-ratios, or -1 when unknown.
double freedom(const Spectral& S) {
    if (!S.NGOOD.ok()) return -1.0;
    return static_cast<double>(S.NGOOD.v) - 3.0;
}

// Is the band's F-ratio above the point F95? A ratio too large for its field
// or infinite is above any point; one that is not a number is not; a field
// that holds no number leaves the test to the R-square.
bool significant(const Band& b, double F95V, double M) {
    if (F95V < 0.0) return false;
    switch (b.FRATIO.fill) {
        case 0: return b.FRATIO.v > F95V;
        case '*':
        case '+': return true;
        case '-':
        case '?': return false;
        default:
            if (!b.RSQ.ok() || !(b.RSQ.v < 1.0f)) return b.RSQ.ok();
            return (b.RSQ.v / 2.0) / ((1.0 - b.RSQ.v) / M) > F95V;
    }
}

// The period of a band, or 0 when it cannot be placed on the axis.
double period_of(const Band& b) {
    if (b.PER.ok()) return b.PER.v > 0.0f && std::isfinite(b.PER.v) ? b.PER.v : 0.0;
    if (b.PER.fill == 'x' && b.FREQ.ok() && b.FREQ.v > 0.0f) return 1.0 / b.FREQ.v;
    return 0.0;
}

void frame(Doc& d, double top, double bot) {
    d.line(fmt("<rect class=\"frame\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
               "stroke=\"#333\" stroke-width=\"1\"/>",
               LEFT, top, RIGHT - LEFT, bot - top));
}

void y_axis(Doc& d, const Ticks& t, double top, double bot, const std::string& label) {
    auto Y = [&](double v) { return bot - (v - t.first) / (t.last - t.first) * (bot - top); };
    const int n = static_cast<int>(std::lround((t.last - t.first) / t.step));
    for (int k = 0; k <= n; ++k) {
        double v = t.first + k * t.step;
        double y = Y(v);
        if (k > 0 && k < n)
            d.line(fmt("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>", LEFT,
                       y, RIGHT, y));
        d.line(fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333\"/>", LEFT - 5, y, LEFT, y));
        d.text(LEFT - 8, y + 4, tick_text(v, t.decimals), "class=\"tick\" text-anchor=\"end\"");
    }
    d.text(22, (top + bot) / 2, label,
           fmt("class=\"axis-label\" text-anchor=\"middle\" transform=\"rotate(-90 22 %.1f)\"", (top + bot) / 2)
               .c_str());
}

void x_tick(Doc& d, double x, double bot, const std::string& label) {
    d.line(fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333\"/>", x, bot, x, bot + 5));
    d.text(x, bot + 18, label, "class=\"tick\" text-anchor=\"middle\"");
}

struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Panel (a): one stem per band that can be placed, marked and labelled with
// its period when its F-ratio is above the 95% point. Notes what it left out.
void bands_panel(Doc& d, const Spectral& S, const std::string& vtime, std::vector<std::string>& notes) {
    const double M = freedom(S);
    const double F95V = M > 0.0 ? F95(M) : -1.0;
    const double R95 = F95V > 0.0 ? RSQ_AT(F95V, M) : -1.0;

    struct Stem {
        const Band* b;
        double per;
        bool sig;
    };
    std::vector<Stem> stems;
    int no_period = 0, no_rsq = 0;
    for (const Band& b : S.bands) {
        double per = period_of(b);
        if (per <= 0.0) { ++no_period; continue; }
        if (!b.RSQ.ok() || !std::isfinite(b.RSQ.v)) { ++no_rsq; continue; }
        stems.push_back({&b, per, significant(b, F95V, M)});
    }
    const int nsig = static_cast<int>(std::count_if(stems.begin(), stems.end(), [](const Stem& s) { return s.sig; }));

    d.text(LEFT, A_TOP - 31,
           fmt("(a) R-square of each band against its period: %d band%s", static_cast<int>(S.bands.size()),
               S.bands.size() == 1 ? "" : "s"),
           "class=\"panel-title\" font-size=\"14\" font-weight=\"bold\"");
    if (F95V > 0.0)
        d.text(LEFT, A_TOP - 12,
               fmt("Red: %d band%s whose F-ratio exceeds the 95%% point of F(2, %d), %.3f, labelled with the period "
                   "(dashed: the R-square at that point)",
                   nsig, nsig == 1 ? "" : "s", static_cast<int>(M), F95V),
               "class=\"legend\" fill=\"#c0392b\"");
    frame(d, A_TOP, A_BOT);

    if (stems.empty()) {
        d.text((LEFT + RIGHT) / 2, (A_TOP + A_BOT) / 2, "No band can be drawn.",
               "class=\"empty\" text-anchor=\"middle\" font-size=\"14\"");
    } else {
        double plo = stems[0].per, phi = plo, rmax = 0.0;
        for (const Stem& s : stems) {
            plo = std::min(plo, s.per);
            phi = std::max(phi, s.per);
            rmax = std::max(rmax, static_cast<double>(s.b->RSQ.v));
        }
        if (R95 > 0.0 && R95 < 1.0) rmax = std::max(rmax, R95);
        // Room above the tallest stem for its label.
        Ticks yt = nice_ticks(0.0, rmax > 0.0 ? rmax * 1.1 : 1.0, 5);
        yt.first = 0.0;
        std::vector<double> xt = log_ticks(plo, phi);
        const double lx0 = std::log10(xt.front()), lx1 = std::log10(xt.back());
        auto X = [&](double per) {
            return LEFT + PAD + (std::log10(per) - lx0) / (lx1 - lx0) * (RIGHT - LEFT - 2 * PAD);
        };
        auto Y = [&](double r) { return A_BOT - (r - yt.first) / (yt.last - yt.first) * (A_BOT - A_TOP); };

        y_axis(d, yt, A_TOP, A_BOT, "R-square");
        for (double v : xt) x_tick(d, X(v), A_BOT, short_num(v, 6));
        d.text((LEFT + RIGHT) / 2, A_BOT + 40, vtime.empty() ? "Period" : "Period [" + vtime + "]",
               "class=\"axis-label\" text-anchor=\"middle\"");
        if (R95 > 0.0 && R95 <= yt.last) {
            double y = Y(R95);
            d.line(fmt("<line class=\"threshold\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c0392b\" "
                       "stroke-dasharray=\"6 4\"/>",
                       LEFT, y, RIGHT, y));
            d.text(RIGHT - 4, y - 4, fmt("R-square %.4f", R95),
                   "class=\"threshold-label\" text-anchor=\"end\" fill=\"#c0392b\"");
        }

        const double width = std::clamp((RIGHT - LEFT) / static_cast<double>(stems.size()) * 0.5, 0.6, 3.0);
        for (const Stem& s : stems) {
            double x = X(s.per), y = Y(std::max(0.0f, s.b->RSQ.v));
            d.line(fmt("<line class=\"%s\" data-band=\"%d\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.2f\" "
                       "stroke=\"%s\" stroke-width=\"%.2f\"/>",
                       s.sig ? "band sig" : "band", s.b->J, x, A_BOT, x, y, s.sig ? "#c0392b" : "#4a6fa5", width));
            if (s.sig)
                d.line(fmt("<circle class=\"mark\" data-band=\"%d\" cx=\"%.2f\" cy=\"%.2f\" r=\"3.5\" fill=\"#c0392b\"/>",
                           s.b->J, x, y));
        }

        // Labels of the marked bands. The peaks come first (a band whose
        // R-square is not below that of its neighbours in period), the
        // largest F-ratios first; a label that would overlap one already
        // placed is left out, and all after the first MAXLABELS. The other
        // marked bands follow, each only where no label stands above or
        // below it, so that a broad peak of many bands gets one label.
        std::vector<const Stem*> by_period;
        for (const Stem& s : stems) by_period.push_back(&s);
        std::stable_sort(by_period.begin(), by_period.end(),
                         [](const Stem* a, const Stem* b) { return a->per < b->per; });
        std::vector<const Stem*> peaks, others;
        for (std::size_t k = 0; k < by_period.size(); ++k) {
            const Stem* s = by_period[k];
            if (!s->sig) continue;
            const float r = s->b->RSQ.v;
            bool peak = (k == 0 || by_period[k - 1]->b->RSQ.v <= r) &&
                        (k + 1 == by_period.size() || by_period[k + 1]->b->RSQ.v <= r);
            (peak ? peaks : others).push_back(s);
        }
        auto fr = [](const Stem* s) {
            return s->b->FRATIO.ok() ? static_cast<double>(s->b->FRATIO.v) : HUGE_VAL;
        };
        auto stronger = [&](const Stem* a, const Stem* b) {
            if (fr(a) != fr(b)) return fr(a) > fr(b);
            return a->b->RSQ.v > b->b->RSQ.v;
        };
        std::stable_sort(peaks.begin(), peaks.end(), stronger);
        std::stable_sort(others.begin(), others.end(), stronger);
        std::vector<Box> placed;
        auto label = [&](const Stem* s, bool column_free) {
            if (placed.size() == MAXLABELS) return;
            std::string t = s->per >= 100.0 ? fmt("%.0f", s->per) : short_num(s->per, 3);
            double w = t.size() * CHAR_W * LABEL_FONT + 2.0;
            double x = std::clamp(X(s->per), LEFT + w / 2, RIGHT - w / 2);
            double ybase = std::max(Y(std::max(0.0f, s->b->RSQ.v)) - 7.0, A_TOP + LABEL_FONT + 2.0);
            Box bx{x - w / 2, ybase - LABEL_FONT, x + w / 2, ybase + 2.0};
            Box col{bx.x0, A_TOP, bx.x1, A_BOT};
            if (std::any_of(placed.begin(), placed.end(),
                            [&](const Box& o) { return o.overlaps(column_free ? col : bx); }))
                return;
            placed.push_back(bx);
            d.text(x, ybase, t, fmt("class=\"period-label\" data-band=\"%d\" text-anchor=\"middle\" font-size=\"%g\"",
                                    s->b->J, LABEL_FONT)
                                    .c_str());
        };
        for (const Stem* s : peaks) label(s, false);
        for (const Stem* s : others) label(s, true);
        const std::size_t marked = peaks.size() + others.size();
        if (placed.size() < marked)
            notes.push_back(fmt("%d of the %d marked bands are labelled with their period; the other labels would "
                                "overlap or would be too many.",
                                static_cast<int>(placed.size()), static_cast<int>(marked)));
    }
    if (M <= 0.0)
        notes.push_back(S.NGOOD.ok() ? "Fewer than four present values: no band can be tested against F(2, n-3)."
                                     : "The count of present values is not readable: no band is tested.");
    if (no_period)
        notes.push_back(fmt("%d band%s left out of panel (a): the period did not fit its field or is not finite.",
                            no_period, no_period == 1 ? "" : "s"));
    if (no_rsq)
        notes.push_back(fmt("%d band%s left out of panel (a): the R-square did not fit its field.", no_rsq,
                            no_rsq == 1 ? "" : "s"));
    if (static_cast<std::int32_t>(S.bands.size()) < S.NFREQ)
        notes.push_back(fmt("The file announces %d bands but holds %d band rows.", S.NFREQ,
                            static_cast<int>(S.bands.size())));
}

// Panel (b): the ZAB column over the grid, the mean as a reference line.
void series_panel(Doc& d, const Spectral& S, const std::string& vtime, const std::string& vunits,
                  std::vector<std::string>& notes) {
    std::vector<std::pair<double, double>> pts;  // T, ZAB; NaN ZAB breaks the line
    int no_t = 0, no_zab = 0;
    for (const Row& r : S.rows) {
        if (!r.T.ok() || !std::isfinite(r.T.v)) { ++no_t; continue; }
        if (!r.ZAB.ok() || !std::isfinite(r.ZAB.v)) {
            ++no_zab;
            pts.emplace_back(r.T.v, NAN);
            continue;
        }
        pts.emplace_back(r.T.v, r.ZAB.v);
    }
    const int drawn = static_cast<int>(
        std::count_if(pts.begin(), pts.end(), [](const auto& p) { return !std::isnan(p.second); }));
    d.text(LEFT, B_TOP - 31,
           fmt("(b) Reconstructed series (ZAB column of the table) over the grid: %d point%s", drawn,
               drawn == 1 ? "" : "s"),
           "class=\"panel-title\" font-size=\"14\" font-weight=\"bold\"");
    d.text(LEFT, B_TOP - 12, "Dashed: the mean of the analysed series, " + short_num(S.AVG, 8),
           "class=\"legend\" fill=\"#555\"");
    frame(d, B_TOP, B_BOT);

    if (!S.has_table || pts.empty()) {
        d.text((LEFT + RIGHT) / 2, (B_TOP + B_BOT) / 2,
               !S.has_table ? "The file holds no reconstruction table." : "The reconstruction table has no rows.",
               "class=\"empty\" text-anchor=\"middle\" font-size=\"14\"");
    } else {
        double tlo = pts[0].first, thi = tlo, zlo = S.AVG, zhi = S.AVG;
        for (const auto& [t, z] : pts) {
            tlo = std::min(tlo, t);
            thi = std::max(thi, t);
            if (!std::isnan(z)) {
                zlo = std::min(zlo, z);
                zhi = std::max(zhi, z);
            }
        }
        Ticks xt = nice_ticks(tlo, thi, 8);
        Ticks yt = nice_ticks(zlo, zhi, 5);
        auto X = [&](double t) { return LEFT + (t - xt.first) / (xt.last - xt.first) * (RIGHT - LEFT); };
        auto Y = [&](double z) { return B_BOT - (z - yt.first) / (yt.last - yt.first) * (B_BOT - B_TOP); };

        y_axis(d, yt, B_TOP, B_BOT, vunits.empty() ? "ZAB" : "ZAB [" + vunits + "]");
        const int n = static_cast<int>(std::lround((xt.last - xt.first) / xt.step));
        for (int k = 0; k <= n; ++k) x_tick(d, X(xt.first + k * xt.step), B_BOT, tick_text(xt.first + k * xt.step, xt.decimals));
        d.text((LEFT + RIGHT) / 2, B_BOT + 40, vtime.empty() ? "Time" : "Time [" + vtime + "]",
               "class=\"axis-label\" text-anchor=\"middle\"");

        double ym = Y(S.AVG);
        d.line(fmt("<line class=\"mean\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"#777\" "
                   "stroke-dasharray=\"6 4\"/>",
                   LEFT, ym, RIGHT, ym));
        d.text(RIGHT - 4, ym - 4, "mean " + short_num(S.AVG, 8), "class=\"mean-label\" text-anchor=\"end\" fill=\"#555\"");

        // The line, broken where a value is left out; a few points per line
        // of the record keep every record short.
        std::string seg;
        int in_seg = 0;
        auto flush = [&]() {
            if (in_seg > 0) {
                d.line("<polyline class=\"series\" fill=\"none\" stroke=\"#1f5fa0\" stroke-width=\"1.5\" points=\"" +
                       seg + "\"/>");
            }
            seg.clear();
            in_seg = 0;
        };
        double lastx = 0.0, lasty = 0.0;
        for (const auto& [t, z] : pts) {
            if (std::isnan(z)) {
                flush();
                continue;
            }
            double x = X(t), y = Y(z);
            if (in_seg == 40) {  // a new element that starts where this one ends
                flush();
                seg = fmt("%.2f,%.2f", lastx, lasty);
                in_seg = 1;
            }
            if (in_seg) seg += ' ';
            seg += fmt("%.2f,%.2f", x, y);
            ++in_seg;
            lastx = x;
            lasty = y;
        }
        flush();
        if (drawn <= 200)
            for (const auto& [t, z] : pts)
                if (!std::isnan(z))
                    d.line(fmt("<circle class=\"point\" cx=\"%.2f\" cy=\"%.2f\" r=\"2.2\" fill=\"#1f5fa0\"/>", X(t),
                               Y(z)));
    }
    if (no_zab)
        notes.push_back(fmt("%d value%s of the ZAB column left out: %s not fit %s field or %s not a finite number.",
                            no_zab, no_zab == 1 ? "" : "s", no_zab == 1 ? "it did" : "they did",
                            no_zab == 1 ? "its" : "their", no_zab == 1 ? "is" : "are"));
    if (no_t)
        notes.push_back(fmt("%d row%s of the reconstruction table left out: the time did not fit its field.", no_t,
                            no_t == 1 ? "" : "s"));
}

}  // namespace

Ticks nice_ticks(double LO, double HI, int TARGET) {
    if (!(HI > LO)) {
        double d = std::fabs(LO) > 0.0 ? std::fabs(LO) * 0.1 : 1.0;
        LO -= d;
        HI += d;
    }
    double raw = (HI - LO) / std::max(1, TARGET);
    double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double r = raw / mag;
    double step = (r < 1.5 ? 1.0 : r < 3.0 ? 2.0 : r < 7.0 ? 5.0 : 10.0) * mag;
    Ticks t;
    t.step = step;
    t.first = std::floor(LO / step + 1e-9) * step;
    t.last = std::ceil(HI / step - 1e-9) * step;
    if (!(t.last > t.first)) t.last = t.first + step;
    t.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    return t;
}

std::vector<double> log_ticks(double LO, double HI) {
    if (!(HI >= LO)) std::swap(LO, HI);
    const double decades = std::log10(HI / LO);
    std::vector<double> ladder;
    const int e0 = static_cast<int>(std::floor(std::log10(LO))) - 1;
    const int e1 = static_cast<int>(std::ceil(std::log10(HI))) + 1;
    for (int e = e0; e <= e1; ++e) {
        double p = std::pow(10.0, e);
        if (decades <= 3.0) {
            for (double m : {1.0, 2.0, 5.0}) ladder.push_back(m * p);
        } else {
            ladder.push_back(p);
        }
    }
    const double eps = 1e-9;
    std::size_t a = 0, b = ladder.size() - 1;
    while (a + 1 < ladder.size() && ladder[a + 1] <= LO * (1 + eps)) ++a;
    while (b > 0 && ladder[b - 1] >= HI * (1 - eps)) --b;
    if (a == b) {  // a single value on a tick: one step either side
        if (a > 0) --a;
        if (b + 1 < ladder.size()) ++b;
    }
    return std::vector<double>(ladder.begin() + a, ladder.begin() + b + 1);
}

std::string tick_text(double V, int DECIMALS) {
    std::string s = fmt("%.*f", DECIMALS, V);
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
    return s;
}

std::string draw_svg(const Spectral& S) {
    const std::string vtime = trim(S.VTIME.view()), vunits = trim(S.VUNITS.view());
    Doc body;
    std::vector<std::string> notes;
    bands_panel(body, S, vtime, notes);
    series_panel(body, S, vtime, vunits, notes);

    const double height = B_BOT + 75.0 + 18.0 * static_cast<double>(notes.size());
    Doc d;
    d.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    d.line(fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
               "font-family=\"%s\" font-size=\"12\">",
               W, height, W, height, FONT));

    std::string station = S.IDNUM_fill ? std::string("(number did not fit)") : std::to_string(S.IDNUM);
    std::string name = trim(S.IDNAME.view());
    std::string title1 = "Station " + station + (name.empty() ? "" : "  " + name);
    std::string present = num_or_fill(S.NGOOD, 0), missing = num_or_fill(S.NMISS, 0);
    const std::string parts[] = {
        "Latitude " + num_or_fill(S.ALAT, 1) + ", longitude " + num_or_fill(S.ALON, 1) + ", elevation " +
            num_or_fill(S.ELEV, 0),
        "variable " + trim(S.VARNAM.view()) + ", " + trim(S.MONLAB.view()),
        std::to_string(S.NFIRST) + "-" + std::to_string(S.NLAST),
        present + " present, " + missing + " missing"};
    // The parts are separated by a middle dot, written as a character
    // reference so that the document stays plain ASCII.
    std::string title2;
    for (const std::string& p : parts) title2 += (title2.empty() ? "" : "   &#183;   ") + esc(p);
    d.line(fmt("<title>%s</title>", esc(title1 + ": " + trim(S.VARNAM.view()) + " " + trim(S.MONLAB.view())).c_str()));
    d.line(fmt("<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>", W, height));
    d.text(LEFT, 36, title1, "class=\"title\" font-size=\"20\" font-weight=\"bold\"");
    d.line(fmt("<text class=\"subtitle\" x=\"%.1f\" y=\"62.0\" font-size=\"14\">", LEFT) + title2 + "</text>");
    d.out += body.out;
    double y = B_BOT + 75.0;
    for (const std::string& n : notes) {
        d.text(LEFT, y, n, "class=\"note\" font-size=\"12\" fill=\"#555\"");
        y += 18.0;
    }
    d.line("</svg>");
    return d.out;
}

}  // namespace zabplot
