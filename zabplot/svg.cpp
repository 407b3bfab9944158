// Drawing a spectral result file as SVG. Pure: the document is built in a
// string from what RDPLOT read.
#include "zabplot/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>

#include "common/fstat.h"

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
constexpr double TICK_FONT = 12.0;     // the document's font size
// A generous advance of a character of the labels (digits, letters, signs),
// in font sizes, so that the box of a label holds its glyphs.
constexpr double CHAR_W = 0.72;
constexpr std::size_t MAXLABELS = 30;  // period labels in panel (a), at most
constexpr double MAXRISE = 60.0;       // a period label stands at most this far above its stem
constexpr double MARK_R = 3.5;         // dots of the marked bands
constexpr double POINT_R = 2.2;        // dots of the grid points
constexpr double OBS_R = 2.6;          // dots of the observed values
constexpr std::size_t NOTE_CHARS = 125;  // characters of a note line, at most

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

struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The box that a one-line label of FONT size takes around its anchor point
// (X, BASELINE): ANCHOR 'm' for the middle, 'e' for the end; a margin of one
// unit all round.
Box text_box(double x, double baseline, std::string_view t, double font, char anchor) {
    const double w = static_cast<double>(t.size()) * CHAR_W * font;
    const double x0 = anchor == 'm' ? x - w / 2 : x - w;
    return Box{x0 - 1.0, baseline - font - 1.0, x0 + w + 1.0, baseline + 0.25 * font + 1.0};
}
Box dot_box(double cx, double cy, double r) { return Box{cx - r, cy - r, cx + r, cy + r}; }

bool hits(const Box& b, const std::vector<Box>& obstacles) {
    return std::any_of(obstacles.begin(), obstacles.end(), [&](const Box& o) { return o.overlaps(b); });
}

// A label anchored at its end beside a horizontal reference line at height Y
// across a frame: from the right end leftwards, above the line and then
// below it, the first place that meets no obstacle. Returns false, leaving
// the label out, when there is none.
bool place_line_label(double y, std::string_view t, double top, double bot, const std::vector<Box>& obstacles,
                      double& x, double& baseline) {
    const double w = static_cast<double>(t.size()) * CHAR_W * TICK_FONT;
    for (double xe = RIGHT - 4.0; xe - w >= LEFT + 4.0; xe -= 8.0)
        for (double b : {y - 4.0, y + TICK_FONT + 3.0}) {
            const Box bx = text_box(xe, b, t, TICK_FONT, 'e');
            if (bx.y0 < top || bx.y1 > bot || hits(bx, obstacles)) continue;
            x = xe;
            baseline = b;
            return true;
        }
    return false;
}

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

