// The picture of the band statistics, on the small station with gaps that
// the export's tests use: the marked bands are exactly the significant rows
// of the export, the legend names every mark and line, no dot touches a
// frame, every stem carries its tooltip, and a .ZAB draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/bands_fixture.h"
#include "tests/support.h"
#include "tests/test_zabplot_fixture.h"

namespace {

namespace fs = std::filesystem;

ts::RunResult tool(const char* bin, const fs::path& cwd, const std::string& args) {
    return ts::run("/bin/sh", cwd, std::string("exec '") + bin + "' " + args + "\n");
}

// The bands that the export calls significant, and each band's note.
struct Rows {
    std::set<int> significant;
    std::vector<std::string> notes;
};
Rows export_rows(const fs::path& run, const std::string& options) {
    const ts::RunResult r = tool(ZABCSV_BIN, run, "export " + options + " -o - T4242.DFT");
    EXPECT_EQ(r.status, 0) << r.err;
    // The fixture's cells hold no comma or quote: a plain split reads them.
    std::vector<std::vector<std::string>> t;
    for (const std::string& line : ts::records(r.out)) {
        t.emplace_back();
        std::size_t a = 0;
        for (std::size_t b; (b = line.find(',', a)) != std::string::npos; a = b + 1) t.back().push_back(line.substr(a, b - a));
        t.back().push_back(line.substr(a));
    }
    Rows rows;
    const auto& head = t.at(0);
    const auto col = [&](const char* name) {
        return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    for (std::size_t k = 1; k < t.size(); ++k) {
        const auto& f = t[k];
        if (f.at(col("significant")) == "TRUE") rows.significant.insert(std::stoi(f.at(col("band"))));
        rows.notes.push_back(f.at(col("note")));
    }
    return rows;
}

std::set<int> bands_of(const zpt::Element& root, const char* cls) {
    std::set<int> v;
    for (const auto* e : root.with_class(cls)) v.insert(std::stoi(e->attrs.at("data-band")));
    return v;
}

std::string all_text(const zpt::Element& root) {
    std::vector<const zpt::Element*> texts;
    root.collect([](const zpt::Element& e) { return e.name == "text"; }, texts);
    std::string s;
    for (const auto* t : texts) s += t->text + "\n";
    return s;
}

// No dot of the panels touches or crosses a frame: each lies wholly inside
// one of them.
void expect_dots_inside_frames(const zpt::Element& root) {
    const auto frames = root.with_class("frame");
    ASSERT_FALSE(frames.empty());
    for (const char* cls : {"mark", "observed"})
        for (const auto* c : root.with_class(cls)) {
            const double x = c->num("cx"), y = c->num("cy"), r = c->num("r");
            const bool inside = std::any_of(frames.begin(), frames.end(), [&](const zpt::Element* f) {
                return x - r > f->num("x") && x + r < f->num("x") + f->num("width") && y - r > f->num("y") &&
                       y + r < f->num("y") + f->num("height");
            });
            EXPECT_TRUE(inside) << cls << " dot at " << x << "," << y;
        }
}

TEST(ZabplotBands, MarksAreTheExportsSignificantRows) {
    ts::TempDir dir;
    bfx::analyse(dir, "--grid 1950:2000:1");
    const fs::path run = dir.path() / "run";
    for (const std::string alpha : {"", "--alpha 0.99"}) {
        SCOPED_TRACE(alpha);
        fs::remove(run / "T4242.svg");
        const ts::RunResult p = tool(ZABPLOT_BIN, run, alpha + " T4242.DFT");
        ASSERT_EQ(p.status, 0) << p.err;
        const Rows rows = export_rows(run, alpha);
        const auto root = zpt::parse_xml(dir.read("run/T4242.svg"));
        ASSERT_FALSE(rows.significant.empty());
        EXPECT_EQ(bands_of(*root, "sig"), rows.significant);
        EXPECT_EQ(bands_of(*root, "mark"), rows.significant);
        std::set<int> noted;
        for (std::size_t k = 0; k < rows.notes.size(); ++k)
            if (!rows.notes[k].empty()) noted.insert(static_cast<int>(k + 1));
        EXPECT_EQ(bands_of(*root, "noted"), noted);

        // The legend boxes of both panels, naming the rule with its level,
        // the reference line, the observed values, the model, the all-band
        // sum and the shaded years.
        EXPECT_EQ(root->with_class("legend-box").size(), 2u);
        const std::string text = all_text(*root);
        const std::string level = alpha.empty() ? "0.05" : "0.99";
        for (const std::string& s :
             {"q < " + level + " after Benjamini-Hochberg across this station's 5 bands, notes excluded",
              std::string("single-test reference only"), std::string("observed: the JAN values of 26 years in 4242.DAT"),
              std::string("the model: the mean plus the"), std::string("all 5 bands (sum of separate fits)"),
              std::string("extrapolated: outside the years analysed, 1961-1990")})
            EXPECT_NE(text.find(s), std::string::npos) << s << "\nin:\n" << text;
        EXPECT_EQ(root->with_class("model").size() > 0, true);
        EXPECT_EQ(root->with_class("extrapolated").size(), 2u);  // 1950-1960 and 1991-2000
        EXPECT_EQ(root->with_class("observed").size(), 26u);
        expect_dots_inside_frames(*root);

        // Each stem's tooltip, the marked ones ending in "significant".
        for (const auto* stem : root->with_class("band")) {
            const int band = std::stoi(stem->attrs.at("data-band"));
            ASSERT_EQ(stem->kids.size(), 1u);
            ASSERT_EQ(stem->kids[0]->name, "title");
            const std::string& tip = stem->kids[0]->text;
            EXPECT_EQ(tip.rfind("band " + std::to_string(band) + " \u00b7 period ", 0), 0u) << tip;
            EXPECT_NE(tip.find(" \u00b7 R\u00b2 "), std::string::npos) << tip;
            EXPECT_NE(tip.find(" \u00b7 q "), std::string::npos) << tip;
            const std::string sig = " \u00b7 significant";
            const bool ends = tip.size() > sig.size() && tip.compare(tip.size() - sig.size(), sig.size(), sig) == 0;
            EXPECT_EQ(ends, rows.significant.count(band) == 1) << tip;
        }
        // The period of band 1 as the file holds it, without float
        // artefacts; the mean with no more digits than its field.
        EXPECT_NE(root->with_class("band").at(0)->kids[0]->text.find("period 10 \u00b7"), std::string::npos);
        const auto dft = ts::records(dir.read("run/T4242.DFT"));
        std::string mean = dft.at(7).substr(9, 14);
        mean.erase(0, mean.find_first_not_of(' '));
        mean.erase(mean.find_last_not_of(' ') + 1);
        const std::string said = "the mean of the analysed series, ";
        const auto at = text.find(said);
        ASSERT_NE(at, std::string::npos);
        const std::string shown = text.substr(at + said.size(), text.find('\n', at) - at - said.size());
        EXPECT_EQ(std::stof(shown), std::stof(mean));
        EXPECT_LE(shown.size(), mean.size());
    }
}

TEST(ZabplotBands, AZabDrawsAndOtherFilesAreRefused) {
    ts::TempDir dir;
    bfx::analyse(dir, "--grid 1950:2000:1");
    const fs::path run = dir.path() / "run";
    ASSERT_EQ(ts::run(ZAB2_BIN, run).status, 0);
    ASSERT_TRUE(dir.exists("run/T0000000.ZAB"));
    const ts::RunResult p = tool(ZABPLOT_BIN, run, "T0000000.ZAB");
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("T0000000.zab.svg drawn from T0000000.ZAB (51 grid points)"), std::string::npos) << p.out;
    const auto root = zpt::parse_xml(dir.read("run/T0000000.zab.svg"));
    EXPECT_EQ(root->with_class("frame").size(), 3u);
    EXPECT_GE(root->with_class("series").size(), 3u);
    EXPECT_EQ(root->with_class("legend-box").size(), 3u);
    EXPECT_EQ(root->with_class("extrapolated").size(), 6u);
    const std::string text = all_text(*root);
    for (const char* s : {"Station 4242  GAPPY", "years analysed 1961-1990", "5 bands from T4242.DFT",
                          "the mean plus all 5 bands (sum of separate fits)"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\nin:\n" << text;

    // Any other file is refused before anything is drawn.
    dir.write("run/NOTES.TXT", "x\r\n");
    const ts::RunResult q = tool(ZABPLOT_BIN, run, "T4242.DFT NOTES.TXT");
    EXPECT_EQ(q.status, 2);
    EXPECT_NE(q.err.find("zabplot: NOTES.TXT: zabplot draws .DFT and .ZAB files"), std::string::npos) << q.err;
    EXPECT_FALSE(dir.exists("run/T4242.svg"));
}

}  // namespace
