// Drawing a spectral result file or a zab2 output file as SVG. Pure: the
// document is built in a string from what the shared reader read.
#include "zabplot/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>

#include <functional>
#include <optional>
#include <system_error>

#include "common/band_table.h"
#include "common/fstat.h"
#include "common/recon.h"

namespace zabplot {

namespace {

constexpr double W = 960.0;      // picture width
constexpr double LEFT = 90.0;    // plot frames, both panels
constexpr double RIGHT = 930.0;
// Panel (a): its title, its legend box (up to four rows) and its frame.
constexpr double A_TITLE = 95.0;
constexpr double A_LEGEND = 103.0;
constexpr double A_TOP = 178.0;
constexpr double A_BOT = 448.0;
// Panel (b): the same with up to five legend rows.
constexpr double B_TITLE = A_BOT + 62.0;
constexpr double B_LEGEND = B_TITLE + 8.0;
constexpr double B_TOP = B_LEGEND + 95.0;
constexpr double B_BOT = B_TOP + 240.0;
constexpr double PAD = 14.0;     // between a frame and the first or last stem or dot
constexpr double VPAD = 7.0;     // between a frame's top or foot and the values
constexpr double LABEL_FONT = 11.0;
constexpr double TICK_FONT = 12.0;     // the document's font size
constexpr double LEGEND_ROW = 15.0;    // a row of a legend box
// A generous advance of a character of the labels (digits, letters, signs),
// in font sizes, so that the box of a label holds its glyphs.
constexpr double CHAR_W = 0.72;
constexpr std::size_t MAXLABELS = 30;  // period labels in panel (a), at most
constexpr double MAXRISE = 60.0;       // a period label stands at most this far above its stem
constexpr double MARK_R = 3.5;         // dots of the marked bands
constexpr double OBS_R = 2.6;          // dots of the observed values
constexpr std::size_t NOTE_CHARS = 125;  // characters of a note line, at most

// The colours of the marks and lines, one home for the picture and its legend.
const char* const C_BAND = "#4a6fa5";
const char* const C_SIG = "#c0392b";
const char* const C_NOTED = "#b0b0b0";
const char* const C_OBS = "#e67e22";
const char* const C_RECON = "#1f5fa0";
const char* const C_ALL = "#8e8e8e";
const char* const C_MEAN = "#777";
const char* const C_SHADE = "#ececec";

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

// Appends `v` as "%.*f" writes it: to_chars in fixed form gives printf's
// digits, without printf's cost (the pictures write hundreds of thousands).
void put_fixed(std::string& s, double v, int decimals) {
    char b[400];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) s.append(b, r.ptr);
    else s += fmt("%.*f", decimals, v);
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
    std::string s;
    char b[400];
    // to_chars in general form gives the digits of "%.*g".
    if (const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, SIG); r.ec == std::errc())
        s.assign(b, r.ptr);
    else
        s = fmt("%.*g", SIG, v);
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

// The shortest text of a value read from a field that rounds back to the
// same single-precision number, with at most the DECIMALS of its field: the
// digits the file holds, without the artefacts of printing a float in
// decimal ("61.9", not "61.899986").
// The float a number's text reads as (as strtof reads it, correctly rounded).
float read_float(const std::string& s) {
    float f = 0.0f;
    const char* b = s.data();
    if (std::from_chars(b, b + s.size(), f).ec != std::errc()) return std::strtof(b, nullptr);
    return f;
}
std::string file_digits(float v, int decimals) {
    for (int d = 0; d < decimals; ++d) {
        const std::string s = tick_text(v, d);
        if (read_float(s) == v) return s;
    }
    return tick_text(v, decimals);
}
// The same for a value of eight significant digits (the mean, G14.8).
std::string sig_digits(float v) {
    for (int g = 1; g < 8; ++g) {
        const std::string s = short_num(v, g);
        if (read_float(s) == v) return s;
    }
    return short_num(v, 8);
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

// The ticks of a vertical axis whose values run from the foot Y0 up to Y1.
void y_axis(Doc& d, const Ticks& t, double y0, double y1, double top, double bot, const std::string& label) {
    auto Y = [&](double v) { return y0 - (v - t.first) / (t.last - t.first) * (y0 - y1); };
    const int n = static_cast<int>(std::lround((t.last - t.first) / t.step));
    for (int k = 0; k <= n; ++k) {
        double v = t.first + k * t.step;
        double y = Y(v);
        d.line(fmt("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>", LEFT, y,
                   RIGHT, y));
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

// ---- Legend boxes ----------------------------------------------------------

// What a legend row shows before its text.
enum class Swatch { stem, marked, noted, dashed_sig, dot_obs, line_recon, line_all, dashed_mean, shade, line_plain };

struct LegendRow {
    Swatch swatch;
    std::string text;
};

// A box above a panel's frame that names every mark and line of the panel,
// one row each, from Y down.
void legend_box(Doc& d, double y, const std::vector<LegendRow>& rows) {
    if (rows.empty()) return;
    d.line("<g class=\"legend\">");
    d.line(fmt("<rect class=\"legend-box\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#fafafa\" "
               "stroke=\"#bbb\"/>",
               LEFT, y, RIGHT - LEFT, LEGEND_ROW * static_cast<double>(rows.size()) + 8.0));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const double mid = y + 4.0 + LEGEND_ROW * (static_cast<double>(k) + 0.5);
        const double x0 = LEFT + 10.0, x1 = LEFT + 34.0, xm = (x0 + x1) / 2;
        switch (rows[k].swatch) {
            case Swatch::stem:
            case Swatch::marked:
            case Swatch::noted: {
                const char* c = rows[k].swatch == Swatch::stem ? C_BAND : rows[k].swatch == Swatch::marked ? C_SIG : C_NOTED;
                d.line(fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>",
                           xm, mid + 6.0, xm, mid - 4.0, c));
                if (rows[k].swatch == Swatch::marked)
                    d.line(fmt("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%g\" fill=\"%s\"/>", xm, mid - 4.0, MARK_R, C_SIG));
                break;
            }
            case Swatch::dashed_sig:
            case Swatch::dashed_mean:
                d.line(fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                           "stroke-dasharray=\"6 4\"/>",
                           x0, mid, x1, mid, rows[k].swatch == Swatch::dashed_sig ? C_SIG : C_MEAN));
                break;
            case Swatch::dot_obs:
                d.line(fmt("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%g\" fill=\"%s\"/>", xm, mid, OBS_R, C_OBS));
                break;
            case Swatch::line_recon:
            case Swatch::line_plain:
                d.line(fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"/>",
                           x0, mid, x1, mid, C_RECON));
                break;
            case Swatch::line_all:
                d.line(fmt("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"0.8\"/>",
                           x0, mid, x1, mid, C_ALL));
                break;
            case Swatch::shade:
                d.line(fmt("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"10\" fill=\"%s\" stroke=\"#ccc\"/>", x0,
                           mid - 5.0, x1 - x0, C_SHADE));
                break;
        }
        d.text(LEFT + 42.0, mid + 4.0, rows[k].text, "class=\"legend-entry\" font-size=\"11\" fill=\"#333\"");
    }
    d.line("</g>");
}