// Panel (a): one stem per band that can be placed, marked and labelled with
// its period when its F-ratio is above the 95% point. Notes what it left out.
void bands_panel(Doc& d, const Spectral& S, const std::string& vtime, std::vector<std::string>& notes) {
    const double M = freedom(S);
    const double F95V = zab::fstat::f2_point(M, 0.05).value_or(-1.0);
    const double R95 = F95V > 0.0 ? zab::fstat::rsq_from_f(F95V, M).value_or(-1.0) : -1.0;

    struct Stem {
        const Band* b;
        double per;
        bool sig;
    };
    std::vector<Stem> stems;
    int no_period = 0, no_rsq = 0, above_one = 0;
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
        double plo = stems[0].per, phi = plo;
        for (const Stem& s : stems) {
            plo = std::min(plo, s.per);
            phi = std::max(phi, s.per);
        }
        // An R-square lies between 0 and 1, and the axis shows all of it, so
        // that pictures of different stations compare.
        Ticks yt;
        yt.first = 0.0, yt.last = 1.0, yt.step = 0.2, yt.decimals = 1;
        std::vector<double> xt = log_ticks(plo, phi);
        const double lx0 = std::log10(xt.front()), lx1 = std::log10(xt.back());
        auto X = [&](double per) {
            return LEFT + PAD + (std::log10(per) - lx0) / (lx1 - lx0) * (RIGHT - LEFT - 2 * PAD);
        };
        auto Y = [&](double r) {
            return A_BOT - (std::clamp(r, 0.0, 1.0) - yt.first) / (yt.last - yt.first) * (A_BOT - A_TOP);
        };

        y_axis(d, yt, A_TOP, A_BOT, "R-square");
        for (double v : xt) x_tick(d, X(v), A_BOT, short_num(v, 6));
        d.text((LEFT + RIGHT) / 2, A_BOT + 40, vtime.empty() ? "Period" : "Period [" + vtime + "]",
               "class=\"axis-label\" text-anchor=\"middle\"");

        // The stems and the dots of the marked bands; what a label must keep
        // clear of.
        std::vector<Box> obstacles;
        const double width = std::clamp((RIGHT - LEFT) / static_cast<double>(stems.size()) * 0.5, 0.6, 3.0);
        for (const Stem& s : stems) {
            const double x = X(s.per), y = Y(s.b->RSQ.v);
            d.line(fmt("<line class=\"%s\" data-band=\"%d\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.2f\" "
                       "stroke=\"%s\" stroke-width=\"%.2f\"/>",
                       s.sig ? "band sig" : "band", s.b->J, x, A_BOT, x, y, s.sig ? "#c0392b" : "#4a6fa5", width));
            obstacles.push_back(Box{x - width / 2, y, x + width / 2, A_BOT});
            if (s.sig) {
                d.line(fmt("<circle class=\"mark\" data-band=\"%d\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\" fill=\"#c0392b\"/>",
                           s.b->J, x, y, MARK_R));
                obstacles.push_back(dot_box(x, y, MARK_R));
            }
            if (s.b->RSQ.v > 1.0f) ++above_one;
        }

        // The dashed line at the R-square of the 95% point, labelled where
        // the label meets no stem or dot.
        if (R95 > 0.0 && R95 < 1.0) {
            const double y = Y(R95);
            d.line(fmt("<line class=\"threshold\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#c0392b\" "
                       "stroke-dasharray=\"6 4\"/>",
                       LEFT, y, RIGHT, y));
            const std::string t = fmt("R-square %.4f", R95);
            double x = 0.0, base = 0.0;
            if (place_line_label(y, t, A_TOP, A_BOT, obstacles, x, base)) {
                d.text(x, base, t, "class=\"threshold-label\" text-anchor=\"end\" fill=\"#c0392b\"");
                obstacles.push_back(text_box(x, base, t, TICK_FONT, 'e'));
            } else {
                notes.push_back(fmt("The dashed line of panel (a) stands at the R-square %.4f.", R95));
            }
        }

        // Labels of the marked bands. The peaks come first (a band whose
        // R-square is not below that of its neighbours in period), the
        // largest F-ratios first; the other marked bands follow, each only
        // where no label stands above or below it, so that a broad peak of
        // many bands gets one label. A label stands above its stem, raised
        // over any stem, dot or label in its way, by at most MAXRISE; one
        // that finds no place is left out, and all after the first MAXLABELS.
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
            const std::string t = s->per >= 100.0 ? fmt("%.0f", s->per) : short_num(s->per, 3);
            const double w = static_cast<double>(t.size()) * CHAR_W * LABEL_FONT;
            const double x = std::clamp(X(s->per), LEFT + w / 2 + 2.0, RIGHT - w / 2 - 2.0);
            const double start = Y(s->b->RSQ.v) - MARK_R - 2.0 - 0.25 * LABEL_FONT;
            if (column_free) {
                const Box col{x - w / 2, A_TOP, x + w / 2, A_BOT};
                if (hits(col, placed)) return;
            }
            for (double base = start; base >= start - MAXRISE;) {
                const Box bx = text_box(x, base, t, LABEL_FONT, 'm');
                if (bx.y0 < A_TOP + 1.0) return;
                auto in_way = [&](const Box& o) { return o.overlaps(bx); };
                auto o = std::find_if(obstacles.begin(), obstacles.end(), in_way);
                if (o == obstacles.end()) {
                    placed.push_back(bx);
                    obstacles.push_back(bx);
                    d.text(x, base, t,
                           fmt("class=\"period-label\" data-band=\"%d\" text-anchor=\"middle\" font-size=\"%g\"",
                               s->b->J, LABEL_FONT)
                               .c_str());
                    return;
                }
                // Up to just above what is in the way.
                base = std::min(base - 0.5, o->y0 - 1.0 - 0.25 * LABEL_FONT - 1.0);
            }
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
    if (above_one)
        notes.push_back(fmt("%d band%s with an R-square above 1 drawn at 1.", above_one, above_one == 1 ? "" : "s"));
    if (static_cast<std::int32_t>(S.bands.size()) < S.NFREQ)
        notes.push_back(fmt("The file announces %d bands but holds %d band rows.", S.NFREQ,
                            static_cast<int>(S.bands.size())));
}

