// The layout of the two control files: a file written through its table and
// read by the program's own reader (and by the quiet reader the tools use)
// gives back every value written, each from its own line; the file has the
// number of lines the programs expect, and its labels tell every line apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/control_layout.h"
#include "common/records/io.h"
#include "tests/support.h"
#include "zab2/control.h"
#include "zab2/state.h"
#include "zab4/control.h"
#include "zab4/state.h"

namespace {

using zab::control::File;
using zab::control::Line;
using zab::control::Values;

// Values in which no two lines of a kind hold the same value, so that a
// value read from another line than its own is seen. NS / NQ is 1.5.
Values distinct(int nsta, int nfreq) {
    Values v;
    v.IVAR = 3;
    v.VUNITS.assign("MM/DAY");
    v.VTIME.assign("DECADES");
    v.NS = 6;
    v.NQ = 4;
    v.MFIRST = 2, v.MLAST = 5, v.MONTH = 7, v.NFIRST = 1901, v.NLAST = 1999, v.ITIME = 1;
    v.NSTA = nsta;
    v.IFIRST = 1890, v.ILAST = 2010, v.ISTEP = -4;
    for (int k = 0; k < nsta; ++k) v.FILDAT[k].assign(std::to_string(k + 1) + ".DAT");
    v.NFREQ = nfreq;
    char text[16];
    for (int k = 0; k < nfreq; ++k) {
        std::snprintf(text, sizeof text, "%.4f", 0.0001 * (k + 1));
        v.FREQ[k] = std::strtof(text, nullptr);  // the value its four decimals read as
    }
    v.IPHASE = 2, v.NYEARS = 99;
    v.EXPON = 0.5f, v.EXPTRD = 0.25f, v.FACTOR = 1.125f;
    v.TREF = 1950.5f;  // written with one decimal
    v.FILHDR.assign("c:\\DATA\\STATIONS.HDR");
    return v;
}

// Every line of file `f` as "label=value", the values in full, for a
// readable difference.
struct Describe {
    std::vector<std::string> out;
    static std::string text(std::int32_t v) { return std::to_string(v); }
    static std::string text(float v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
        return b;
    }
    template <std::size_t N>
    static std::string text(const rec::Text<N>& v) {
        std::string s = "'";
        s.append(v.view());
        s += '\'';
        return s;
    }
    template <class T>
    void operator()(const Line& line, const T& v) {
        out.push_back(std::string(line.label) + "=" + text(v));
    }
    template <class T, std::size_t N>
    void operator()(const Line& line, std::int32_t count, const T (&list)[N]) {
        for (std::int32_t k = 0; k < count && k < static_cast<std::int32_t>(N); ++k)
            out.push_back(zab::control::list_label(line, static_cast<std::size_t>(k) + 1) + "=" + text(list[k]));
    }
};

std::vector<std::string> describe(File f, const Values& v) {
    Describe d;
    zab::control::lines(f, v, d);
    return d.out;
}

// Writes file `f` of `v` to `rel` in `dir`, TREF with one decimal.
void write_file(const ts::TempDir& dir, const std::string& rel, File f, const Values& v) {
    std::filesystem::create_directories(dir.path() / "VOLP");
    ts::InDir in(dir.path());
    ASSERT_TRUE(rec::open_new(20, rel));
    zab::control::write(rec::units(), 20, f, v, [&](const float& x) { return &x == &v.TREF ? 1 : 4; });
    rec::close(20);
    rec::reset();
}

// Each file with its program: where it stands, its reader, the program's
// values, and how many lines it has besides the lists'.
struct Program {
    File file;
    const char* path;
    void (*reset)();
    void (*read_control)();
    const Values& values;
    std::size_t fixed_lines;
};
const Program kPrograms[] = {
    {File::zab4, "VOLP/ZAB4.NL", zab4::reset_state, zab4::read_control, zab4::CONTROL, 23},
    {File::zab2, "VOLP/ZAB.NL", zab2::reset_state, zab2::read_control, zab2::CONTROL, 10},
};

TEST(ControlLayout, FileWrittenByTheTableReadsBackThroughTheProgramAndTheQuietReader) {
    struct Size {
        int nsta, nfreq;
    };
    for (const Program& p : kPrograms) {
        for (const Size n : {Size{1, 1}, Size{3, 2}, Size{zab::MAXSTA, zab::MAXFRQ}}) {
            SCOPED_TRACE(std::string(p.path) + " with " + std::to_string(n.nsta) + " stations");
            const Values v = distinct(n.nsta, n.nfreq);
            const std::size_t lines = p.fixed_lines + static_cast<std::size_t>(n.nsta) +
                                      (p.file == File::zab4 ? static_cast<std::size_t>(n.nfreq) : 0);
            ts::TempDir dir;
            write_file(dir, p.path, p.file, v);
            const std::vector<std::string> records = ts::records(dir.read(p.path));
            EXPECT_EQ(records.size(), lines);
            std::set<std::string> labels;
            for (const std::string& r : records) labels.insert(r.substr(0, 7));
            EXPECT_EQ(labels.size(), lines) << "a label stands on two lines";

            // The frequencies are read scaled by NS / NQ.
            Values want = v;
            want.SNS = 1.5f;
            for (int k = 0; k < n.nfreq; ++k)
                want.FREQ[k] = static_cast<float>(static_cast<double>(v.FREQ[k]) * 1.5);
            {
                ts::InDir in(dir.path());
                p.reset();
                try {
                    p.read_control();
                } catch (const rec::Stop& s) {
                    ADD_FAILURE() << s.line;
                }
                rec::reset();
                EXPECT_EQ(ts::console_lines(in.out).size(), lines);
            }
            EXPECT_EQ(describe(p.file, p.values), describe(p.file, want));

            ts::InDir in(dir.path());
            Values quiet;
            rec::open_old(21, p.path);
            zab::control::read(21, p.file, quiet, false);
            rec::reset();
            EXPECT_EQ(describe(p.file, quiet), describe(p.file, want));
            if (p.file == File::zab4) {
                EXPECT_TRUE(quiet == want && p.values == want);  // SNS too, which is not a line
            }
            EXPECT_EQ(in.out, "");
        }
    }
}

}  // namespace