std::string plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The note on N values of a table (WHAT says which) that are not drawn.
std::string values_left_out(int n, const char* what) {
    return fmt("%d value%s%s left out: %s not fit %s field or %s not a finite number.", n, n == 1 ? "" : "s", what,
               n == 1 ? "it did" : "they did", n == 1 ? "its" : "their", n == 1 ? "is" : "are");
}

// ---- Panel (a) -------------------------------------------------------------

// Panel (a): one stem per band that can be placed; the bands of the one
// significance rule marked and labelled with their period; the single-test
// point of F(2, m) as a dashed reference line. Notes what it left out.
void bands_panel(Doc& d, const Spectral& S, const zab::BandTable& bt, const DrawOptions& opt,
                 const std::string& vtime, std::vector<std::string>& notes) {
    const double M = bt.m.value_or(-1.0);
    const double FREF = M > 0.0 ? zab::fstat::f2_point(M, opt.alpha).value_or(-1.0) : -1.0;
    const double RREF = FREF > 0.0 ? zab::fstat::rsq_from_f(FREF, M).value_or(-1.0) : -1.0;

    struct Stem {
        const Band* b;
        const zab::BandStats* st;
        double per;
        bool sig;
    };
    std::vector<Stem> stems;
    int no_period = 0, no_rsq = 0, above_one = 0, noted = 0;
    for (std::size_t k = 0; k < S.bands.size(); ++k) {
        const Band& b = S.bands[k];
        double per = period_of(b);
        if (per <= 0.0) { ++no_period; continue; }
        if (!b.RSQ.ok() || !std::isfinite(b.RSQ.v)) { ++no_rsq; continue; }
        stems.push_back({&b, &bt.bands[k], per, bt.bands[k].significant});
        if (bt.bands[k].notes.any()) ++noted;
    }
    const int nsig = static_cast<int>(std::count_if(stems.begin(), stems.end(), [](const Stem& s) { return s.sig; }));
    const std::string alpha = short_num(opt.alpha, 6);

    d.text(LEFT, A_TITLE,
           fmt("(a) R-square of each band against its period: %d band%s", static_cast<int>(S.bands.size()),
               S.bands.size() == 1 ? "" : "s"),
           "class=\"panel-title\" font-size=\"14\" font-weight=\"bold\"");
    std::vector<LegendRow> legend;
    legend.push_back({Swatch::stem, "a band: the R-square of its own fit (mean, cosine and sine of its frequency)"});
    legend.push_back({Swatch::marked, "significant: " + plural(nsig, "band", "bands") + " with q < " + alpha +
                                          " after Benjamini-Hochberg across this station's " +
                                          std::to_string(bt.tested) + " bands, notes excluded; labelled with the period"});
    if (noted)
        legend.push_back({Swatch::noted, plural(noted, "band", "bands") +
                                             " with a note (aliased, longer than the record or unresolved): never "
                                             "significant"});
    if (opt.reference && RREF > 0.0 && RREF < 1.0)
        legend.push_back({Swatch::dashed_sig, fmt("single-test reference only: the R-square %.4f at which F reaches "
                                                  "the %s point of F(2, %d), %.3f, for one band tested alone",
                                                  RREF, alpha.c_str(), static_cast<int>(M), FREF)});
    legend_box(d, A_LEGEND, legend);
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
        // that pictures of different stations compare; the values keep clear
        // of the frame, so that a dot at 0 or 1 does not sit on it.
        Ticks yt;
        yt.first = 0.0, yt.last = 1.0, yt.step = 0.2, yt.decimals = 1;
        std::vector<double> xt = log_ticks(plo, phi);
        const double lx0 = std::log10(xt.front()), lx1 = std::log10(xt.back());
        const double y0 = A_BOT - VPAD, y1 = A_TOP + VPAD;
        auto X = [&](double per) {
            return LEFT + PAD + (std::log10(per) - lx0) / (lx1 - lx0) * (RIGHT - LEFT - 2 * PAD);
        };
        auto Y = [&](double r) { return y0 - std::clamp(r, 0.0, 1.0) * (y0 - y1); };

        y_axis(d, yt, y0, y1, A_TOP, A_BOT, "R-square");
        for (double v : xt) x_tick(d, X(v), A_BOT, short_num(v, 6));
        d.text((LEFT + RIGHT) / 2, A_BOT + 40, vtime.empty() ? "Period" : "Period [" + vtime + "]",
               "class=\"axis-label\" text-anchor=\"middle\"");

        // The stems and the dots of the marked bands, each with its tooltip;
        // what a label must keep clear of.
        std::vector<Box> obstacles;
        const double width = std::clamp((RIGHT - LEFT) / static_cast<double>(stems.size()) * 0.5, 0.6, 3.0);
        for (const Stem& s : stems) {
            const double x = X(s.per), y = Y(s.b->RSQ.v);
            const std::string tip = "<title>" +
                                    fmt("band %d &#183; period %s &#183; R&#178; %s &#183; q %s%s", s.b->J,
                                        esc(file_digits(s.b->PER.ok() ? s.b->PER.v : static_cast<float>(s.per), 7)).c_str(),
                                        esc(file_digits(s.b->RSQ.v, 5)).c_str(),
                                        s.st->q ? esc(short_num(*s.st->q, 3)).c_str() : "none",
                                        s.sig ? " &#183; significant" : "") +
                                    "</title>";
            const char* colour = s.sig ? C_SIG : s.st->notes.any() ? C_NOTED : C_BAND;
            std::string l = "<line class=\"";
            l += s.sig ? "band sig" : s.st->notes.any() ? "band noted" : "band";
            l += "\" data-band=\"" + std::to_string(s.b->J) + "\" x1=\"";
            put_fixed(l, x, 2);
            l += "\" y1=\"";
            put_fixed(l, y0, 2);
            l += "\" x2=\"";
            put_fixed(l, x, 2);
            l += "\" y2=\"";
            put_fixed(l, y, 2);
            l += "\" stroke=\"";
            l += colour;
            l += "\" stroke-width=\"";
            put_fixed(l, width, 2);
            d.line(l + "\">" + tip + "</line>");
            obstacles.push_back(Box{x - width / 2, y, x + width / 2, y0});
            if (s.sig) {
                d.line(fmt("<circle class=\"mark\" data-band=\"%d\" cx=\"%.2f\" cy=\"%.2f\" r=\"%g\" fill=\"%s\">",
                           s.b->J, x, y, MARK_R, C_SIG) +
                       tip + "</circle>");
                obstacles.push_back(dot_box(x, y, MARK_R));
            }
            if (s.b->RSQ.v > 1.0f) ++above_one;
        }

        // The dashed single-test line, labelled where the label meets no
        // stem or dot.
        if (opt.reference && RREF > 0.0 && RREF < 1.0) {
            const double y = Y(RREF);
            d.line(fmt("<line class=\"threshold\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                       "stroke-dasharray=\"6 4\"/>",
                       LEFT, y, RIGHT, y, C_SIG));
            const std::string t = fmt("single test, R-square %.4f", RREF);
            double x = 0.0, base = 0.0;
            if (place_line_label(y, t, A_TOP, A_BOT, obstacles, x, base)) {
                d.text(x, base, t, fmt("class=\"threshold-label\" text-anchor=\"end\" fill=\"%s\"", C_SIG).c_str());
                obstacles.push_back(text_box(x, base, t, TICK_FONT, 'e'));
            }
        }

        // Labels of the marked bands. The peaks come first (a band whose
        // R-square is not below that of its neighbours in period), the
        // largest R-squares first; the other marked bands follow, each only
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
        auto stronger = [&](const Stem* a, const Stem* b) {
            if (*a->st->q != *b->st->q) return *a->st->q < *b->st->q;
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

// ---- Curves over time ------------------------------------------------------

// A curve over time: NaN values break it.
using Curve = std::vector<std::pair<double, double>>;

// The polylines of a curve, broken where a value is left out; a few points
// per element keep every record short. Returns how many of its points lie
// outside the vertical range y1..y0 (they are drawn, clipped by the frame).
int polyline(Doc& d, const Curve& c, const char* cls, const char* attrs, const std::function<double(double)>& X,
             const std::function<double(double)>& Y, double y0, double y1) {
    std::string seg;
    int in_seg = 0, outside = 0;
    auto flush = [&]() {
        if (in_seg > 0) d.line(fmt("<polyline class=\"%s\" fill=\"none\" %s points=\"", cls, attrs) + seg + "\"/>");
        seg.clear();
        in_seg = 0;
    };
    double lastx = 0.0, lasty = 0.0;
    for (const auto& [t, z] : c) {
        if (std::isnan(z)) {
            flush();
            continue;
        }
        double x = X(t), y = Y(z);
        if (y > y0 + 0.5 || y < y1 - 0.5) ++outside;
        // Far outside the frame the line only needs its direction.
        y = std::clamp(y, y1 - 2000.0, y0 + 2000.0);
        if (in_seg == 40) {  // a new element that starts where this one ends
            flush();
            put_fixed(seg, lastx, 2);
            seg += ',';
            put_fixed(seg, lasty, 2);
            in_seg = 1;
        }
        if (in_seg) seg += ' ';
        put_fixed(seg, x, 2);
        seg += ',';
        put_fixed(seg, y, 2);
        ++in_seg;
        lastx = x;
        lasty = y;
    }
    flush();
    return outside;
}

// The grey bands of the grid's times T0..T1 that lie outside FIRST..LAST,
// the years analysed.
bool shade_extrapolated(Doc& d, double T0, double T1, double FIRST, double LAST, double top, double bot,
                        const std::function<double(double)>& X) {
    bool any = false;
    auto shade = [&](double a, double b) {
        const double xa = std::max(LEFT, X(a)), xb = std::min(RIGHT, X(b));
        if (!(xb > xa)) return;
        d.line(fmt("<rect class=\"extrapolated\" x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\" fill=\"%s\"/>",
                   xa, top, xb - xa, bot - top, C_SHADE));
        any = true;
    };
    if (T0 < FIRST) shade(T0, std::min(FIRST, T1));
    if (T1 > LAST) shade(std::max(LAST, T0), T1);
    return any;
}

// ---- Panel (b) -------------------------------------------------------------

// Panel (b): the observed values as dots, the mean plus the significant
// bands (the reconstruction of the one significance rule, by the formula of
// the file's table), the file's own table of all bands as a thin secondary
// line, the mean as a dashed line and the extrapolated years shaded. The
// vertical axis is chosen for the observed values and the significant
// reconstruction.
void series_panel(Doc& d, const Spectral& S, const zab::Observed& O, const zab::BandTable& bt,
                  const std::string& vtime, const std::string& vunits, std::vector<std::string>& notes) {
    Curve all;  // T, ZAB; NaN ZAB breaks the line
    std::vector<float> times;
    int no_t = 0, no_zab = 0;
    for (const Row& r : S.rows) {
        if (!r.T.ok() || !std::isfinite(r.T.v)) { ++no_t; continue; }
        times.push_back(r.T.v);
        if (!r.ZAB.ok() || !std::isfinite(r.ZAB.v)) {
            ++no_zab;
            all.emplace_back(r.T.v, NAN);
            continue;
        }
        all.emplace_back(r.T.v, r.ZAB.v);
    }

    // The significant bands' harmonic set, evaluated at the table's times as
    // the table itself is: mean plus each band's wave, summed in single
    // precision, brought back from the power transform.
    std::vector<float> F, A, P;
    for (std::size_t k = 0; k < S.bands.size(); ++k) {
        const Band& b = S.bands[k];
        if (bt.bands[k].significant && b.FREQ.ok() && b.AMP.ok() && b.PHA.ok()) {
            F.push_back(b.FREQ.v), A.push_back(b.AMP.v), P.push_back(b.PHA.v);
        }
    }
    const int nsig = static_cast<int>(F.size());
    Curve sig;
    if (!times.empty()) {
        zab::Harmonics h;
        h.TREF = S.TREF, h.NFREQ = nsig, h.AVG = S.AVG, h.FREQ = F.data(), h.AMP = A.data(), h.PHA = P.data();
        const auto n = static_cast<std::int32_t>(times.size());
        std::vector<float> v(times.size()), ig(times.size()), dv(times.size());
        if (zab::recon_rows(h, times.data(), n, v.data(), ig.data(), dv.data(), false))
            for (std::size_t k = 0; k < times.size(); ++k) {
                const double z = O.on_zab_scale(v[k]);
                sig.emplace_back(times[k], std::isfinite(z) ? z : NAN);
            }
    }
    if (!times.empty() && sig.empty())
        notes.push_back("The model is not drawn: a cosine or sine argument of its bands reaches 2**63 in magnitude.");
    if (nsig > 0 && !O.EXPON)
        notes.push_back("zab4's EXPON is not known (its control file was not read): the significant bands' sum is "
                        "drawn without a power transform.");

    const int drawn = static_cast<int>(
        std::count_if(all.begin(), all.end(), [](const auto& p) { return !std::isnan(p.second); }));
    const bool observed = O.shown && !O.points.empty();
    const std::string month = trim(S.MONLAB.view());
    d.text(LEFT, B_TITLE,
           fmt("(b) The series%s and the mean plus %s, over %d grid point%s", observed ? ": observed values" : "",
               plural(nsig, "significant band", "significant bands").c_str(), drawn, drawn == 1 ? "" : "s"),
           "class=\"panel-title\" font-size=\"14\" font-weight=\"bold\"");
    frame(d, B_TOP, B_BOT);

    std::vector<LegendRow> legend;
    if (observed)
        legend.push_back({Swatch::dot_obs, fmt("observed: the %s values of %d years in %s",
                                               month.empty() ? "analysed" : month.c_str(),
                                               static_cast<int>(O.points.size()), O.source.c_str())});
    legend.push_back({Swatch::line_recon,
                      nsig ? "the model: the mean plus the " + plural(nsig, "significant band", "significant bands") +
                                 ", by the formula of the file's table"
                           : std::string("the model: the mean alone, as no band is significant")});

    if (!S.has_table || all.empty()) {
        d.text((LEFT + RIGHT) / 2, (B_TOP + B_BOT) / 2,
               !S.has_table ? "The file holds no reconstruction table." : "The reconstruction table has no rows.",
               "class=\"empty\" text-anchor=\"middle\" font-size=\"14\"");
        legend_box(d, B_LEGEND, legend);
    } else {
        double tlo = all[0].first, thi = tlo, zlo = S.AVG, zhi = S.AVG;
        auto cover_t = [&](double t) {
            tlo = std::min(tlo, t);
            thi = std::max(thi, t);
        };
        auto cover_z = [&](double z) {
            if (std::isnan(z)) return;
            zlo = std::min(zlo, z);
            zhi = std::max(zhi, z);
        };
        for (const auto& [t, z] : all) cover_t(t);
        for (const auto& [t, z] : sig) cover_z(z);
        if (observed)
            for (const zab::fstat::Point& p : O.points) cover_t(p.t), cover_z(O.on_zab_scale(p.y));
        else
            // Without the data, the file's own table is all there is to see.
            for (const auto& [t, z] : all) cover_z(z);
        Ticks xt = nice_ticks(tlo, thi, 8);
        Ticks yt = nice_ticks(zlo, zhi, 5);
        const double y0 = B_BOT - VPAD, y1 = B_TOP + VPAD;
        auto X = [&](double t) { return LEFT + PAD + (t - xt.first) / (xt.last - xt.first) * (RIGHT - LEFT - 2 * PAD); };
        auto Y = [&](double z) { return y0 - (z - yt.first) / (yt.last - yt.first) * (y0 - y1); };

        const auto [gfirst, glast] = std::minmax_element(all.begin(), all.end());
        const bool shaded =
            shade_extrapolated(d, gfirst->first, glast->first, S.NFIRST, S.NLAST, B_TOP + 0.5, B_BOT - 0.5, X);
        y_axis(d, yt, y0, y1, B_TOP, B_BOT, vunits.empty() ? "ZAB" : "ZAB [" + vunits + "]");
        const int n = static_cast<int>(std::lround((xt.last - xt.first) / xt.step));
        for (int k = 0; k <= n; ++k) x_tick(d, X(xt.first + k * xt.step), B_BOT, tick_text(xt.first + k * xt.step, xt.decimals));
        d.text((LEFT + RIGHT) / 2, B_BOT + 40, vtime.empty() ? "Time" : "Time [" + vtime + "]",
               "class=\"axis-label\" text-anchor=\"middle\"");

        const double ym = Y(S.AVG);
        d.line(fmt("<line class=\"mean\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"%s\" "
                   "stroke-dasharray=\"6 4\"/>",
                   LEFT, ym, RIGHT, ym, C_MEAN));

        // The lines, clipped by the frame.
        d.line(fmt("<clipPath id=\"frame-b\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/></clipPath>",
                   LEFT, B_TOP, RIGHT - LEFT, B_BOT - B_TOP));
        d.line("<g clip-path=\"url(#frame-b)\">");
        const int outside = polyline(d, all, "series",
                                     fmt("stroke=\"%s\" stroke-width=\"0.8\"", C_ALL).c_str(), X, Y, B_BOT, B_TOP);
        polyline(d, sig, "model", fmt("stroke=\"%s\" stroke-width=\"2\"", C_RECON).c_str(), X, Y, B_BOT, B_TOP);
        d.line("</g>");
        std::string all_text = "all " + std::to_string(S.bands.size()) +
                               " bands (sum of separate fits): the file's table, not a model of the data";
        if (outside) all_text += "; leaves the frame at " + std::to_string(outside) + " of " + std::to_string(drawn) + " points";
        legend.push_back({Swatch::line_all, all_text});
        legend.push_back({Swatch::dashed_mean, "the mean of the analysed series, " + sig_digits(S.AVG)});
        if (shaded)
            legend.push_back({Swatch::shade, "extrapolated: outside the years analysed, " + std::to_string(S.NFIRST) +
                                                 "-" + std::to_string(S.NLAST)});
        legend_box(d, B_LEGEND, legend);

        std::vector<Box> obstacles;
        for (const auto& [t, z] : sig)
            if (!std::isnan(z)) obstacles.push_back(dot_box(X(t), Y(z), 1.0));
        const std::string dot_end = fmt("\" r=\"%g\" fill=\"%s\" fill-opacity=\"0.85\"/>", OBS_R, C_OBS);
        if (observed)
            for (const zab::fstat::Point& p : O.points) {
                const double x = X(p.t), y = Y(O.on_zab_scale(p.y));
                std::string l = "<circle class=\"observed\" data-year=\"";
                put_fixed(l, p.t, 0);
                l += "\" cx=\"";
                put_fixed(l, x, 2);
                l += "\" cy=\"";
                put_fixed(l, y, 2);
                d.line(l + dot_end);
                obstacles.push_back(dot_box(x, y, OBS_R));
            }

        // The mean's label, where it meets no dot.
        const std::string t = "mean " + sig_digits(S.AVG);
        double x = 0.0, base = 0.0;
        if (place_line_label(ym, t, B_TOP, B_BOT, obstacles, x, base))
            d.text(x, base, t, "class=\"mean-label\" text-anchor=\"end\" fill=\"#555\"");
    }
    if (no_zab) notes.push_back(values_left_out(no_zab, " of the ZAB column"));
    if (no_t)
        notes.push_back(fmt("%d row%s of the reconstruction table left out: the time did not fit its field.", no_t,
                            no_t == 1 ? "" : "s"));
    if (!O.why.empty()) notes.push_back("Observed values not shown: " + O.why + ".");
}

// ---- The whole document ----------------------------------------------------

// The notes wrapped at blanks to the width of the panels, from Y down.
double note_lines(Doc& d, const std::vector<std::string>& notes, double y, bool draw) {
    for (const std::string& n : notes) {
        std::vector<std::string> lines;
        std::size_t a = 0;
        while (n.size() - a > NOTE_CHARS) {
            std::size_t b = n.rfind(' ', a + NOTE_CHARS);
            if (b == std::string::npos || b <= a) b = a + NOTE_CHARS;
            lines.push_back(n.substr(a, b - a));
            a = n[b] == ' ' ? b + 1 : b;
        }
        lines.push_back(n.substr(a));
        for (const std::string& l : lines) {
            if (draw) d.text(LEFT, y, l, "class=\"note\" font-size=\"12\" fill=\"#555\"");
            y += 18.0;
        }
    }
    return y;
}

// The document around a body: the XML head, a <title>, the white ground, the
// title and subtitle lines (the subtitle's parts joined by middle dots) and
// the notes under the panels from NOTES_Y.
std::string document(const std::string& title1, const std::vector<std::string>& parts, const std::string& tooltip,
                     const Doc& body, const std::vector<std::string>& notes, double notes_y) {
    Doc scratch;
    const double height = note_lines(scratch, notes, notes_y, false);
    Doc d;
    d.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    d.line(fmt("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
               "font-family=\"%s\" font-size=\"12\">",
               W, height, W, height, FONT));
    // The parts are separated by a middle dot, written as a character
    // reference so that the document stays plain ASCII.
    std::string title2;
    for (const std::string& p : parts) title2 += (title2.empty() ? "" : "   &#183;   ") + esc(p);
    d.line("<title>" + esc(tooltip) + "</title>");
    d.line(fmt("<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>", W, height));
    d.text(LEFT, 36, title1, "class=\"title\" font-size=\"20\" font-weight=\"bold\"");
    d.line(fmt("<text class=\"subtitle\" x=\"%.1f\" y=\"62.0\" font-size=\"14\">", LEFT) + title2 + "</text>");
    d.out += body.out;
    note_lines(d, notes, notes_y, true);
    d.line("</svg>");
    return d.out;
}

std::string station_title(std::int32_t id, char id_fill, std::string_view name) {
    const std::string station = id_fill ? std::string("(number did not fit)") : std::to_string(id);
    const std::string n = trim(name);
    return "Station " + station + (n.empty() ? "" : "  " + n);
}

std::string position(const Num& lat, const Num& lon, const Num& elev) {
    return "Latitude " + num_or_fill(lat, 1) + ", longitude " + num_or_fill(lon, 1) + ", elevation " +
           num_or_fill(elev, 0);
}

// One panel of a .ZAB: a column of its table against time, with the
// extrapolated years shaded and, for the value, the mean as a dashed line.
// Returns the frame's foot.
double zab_panel(Doc& d, const zab::Zab& Z, const Curve& c, double title_y, const std::string& title,
                 const std::string& line, const std::string& axis, const std::optional<double>& mean) {
    constexpr double HEIGHT = 170.0;
    const double top = title_y + 8.0 + LEGEND_ROW * 3 + 8.0 + 12.0, bot = top + HEIGHT;
    d.text(LEFT, title_y, title, "class=\"panel-title\" font-size=\"14\" font-weight=\"bold\"");
    frame(d, top, bot);
    std::vector<LegendRow> legend{{Swatch::line_plain, line}};
    const int drawn = static_cast<int>(std::count_if(c.begin(), c.end(), [](const auto& p) { return !std::isnan(p.second); }));
    if (drawn == 0) {
        d.text((LEFT + RIGHT) / 2, (top + bot) / 2, "No value to draw.", "class=\"empty\" text-anchor=\"middle\"");
        legend_box(d, title_y + 8.0, legend);
        return bot;
    }
    double tlo = c[0].first, thi = tlo, zlo = mean.value_or(HUGE_VAL), zhi = mean.value_or(-HUGE_VAL);
    for (const auto& [t, z] : c) {
        tlo = std::min(tlo, t), thi = std::max(thi, t);
        if (!std::isnan(z)) zlo = std::min(zlo, z), zhi = std::max(zhi, z);
    }
    const Ticks xt = nice_ticks(tlo, thi, 8), yt = nice_ticks(zlo, zhi, 4);
    const double y0 = bot - VPAD, y1 = top + VPAD;
    auto X = [&](double t) { return LEFT + PAD + (t - xt.first) / (xt.last - xt.first) * (RIGHT - LEFT - 2 * PAD); };
    auto Y = [&](double z) { return y0 - (z - yt.first) / (yt.last - yt.first) * (y0 - y1); };
    const bool shaded = shade_extrapolated(d, tlo, thi, Z.NFIRST, Z.NLAST, top + 0.5, bot - 0.5, X);
    y_axis(d, yt, y0, y1, top, bot, axis);
    const int n = static_cast<int>(std::lround((xt.last - xt.first) / xt.step));
    for (int k = 0; k <= n; ++k) x_tick(d, X(xt.first + k * xt.step), bot, tick_text(xt.first + k * xt.step, xt.decimals));
    if (mean) {
        d.line(fmt("<line class=\"mean\" x1=\"%.1f\" y1=\"%.2f\" x2=\"%.1f\" y2=\"%.2f\" stroke=\"%s\" "
                   "stroke-dasharray=\"6 4\"/>",
                   LEFT, Y(*mean), RIGHT, Y(*mean), C_MEAN));
        legend.push_back({Swatch::dashed_mean, "the mean of the analysed series, " + sig_digits(static_cast<float>(*mean))});
    }
    polyline(d, c, "series", fmt("stroke=\"%s\" stroke-width=\"1.5\"", C_RECON).c_str(), X, Y, bot, top);
    if (shaded)
        legend.push_back({Swatch::shade, "extrapolated: outside the years analysed, " + std::to_string(Z.NFIRST) + "-" +
                                             std::to_string(Z.NLAST)});
    legend_box(d, title_y + 8.0, legend);
    return bot;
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
    std::string s;
    put_fixed(s, V, DECIMALS);
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
    return s;
}

std::string draw_svg(const Spectral& S, const zab::Observed& O, const DrawOptions& opt) {
    const std::string vtime = trim(S.VTIME.view()), vunits = trim(S.VUNITS.view());
    // The picture needs the rule's verdicts, not the bands' own fits: the
    // table is made without the observed values.
    const zab::BandTable bt = zab::band_table(S, zab::Observed{}, opt.alpha);
    Doc body;
    std::vector<std::string> notes;
    bands_panel(body, S, bt, opt, vtime, notes);
    series_panel(body, S, O, bt, vtime, vunits, notes);
    const std::string title1 = station_title(S.IDNUM, S.IDNUM_fill, S.IDNAME.view());
    const std::vector<std::string> parts = {
        position(S.ALAT, S.ALON, S.ELEV), "variable " + trim(S.VARNAM.view()) + ", " + trim(S.MONLAB.view()),
        std::to_string(S.NFIRST) + "-" + std::to_string(S.NLAST),
        num_or_fill(S.NGOOD, 0) + " present, " + num_or_fill(S.NMISS, 0) + " missing"};
    return document(title1, parts, title1 + ": " + trim(S.VARNAM.view()) + " " + trim(S.MONLAB.view()), body, notes,
                    B_BOT + 75.0);
}

std::string draw_zab_svg(const zab::Zab& Z) {
    Curve value, integral, derivative;
    int left_out = 0, no_value = 0;
    for (const Row& r : Z.rows) {
        if (!r.T.ok() || !std::isfinite(r.T.v)) { ++left_out; continue; }
        auto v = [&](const Num& n) {
            if (n.ok() && std::isfinite(n.v)) return static_cast<double>(n.v);
            ++no_value;
            return static_cast<double>(NAN);
        };
        value.emplace_back(r.T.v, v(r.ZAB));
        integral.emplace_back(r.T.v, v(r.INTEG));
        derivative.emplace_back(r.T.v, v(r.DERIV));
    }
    const std::string units = trim(Z.VUNITS.view()), vtime = trim(Z.VTIME.view());
    const std::string u = units.empty() ? "" : " [" + units + "]";
    Doc body;
    std::vector<std::string> notes;
    const std::string bands = std::to_string(Z.NFREQ) + " band" + (Z.NFREQ == 1 ? "" : "s");
    double y = 95.0;
    y = zab_panel(body, Z, value, y, "(a) The value over the grid",
                  "the value: the mean plus all " + bands + " (sum of separate fits)", "ZAB" + u,
                  static_cast<double>(Z.AVG)) + 55.0;
    y = zab_panel(body, Z, integral, y, "(b) The integral", "the integral of the bands' part (no mean, no constant)",
                  "INTEGRAL", std::nullopt) + 55.0;
    y = zab_panel(body, Z, derivative, y, "(c) The derivative", "the derivative of the value per time unit",
                  "DERIVATIVE", std::nullopt) + 40.0;
    body.text((LEFT + RIGHT) / 2, y, vtime.empty() ? "Time" : "Time [" + vtime + "]",
              "class=\"axis-label\" text-anchor=\"middle\"");
    y += 35.0;
    if (left_out)
        notes.push_back(fmt("%d row%s left out: the time did not fit its field.", left_out, left_out == 1 ? "" : "s"));
    if (no_value) notes.push_back(values_left_out(no_value, ""));
    const std::string source = trim(Z.FILDAT.view());
    const std::string title1 = station_title(Z.IDNUM, Z.IDNUM_fill, Z.IDNAME.view());
    const std::vector<std::string> parts = {position(Z.ALAT, Z.ALON, Z.ELEV),
                                            "years analysed " + std::to_string(Z.NFIRST) + "-" + std::to_string(Z.NLAST),
                                            bands + (source.empty() ? "" : " from " + source)};
    return document(title1, parts, title1 + ": reconstruction", body, notes, y);
}

}  // namespace zabplot