// Panel (b): the ZAB column over the grid, the mean as a reference line, and
// the observed values of the analysed month as dots.
void series_panel(Doc& d, const Spectral& S, const Observed& O, const std::string& vtime,
                  const std::string& vunits, std::vector<std::string>& notes) {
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
    const bool observed = O.shown && !O.points.empty();
    const std::string month = trim(S.MONLAB.view());
    d.text(LEFT, B_TOP - 31,
           fmt("(b) Reconstructed series (ZAB column of the table) over the grid: %d point%s%s", drawn,
               drawn == 1 ? "" : "s", observed ? "; the observed values" : ""),
           "class=\"panel-title\" font-size=\"14\" font-weight=\"bold\"");
    std::string legend = "Dashed: the mean of the analysed series, " + short_num(S.AVG, 8) + ".";
    if (observed)
        legend += fmt(" Orange: the %s values of %d years in %s.", month.empty() ? "observed" : month.c_str(),
                      static_cast<int>(O.points.size()), O.source.c_str());
    d.text(LEFT, B_TOP - 12, legend, "class=\"legend\" fill=\"#555\"");
    frame(d, B_TOP, B_BOT);

    if (!S.has_table || pts.empty()) {
        d.text((LEFT + RIGHT) / 2, (B_TOP + B_BOT) / 2,
               !S.has_table ? "The file holds no reconstruction table." : "The reconstruction table has no rows.",
               "class=\"empty\" text-anchor=\"middle\" font-size=\"14\"");
    } else {
        double tlo = pts[0].first, thi = tlo, zlo = S.AVG, zhi = S.AVG;
        auto cover = [&](double t, double z) {
            tlo = std::min(tlo, t);
            thi = std::max(thi, t);
            if (!std::isnan(z)) {
                zlo = std::min(zlo, z);
                zhi = std::max(zhi, z);
            }
        };
        for (const auto& [t, z] : pts) cover(t, z);
        if (observed)
            for (const Observed::Point& p : O.points) cover(p.year, p.value);
        Ticks xt = nice_ticks(tlo, thi, 8);
        Ticks yt = nice_ticks(zlo, zhi, 5);
        auto X = [&](double t) { return LEFT + (t - xt.first) / (xt.last - xt.first) * (RIGHT - LEFT); };
        auto Y = [&](double z) { return B_BOT - (z - yt.first) / (yt.last - yt.first) * (B_BOT - B_TOP); };

        y_axis(d, yt, B_TOP, B_BOT, vunits.empty() ? "ZAB" : "ZAB [" + vunits + "]");
        const int n = static_cast<int>(std::lround((xt.last - xt.first) / xt.step));
        for (int k = 0; k <= n; ++k) x_tick(d, X(xt.first + k * xt.step), B_BOT, tick_text(xt.first + k * xt.step, xt.decimals));
        d.text((LEFT + RIGHT) / 2, B_BOT + 40, vtime.empty() ? "Time" : "Time [" + vtime + "]",
               "class=\"axis-label\" text-anchor=\"middle\"");

        const double ym = Y(S.AVG);
        d.line(fmt("<line class=\"mean\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"#777\" "
                   "stroke-dasharray=\"6 4\"/>",
                   LEFT, ym, RIGHT, ym));

        // The line, broken where a value is left out; a few points per line
        // of the record keep every record short.
        std::vector<Box> obstacles;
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
            obstacles.push_back(dot_box(x, y, POINT_R));
        }
        flush();
        if (drawn <= 200)
            for (const auto& [t, z] : pts)
                if (!std::isnan(z))
                    d.line(fmt("<circle class=\"point\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\" fill=\"#1f5fa0\"/>", X(t),
                               Y(z), POINT_R));
        if (observed)
            for (const Observed::Point& p : O.points) {
                const double x = X(p.year), y = Y(p.value);
                d.line(fmt("<circle class=\"observed\" data-year=\"%.0f\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\" "
                           "fill=\"#e67e22\" fill-opacity=\"0.85\"/>",
                           static_cast<double>(p.year), x, y, OBS_R));
                obstacles.push_back(dot_box(x, y, OBS_R));
            }

        // The mean's label, where it meets no dot.
        const std::string t = "mean " + short_num(S.AVG, 8);
        double x = 0.0, base = 0.0;
        if (place_line_label(ym, t, B_TOP, B_BOT, obstacles, x, base))
            d.text(x, base, t, "class=\"mean-label\" text-anchor=\"end\" fill=\"#555\"");
    }
    if (no_zab)
        notes.push_back(fmt("%d value%s of the ZAB column left out: %s not fit %s field or %s not a finite number.",
                            no_zab, no_zab == 1 ? "" : "s", no_zab == 1 ? "it did" : "they did",
                            no_zab == 1 ? "its" : "their", no_zab == 1 ? "is" : "are"));
    if (no_t)
        notes.push_back(fmt("%d row%s of the reconstruction table left out: the time did not fit its field.", no_t,
                            no_t == 1 ? "" : "s"));
    if (!O.why.empty()) notes.push_back("Observed values not shown: " + O.why + ".");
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

std::string draw_svg(const Spectral& S, const Observed& O) {
    const std::string vtime = trim(S.VTIME.view()), vunits = trim(S.VUNITS.view());
    Doc body;
    std::vector<std::string> notes;
    bands_panel(body, S, vtime, notes);
    series_panel(body, S, O, vtime, vunits, notes);

    // Notes wrapped at blanks to the width of the panels.
    std::vector<std::string> lines;
    for (const std::string& n : notes) {
        std::size_t a = 0;
        while (n.size() - a > NOTE_CHARS) {
            std::size_t b = n.rfind(' ', a + NOTE_CHARS);
            if (b == std::string::npos || b <= a) b = a + NOTE_CHARS;
            lines.push_back(n.substr(a, b - a));
            a = n[b] == ' ' ? b + 1 : b;
        }
        lines.push_back(n.substr(a));
    }
    const double height = B_BOT + 75.0 + 18.0 * static_cast<double>(lines.size());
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
    for (const std::string& n : lines) {
        d.text(LEFT, y, n, "class=\"note\" font-size=\"12\" fill=\"#555\"");
        y += 18.0;
    }
    d.line("</svg>");
    return d.out;
}

}  // namespace zabplot
