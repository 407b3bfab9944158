// The drawing of zabplot without files: the axis ticks, and the
// SVG document of the example station and of made-up harmonic sets (many
// bands, filled fields, odd names), parsed back with the XML checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/test_zabplot_fixture.h"
#include "zabplot/spectral.h"
#include "zabplot/svg.h"

namespace {

using namespace zabplot;

Num num(float v) { return Num{v, 0}; }
Num fill(char c) { return Num{0.0f, c}; }

// The example station as RDPLOT reads it.
Spectral example() {
    Spectral S;
    S.IDNUM = 8100090;
    S.IDNAME = rec::Text<18>("EQ PACIFIC SST");
    S.ALAT = num(0.0f), S.ALON = num(-90.0f), S.ELEV = num(0.0f);
    S.MONLAB = rec::Text<5>("DEC");
    S.VARNAM = rec::Text<4>("TEMP");
    S.VTIME = rec::Text<8>("YEARS");
    S.VUNITS = rec::Text<8>("DEGREES");
    S.NFIRST = 1950, S.NLAST = 2010;
    S.NGOOD = num(61), S.NMISS = num(0);
    S.TREF = 1950.0f, S.NFREQ = 7, S.AVG = 22.701632f, S.SD = 1.0775645f;
    const float f[] = {0.02f, 0.05f, 0.0909f, 0.1429f, 0.2f, 0.2857f, 0.4f};
    const float r[] = {0.05365f, 0.02143f, 0.03523f, 0.00665f, 0.12151f, 0.03707f, 0.03532f};
    const float F[] = {1.64395f, 0.63495f, 1.05906f, 0.19404f, 4.01113f, 1.11634f, 1.06185f};
    for (int j = 0; j < 7; ++j) {
        Band b;
        b.J = j + 1;
        b.FREQ = num(f[j]), b.PER = num(1.0f / f[j]), b.RSQ = num(r[j]), b.FRATIO = num(F[j]);
        S.bands.push_back(b);
    }
    S.has_table = true;
    for (int t = 1920; t <= 2010; t += 5) {
        Row w;
        w.T = num(static_cast<float>(t));
        w.ZAB = num(22.0f + 0.5f * std::sin(t * 0.3f));
        S.rows.push_back(w);
    }
    return S;
}

struct Drawn {
    std::string svg;
    std::unique_ptr<zpt::Element> root;
    std::string all_text;  // every text node, one per line
};

Drawn draw(const Spectral& S, const zab::Observed& O = {}) {
    Drawn d;
    d.svg = draw_svg(S, O);
    d.root = zpt::parse_xml(d.svg);  // throws when the document is not well-formed
    std::vector<const zpt::Element*> texts;
    d.root->collect([](const zpt::Element& e) { return e.name == "text"; }, texts);
    for (const auto* t : texts) d.all_text += t->text + "\n";
    return d;
}

std::vector<int> bands_of(const Drawn& d, const char* cls) {
    std::vector<int> v;
    for (const auto* e : d.root->with_class(cls)) v.push_back(std::stoi(e->attrs.at("data-band")));
    std::sort(v.begin(), v.end());
    return v;
}

TEST(ZabplotTicks, LinearAxesRunOverRoundValues) {
    struct Case {
        double lo, hi;
        int target;
        double first, last, step;
        int decimals;
    } cases[] = {
        {0.0, 0.12151, 5, 0.0, 0.14, 0.02, 2},   {21.43638, 22.73762, 5, 21.4, 22.8, 0.2, 1},
        {1920, 2010, 8, 1920, 2010, 10, 0},      {-3.2, 7.9, 5, -4, 8, 2, 0},
        {5.0, 5.0, 5, 4.4, 5.6, 0.2, 1},         {0.0, 0.0, 5, -1.0, 1.0, 0.5, 1},
        {99990.0, 100010.0, 4, 99990, 100010, 5, 0},
    };
    for (const auto& c : cases) {
        Ticks t = nice_ticks(c.lo, c.hi, c.target);
        EXPECT_NEAR(t.first, c.first, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_NEAR(t.last, c.last, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_NEAR(t.step, c.step, 1e-12) << c.lo << ".." << c.hi;
        EXPECT_EQ(t.decimals, c.decimals) << c.lo << ".." << c.hi;
    }
    EXPECT_EQ(tick_text(-0.0001, 2), "0.00");
    EXPECT_EQ(tick_text(-0.25, 2), "-0.25");
}

TEST(ZabplotTicks, LogarithmicAxesUseOneTwoFiveOrDecades) {
    struct Case {
        double lo, hi;
        std::vector<double> ticks;
    } cases[] = {
        {2.5, 50, {2, 5, 10, 20, 50}},
        {10, 10, {5, 10, 20}},
        {3.7, 3.9, {2, 5}},
        {1.5, 150000, {1, 10, 100, 1000, 10000, 100000, 1000000}},
    };
    for (const auto& c : cases) {
        auto t = log_ticks(c.lo, c.hi);
        ASSERT_EQ(t.size(), c.ticks.size()) << c.lo << ".." << c.hi;
        for (std::size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], c.ticks[k], 1e-9 * c.ticks[k]);
    }
}

TEST(ZabplotSvg, ExampleStationTitleStemsMarksAndSeries) {
    Drawn d = draw(example());
    const auto& t = d.all_text;
    for (const char* s : {"Station 8100090  EQ PACIFIC SST", "Latitude 0.0, longitude -90.0, elevation 0",
                          "variable TEMP, DEC", "1950-2010", "61 present, 0 missing", "Period [YEARS]",
                          "Time [YEARS]", "ZAB [DEGREES]", "F(2, 58), 3.156", "mean 22.701632",
                          "0 bands with q < 0.05 after Benjamini-Hochberg across this station's 7 bands, notes "
                          "excluded"})
        EXPECT_NE(t.find(s), std::string::npos) << s << "\nin:\n" << t;

    // One stem per band. Band 5 is above the single-test point (F 4.011 >
    // 3.156), but its q-value over the seven bands is 0.16: not marked.
    EXPECT_EQ(bands_of(d, "band"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(bands_of(d, "sig").empty());
    EXPECT_TRUE(bands_of(d, "mark").empty());
    EXPECT_TRUE(d.root->with_class("period-label").empty());
    EXPECT_EQ(d.root->with_class("threshold").size(), 1u);
    {
        // A mean of 61.9 is written 61.899986 in the file's G14.8 field; its
        // labels say 61.9.
        Spectral S = example();
        S.AVG = 61.9f;
        for (Row& r : S.rows) r.ZAB = num(61.9f);
        Drawn m = draw(S);
        EXPECT_NE(m.all_text.find("the mean of the analysed series, 61.9\n"), std::string::npos) << m.all_text;
        EXPECT_EQ(m.all_text.find("61.89"), std::string::npos) << m.all_text;
    }
    {
        // The single-test line is a reference that can be left out; the
        // rule's marks do not depend on it.
        DrawOptions no_line;
        no_line.reference = false;
        auto root = zpt::parse_xml(draw_svg(example(), {}, no_line));
        EXPECT_TRUE(root->with_class("threshold").empty());
        EXPECT_TRUE(root->with_class("threshold-label").empty());
    }
    {
        // With an F-ratio of 12 (p 4e-5, q 3e-4) it is marked once and
        // labelled with its period.
        Spectral S = example();
        S.bands[4].FRATIO = num(12.0f);
        Drawn m = draw(S);
        EXPECT_EQ(bands_of(m, "sig"), std::vector<int>{5});
        EXPECT_EQ(bands_of(m, "mark"), std::vector<int>{5});
        auto labels = m.root->with_class("period-label");
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0]->text, "5");
        EXPECT_NE(m.all_text.find("1 band with q < 0.05 after Benjamini-Hochberg across this station's 7 bands"),
                  std::string::npos);
    }

    // Longer periods lie further right; a higher R-square reaches higher.
    auto stems = d.root->with_class("band");
    auto x_of = [&](int j) { return stems[j - 1]->num("x1"); };
    EXPECT_GT(x_of(1), x_of(2));
    EXPECT_GT(x_of(2), x_of(7));
    EXPECT_LT(stems[4]->num("y2"), stems[0]->num("y2"));

    // The series: one line through all 19 grid points, and the mean line.
    auto series = d.root->with_class("series");
    ASSERT_EQ(series.size(), 1u);
    const std::string& pts = series[0]->attrs.at("points");
    EXPECT_EQ(std::count(pts.begin(), pts.end(), ','), 19);
    EXPECT_EQ(d.root->with_class("mean").size(), 1u);
    EXPECT_TRUE(d.root->with_class("note").empty());

    for (const auto& l : zpt::lines(d.svg)) {
        EXPECT_LE(l.size(), 1000u);
        EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << l;
    }
}

// The boxes of every label inside the panels (period, threshold and mean
// labels), from the document's own attributes: a character is at most 0.72
// of the font size wide, a line of text reaches a font size above its
// baseline and a quarter below it.
struct LabelBox {
    std::string text;
    double x0, y0, x1, y1;
};
std::vector<LabelBox> label_boxes(const Drawn& d) {
    std::vector<LabelBox> v;
    for (const char* cls : {"period-label", "threshold-label", "mean-label"})
        for (const auto* e : d.root->with_class(cls)) {
            const double f = e->attrs.count("font-size") ? e->num("font-size") : 12.0;
            const double w = static_cast<double>(e->text.size()) * 0.72 * f, x = e->num("x"), y = e->num("y");
            const std::string anchor = e->attrs.count("text-anchor") ? e->attrs.at("text-anchor") : "start";
            const double x0 = anchor == "middle" ? x - w / 2 : anchor == "end" ? x - w : x;
            v.push_back({e->text, x0, y - f, x0 + w, y + 0.25 * f});
        }
    return v;
}

// No label's box meets a stem, a dot or another label's box.
void expect_labels_clear(const Drawn& d) {
    const auto labels = label_boxes(d);
    std::vector<LabelBox> things;
    for (const auto* e : d.root->with_class("band")) {
        const double x = e->num("x1"), hw = e->num("stroke-width") / 2;
        things.push_back({"stem " + e->attrs.at("data-band"), x - hw, std::min(e->num("y1"), e->num("y2")), x + hw,
                          std::max(e->num("y1"), e->num("y2"))});
    }
    for (const char* cls : {"mark", "point", "observed"})
        for (const auto* e : d.root->with_class(cls)) {
            const double x = e->num("cx"), y = e->num("cy"), r = e->num("r");
            things.push_back({std::string(cls) + " dot", x - r, y - r, x + r, y + r});
        }
    auto meet = [](const LabelBox& a, const LabelBox& b) {
        return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    };
    for (std::size_t a = 0; a < labels.size(); ++a) {
        for (std::size_t b = a + 1; b < labels.size(); ++b)
            EXPECT_FALSE(meet(labels[a], labels[b])) << labels[a].text << " and " << labels[b].text;
        for (const auto& t : things) EXPECT_FALSE(meet(labels[a], t)) << labels[a].text << " on " << t.text;
    }
}

// Bands of the given R-squares (periods from 2 to 1200 in a geometric
// row), all with the F-ratio FR.
Spectral with_bands(int n, float (*rsq)(int), float fr) {
    Spectral S = example();
    S.bands.clear();
    S.NFREQ = n;
    S.NGOOD = num(2000);
    for (int j = 1; j <= n; ++j) {
        Band b;
        b.J = j;
        double per = n == 1 ? 10.0 : 2.0 * std::pow(600.0, (j - 1) / double(n - 1));
        b.PER = num(static_cast<float>(per));
        b.FREQ = num(static_cast<float>(1.0 / per));
        b.RSQ = num(rsq(j));
        b.FRATIO = num(fr + static_cast<float>(j % 17));
        S.bands.push_back(b);
    }
    return S;
}

// Crowded pictures: many marked bands, stems up to the top, a marked stem
// where the threshold's label would stand, dots all along the mean line.
// Every stem keeps its place on the axis from 0 to 1, and no label meets
// a stem, a dot or another label.
TEST(ZabplotSvg, CrowdedPicturesKeepTheirLabelsClear) {
    struct Case {
        const char* what;
        Spectral S;
        zab::Observed O;
    };
    std::vector<Case> cases;
    for (int n : {60, 1200})
        cases.push_back({"many marked bands",
                         with_bands(n, [](int j) { return 0.2f + 0.1f * static_cast<float>(std::sin(j * 0.7)); }, 100),
                         {}});
    cases.push_back({"stems up to the top", with_bands(40, [](int j) { return j % 3 ? 0.999f : 0.6f; }, 1e5f), {}});
    {
        // The longest period, at the right end, marked just above the dashed
        // line (F(2, 58): R-square 0.0981), and stems beside it.
        Spectral S = example();
        S.bands[0].RSQ = num(0.0985f), S.bands[0].FRATIO = num(3.17f);
        for (int k = 0; k < 40; ++k) {
            Band b = S.bands[0];
            b.J = 8 + k;
            b.PER = num(50.0f - 0.6f * static_cast<float>(k));
            b.RSQ = num(k % 2 ? 0.0985f : 0.09f);
            b.FRATIO = num(k % 2 ? 3.17f : 2.9f);
            S.bands.push_back(b);
        }
        S.NFREQ = static_cast<std::int32_t>(S.bands.size());
        // Observed values on the mean line, one every tenth of a year.
        zab::Observed O;
        O.shown = true;
        O.source = "ELNINO.DAT";
        for (int k = 0; k <= 900; ++k) O.points.push_back({1920.0f + 0.1f * static_cast<float>(k), S.AVG});
        cases.push_back({"a marked stem at the dashed line's end, dots on the mean line", S, O});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + std::string(", ") + std::to_string(c.S.bands.size()) + " bands");
        Drawn d(draw(c.S, c.O));
        EXPECT_EQ(d.root->with_class("band").size(), c.S.bands.size());
        EXPECT_EQ(d.root->with_class("observed").size(), c.O.points.size());
        expect_labels_clear(d);

        // The R-square axis runs from 0 at its lowest grid line to 1 at its
        // highest, both inside the frame, and every stem starts at 0.
        const auto* frame = d.root->with_class("frame").at(0);
        const double top = frame->num("y"), bottom = top + frame->num("height");
        double foot = top, one = bottom;
        for (const auto* g : d.root->with_class("grid"))
            if (g->num("y1") > top && g->num("y1") < bottom) foot = std::max(foot, g->num("y1")), one = std::min(one, g->num("y1"));
        EXPECT_GT(foot, one);
        EXPECT_LT(foot, bottom);
        EXPECT_GT(one, top);
        for (const auto* e : d.root->with_class("band")) {
            const float r = c.S.bands.at(std::stoi(e->attrs.at("data-band")) - 1).RSQ.v;
            EXPECT_NEAR((foot - e->num("y2")) / (foot - one), r, 1e-3);
            EXPECT_NEAR(e->num("y1"), foot, 0.01);
        }
        std::vector<const zpt::Element*> ticks;
        d.root->collect([&](const zpt::Element& e) { return e.has_class("tick") && e.num("y") < one + 8; }, ticks);
        ASSERT_EQ(ticks.size(), 1u);
        EXPECT_EQ(ticks[0]->text, "1.0");
    }
}

// Fields the writer filled are left out and counted; infinite or too large
// F-ratios still mark their band; names are escaped.
TEST(ZabplotSvg, FilledFieldsAreLeftOutAndCounted) {
    Spectral S = example();
    S.IDNAME = rec::Text<18>(std::string("A&B <X> \x01\xE9\"'"));
    S.bands[0].PER = fill('*');     // period of 100000 or more
    S.bands[1].RSQ = fill('*');     // R-square unreadable
    S.bands[2].FRATIO = fill('*');  // F-ratio of 10000000 or more
    S.bands[3].FRATIO = fill('+');  // infinite
    S.bands[5].FRATIO = fill('?');  // not a number
    S.bands[6].FRATIO = fill('x');  // not a number at all: the R-square decides
    S.bands[6].RSQ = num(0.5f);
    S.rows[4].ZAB = fill('*');
    S.rows[5].ZAB = fill('?');
    S.rows[9].ZAB = fill('-');
    S.rows[12].T = fill('*');
    S.NMISS = fill('*');
    Drawn d = draw(S);

    EXPECT_EQ(bands_of(d, "band"), (std::vector<int>{3, 4, 5, 6, 7}));
    EXPECT_EQ(bands_of(d, "mark"), (std::vector<int>{3, 4, 5, 7}));
    // The line breaks at rows 5-6 and 10; row 13 has no time and is dropped.
    auto series = d.root->with_class("series");
    ASSERT_EQ(series.size(), 3u);
    int points = 0;
    for (const auto* s : series) points += std::count(s->attrs.at("points").begin(), s->attrs.at("points").end(), ',');
    EXPECT_EQ(points, 19 - 3 - 1);
    for (const char* s : {"1 band left out of panel (a): the period did not fit",
                          "1 band left out of panel (a): the R-square did not fit",
                          "3 values of the ZAB column left out", "1 row of the reconstruction table left out",
                          "(did not fit) missing", "A&B <X> ??\"'"})
        EXPECT_NE(d.all_text.find(s), std::string::npos) << s << "\nin:\n" << d.all_text;
}

TEST(ZabplotSvg, WithoutTestOrTableThePanelsSaySo) {
    struct Case {
        Num NGOOD;
        bool table;
        const char* says;
    } cases[] = {
        {num(3), true, "Fewer than four present values"},
        {fill('*'), true, "count of present values is not readable"},
        {num(61), false, "The file holds no reconstruction table."},
    };
    for (const auto& c : cases) {
        Spectral S = example();
        S.NGOOD = c.NGOOD;
        S.has_table = c.table;
        if (!c.table) S.rows.clear();
        Drawn d = draw(S);
        EXPECT_NE(d.all_text.find(c.says), std::string::npos) << c.says;
        EXPECT_EQ(d.root->with_class("band").size(), 7u);
        if (c.table) {
            EXPECT_TRUE(d.root->with_class("mark").empty());
        } else {
            EXPECT_TRUE(d.root->with_class("series").empty());
        }
    }
}

}  // namespace
