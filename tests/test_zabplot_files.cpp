// zabplot on files: reading both layouts and filled fields, damaged files
// reported as zab2 reports them, the command line (pictures beside their
// files, never replaced, one bad file not stopping the others), and the
// example picture, which must be what the program draws now and renders to a
// non-blank PNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/records/io.h"
#include "tests/support.h"
#include "tests/test_zabplot_fixture.h"
#include "zabplot/plot.h"
#include "zabplot/spectral.h"

namespace {

namespace fs = std::filesystem;
using namespace zabplot;

struct Outcome {
    int status = 0;
    std::string out, err;
};

// zabplot in-process on ARGS, in directory DIR.
Outcome zabplot_run(const fs::path& dir, std::vector<std::string> args) {
    Outcome o;
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    rec::capture_console(&o.out);
    rec::capture_error(&o.err);
    std::vector<const char*> argv{"zabplot"};
    for (const auto& a : args) argv.push_back(a.c_str());
    o.status = zabplot_main(static_cast<int>(argv.size()), argv.data());
    rec::capture_console(nullptr);
    rec::capture_error(nullptr);
    rec::reset();
    fs::current_path(here);
    return o;
}

// RDPLOT on TEXT (records separated by \n, written with CR LF); returns the
// stop line when the read ended the run.
std::string read_dft(const std::string& text, Spectral& S) {
    ts::TempDir dir;
    dir.write_lines("T.DFT", text);
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    std::string out, line;
    rec::capture_console(&out);
    try {
        rec::open_old(11, "T.DFT");
        rec::open_old(12, "T.DFT");
        RDPLOT(11, 12, S);
    } catch (const rec::Stop& s) {
        line = s.line;
    }
    rec::capture_console(nullptr);
    rec::reset();
    fs::current_path(here);
    return line;
}

TEST(ZabplotRead, BothLayoutsGiveTheSameStationBandsAndTable) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "older layout" : "current layout");
        Spectral S;
        ASSERT_EQ(read_dft(old ? zpt::older() : zpt::DFT, S), "");
        EXPECT_EQ(S.old_layout, old);
        EXPECT_EQ(S.IDNUM, 8100090);
        EXPECT_EQ(S.IDNAME.trimmed(), "EQ PACIFIC SST");
        EXPECT_FLOAT_EQ(S.ALON.v, -90.0f);
        EXPECT_EQ(S.MONLAB.trimmed(), "DEC");
        EXPECT_EQ(S.VARNAM.view(), "TEMP");
        EXPECT_EQ(S.VTIME.trimmed(), "YEARS");
        EXPECT_EQ(S.VUNITS.trimmed(), "DEGREES");
        EXPECT_EQ(S.NFIRST, 1950);
        EXPECT_EQ(S.NLAST, 2010);
        EXPECT_FLOAT_EQ(S.NGOOD.v, 61.0f);
        EXPECT_TRUE(S.NMISS.ok() && S.NMISS.v == 0.0f);
        EXPECT_FLOAT_EQ(S.TREF, 1950.0f);
        EXPECT_EQ(S.NFREQ, 7);
        EXPECT_FLOAT_EQ(S.AVG, 22.701632f);
        ASSERT_EQ(S.bands.size(), 7u);
        const Band& b = S.bands[4];
        EXPECT_EQ(b.J, 5);
        EXPECT_FLOAT_EQ(b.FREQ.v, 0.2f);
        EXPECT_FLOAT_EQ(b.PER.v, 5.0f);
        EXPECT_FLOAT_EQ(b.RSQ.v, 0.12151f);
        EXPECT_FLOAT_EQ(b.PHA.v, -0.44853f);
        EXPECT_FLOAT_EQ(b.FRATIO.v, 4.01113f);
        EXPECT_TRUE(S.has_table);
        ASSERT_EQ(S.rows.size(), 19u);
        EXPECT_FLOAT_EQ(S.rows[0].T.v, 1920.0f);
        EXPECT_FLOAT_EQ(S.rows[18].ZAB.v, 21.43638f);
    }
}

TEST(ZabplotRead, FilledFieldsAreKeptAsFills) {
    std::string t = zpt::DFT;
    t = zpt::patched(t, 1, 1, "12345678");     // an eight-digit station number...
    t = zpt::patched(t, 3, 11, "*******");     // ...fills the station line's I7
    t = zpt::patched(t, 4, 47, "***");         // present values in three digits
    t = zpt::patched(t, 5, 11, "1061");        // and in four
    t = zpt::patched(t, 13, 28, std::string(13, '*'));  // period
    t = zpt::patched(t, 14, 41, std::string(13, '?'));  // R-square
    t = zpt::patched(t, 15, 80, std::string(13, '+'));  // F-ratio
    t = zpt::patched(t, 25, 14, std::string(11, '*'));  // ZAB of row 3
    t = zpt::patched(t, 26, 27, std::string(11, '-'));  // integral of row 4
    Spectral S;
    ASSERT_EQ(read_dft(t, S), "");
    EXPECT_EQ(S.IDNUM, 12345678);
    EXPECT_EQ(S.IDNUM_fill, 0);
    EXPECT_EQ(S.IDNAME.trimmed(), "EQ PACIFIC SST");  // read past the filled field
    EXPECT_FLOAT_EQ(S.ALON.v, -90.0f);
    EXPECT_FLOAT_EQ(S.NGOOD.v, 1061.0f);
    EXPECT_EQ(S.bands[0].PER.fill, '*');
    EXPECT_FLOAT_EQ(S.bands[0].RSQ.v, 0.05365f);
    EXPECT_EQ(S.bands[1].RSQ.fill, '?');
    EXPECT_FLOAT_EQ(S.bands[1].AMP.v, 0.22324f);
    EXPECT_EQ(S.bands[2].FRATIO.fill, '+');
    EXPECT_EQ(S.rows[2].ZAB.fill, '*');
    EXPECT_FLOAT_EQ(S.rows[2].INTEG.v, -1.58576f);
    EXPECT_EQ(S.rows[3].INTEG.fill, '-');
    EXPECT_FLOAT_EQ(S.rows[3].ZAB.v, 22.19418f);
}

TEST(ZabplotRead, AShortFileKeepsTheBandsItHolds) {
    auto v = zpt::lines(zpt::DFT);
    v.resize(16);  // header and four of the seven band rows
    Spectral S;
    ASSERT_EQ(read_dft(zpt::join(v), S), "");
    EXPECT_EQ(S.NFREQ, 7);
    EXPECT_EQ(S.bands.size(), 4u);
    EXPECT_FALSE(S.has_table);
}

// A file that zab2 cannot read is reported here with the same run-time
// report (the routine's name aside) and the same exit status.
TEST(ZabplotRead, DamagedFilesAreReportedAsZab2ReportsThem) {
    auto cut = [](int n) {
        auto v = zpt::lines(zpt::DFT);
        v.resize(n);
        return zpt::join(v);
    };
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"bad character in a band's frequency", zpt::patched(zpt::DFT, 15, 20, "X")},
        {"bad character in the latitude", zpt::patched(zpt::DFT, 3, 40, "Q")},
        {"bad character in the mean", zpt::patched(zpt::DFT, 8, 12, "#")},
        {"asterisks where zab2 reads the band count", zpt::patched(zpt::DFT, 6, 54, "*****")},
        {"more bands announced than the rows before the table", zpt::patched(zpt::DFT, 6, 54, "    9")},
        {"no band announced", zpt::patched(zpt::DFT, 6, 54, "    0")},
        {"more bands announced than a file may hold", zpt::patched(zpt::DFT, 6, 54, " 1201")},
        {"file ends in the header", cut(7)},
        {"file ends before the station line", cut(2)},
        {"the older layout, cut in its header", [] {
             auto v = zpt::lines(zpt::older());
             v.resize(10);
             return zpt::join(v);
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ts::TempDir dir;
        dir.write_lines("T.DFT", c.text);
        ts::Zab2Control control;
        control.files = {"T.DFT"};
        dir.write("VOLP/ZAB.NL", control.text());
        ts::RunResult z2 = ts::run(ZAB2_BIN, dir.path());
        Outcome zp = zabplot_run(dir.path(), {"T.DFT"});
        std::string expected = z2.err;
        for (std::size_t p; (p = expected.find("(RDDFT)")) != std::string::npos;) expected.replace(p, 7, "(RDPLOT)");
        EXPECT_EQ(z2.status, 2);
        EXPECT_EQ(zp.status, z2.status);
        EXPECT_EQ(zp.err, expected);
        EXPECT_FALSE(dir.exists("T.svg"));
    }
}

// zab2 never reads the reconstruction table; the picture does, so a bad
// character there is reported by the facility.
TEST(ZabplotRead, DamagedTableIsReported) {
    Spectral S;
    std::string line = read_dft(zpt::patched(zpt::DFT, 24, 16, "Z"), S);
    EXPECT_EQ(line,
              " ***** RUN-TIME ERROR 301 (RDPLOT): invalid character 'Z' in an F11.5 field, columns 14-24 "
              "('  Z21.96663'), record 24 of file T.DFT, template (4(F11.5,2X))");
}

TEST(ZabplotCommand, DrawsBesideEachFileAndNeverReplaces) {
    ts::TempDir dir;
    dir.write_lines("data/T8100090.DFT", zpt::DFT);
    const std::string in = (dir.path() / "data" / "T8100090.DFT").string();
    Outcome first = zabplot_run(dir.path() / "data", {in});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(ts::console_text(first.out),
              "zabplot: " + (dir.path() / "data" / "T8100090.svg").string() + " drawn from " + in +
                  " (7 bands, 19 grid points)\n");
    ASSERT_TRUE(dir.exists("data/T8100090.svg"));
    const std::string picture = dir.read("data/T8100090.svg");
    EXPECT_NO_THROW(zpt::parse_xml(picture));

    // Drawn again, from another directory and by a relative name: refused,
    // the picture untouched.
    Outcome again = zabplot_run(dir.path(), {"data/T8100090.DFT"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "\r\nzabplot: data/T8100090.svg exists; it is not replaced\r\n");
    EXPECT_EQ(dir.read("data/T8100090.svg"), picture);

    // A host path may lead above the directory zabplot runs in.
    fs::remove(dir.path() / "data" / "T8100090.svg");
    dir.write("side/KEEP", "");
    Outcome up = zabplot_run(dir.path() / "side", {"../data/T8100090.DFT"});
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(dir.read("data/T8100090.svg"), picture);
}

TEST(ZabplotCommand, ABadFileDoesNotStopTheOthers) {
    ts::TempDir dir;
    dir.write_lines("BAD.DFT", zpt::patched(zpt::DFT, 15, 20, "X"));
    dir.write_lines("GOOD.DFT", zpt::DFT);
    Outcome o = zabplot_run(dir.path(), {"BAD.DFT", "NONE.DFT", "GOOD.DFT"});
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(dir.exists("BAD.svg"));
    EXPECT_TRUE(dir.exists("GOOD.svg"));
    EXPECT_NE(o.err.find("RUN-TIME ERROR 301 (RDPLOT)"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("RUN-TIME ERROR 101 (ZABPLOT): file 'NONE.DFT' not found"), std::string::npos) << o.err;
}

TEST(ZabplotCommand, HelpAndBadCommandLines) {
    ts::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "Usage: zabplot FILE.DFT [FILE.DFT ...]", ""},
        {{}, 2, "", "no file named"},
        {{"-x", "T.DFT"}, 2, "", "unknown option -x"},
    };
    for (const auto& c : cases) {
        Outcome o = zabplot_run(dir.path(), c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    }
}

// ---- The example picture ----

// Inflates a zlib stream (stored, fixed and dynamic Huffman blocks).
class Inflate {
public:
    Inflate(const std::uint8_t* p, std::size_t n) : in_(p), n_(n) {}
    std::vector<std::uint8_t> run() {
        pos_ = 2;  // zlib header
        int last;
        do {
            last = bits(1);
            int type = bits(2);
            if (type == 0) stored();
            else if (type == 1) fixed();
            else if (type == 2) dynamic();
            else throw std::runtime_error("bad block type");
        } while (!last);
        return out_;
    }

private:
    struct Huff {
        short count[16] = {};
        short symbol[320] = {};
    };
    const std::uint8_t* in_;
    std::size_t n_, pos_ = 0;
    std::uint32_t buf_ = 0;
    int cnt_ = 0;
    std::vector<std::uint8_t> out_;

    int bits(int need) {
        std::uint32_t v = buf_;
        while (cnt_ < need) {
            if (pos_ >= n_) throw std::runtime_error("out of input");
            v |= static_cast<std::uint32_t>(in_[pos_++]) << cnt_;
            cnt_ += 8;
        }
        buf_ = v >> need;
        cnt_ -= need;
        return static_cast<int>(v & ((1u << need) - 1));
    }
    void stored() {
        buf_ = 0;
        cnt_ = 0;
        if (pos_ + 4 > n_) throw std::runtime_error("out of input");
        unsigned len = in_[pos_] | (in_[pos_ + 1] << 8);
        pos_ += 4;
        if (pos_ + len > n_) throw std::runtime_error("out of input");
        out_.insert(out_.end(), in_ + pos_, in_ + pos_ + len);
        pos_ += len;
    }
    static void build(Huff& h, const short* length, int n) {
        short offs[16] = {};
        for (int s = 0; s < n; ++s) h.count[length[s]]++;
        h.count[0] = 0;
        for (int l = 1; l < 15; ++l) offs[l + 1] = static_cast<short>(offs[l] + h.count[l]);
        for (int s = 0; s < n; ++s)
            if (length[s]) h.symbol[offs[length[s]]++] = static_cast<short>(s);
    }
    int decode(const Huff& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= bits(1);
            int count = h.count[len];
            if (code - count < first) return h.symbol[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        throw std::runtime_error("bad code");
    }
    void codes(const Huff& lencode, const Huff& distcode) {
        static const short lbase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const short lext[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const short dbase[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const short dext[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int sym = decode(lencode);
            if (sym < 256) { out_.push_back(static_cast<std::uint8_t>(sym)); continue; }
            if (sym == 256) return;
            sym -= 257;
            if (sym >= 29) throw std::runtime_error("bad length");
            int len = lbase[sym] + bits(lext[sym]);
            int d = decode(distcode);
            if (d >= 30) throw std::runtime_error("bad distance");
            std::size_t dist = static_cast<std::size_t>(dbase[d] + bits(dext[d]));
            if (dist > out_.size()) throw std::runtime_error("distance too far");
            for (int k = 0; k < len; ++k) out_.push_back(out_[out_.size() - dist]);
        }
    }
    void fixed() {
        short l[288];
        for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        Huff lc, dc;
        build(lc, l, 288);
        short d[30];
        for (short& x : d) x = 5;
        build(dc, d, 30);
        codes(lc, dc);
    }
    void dynamic() {
        static const short order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        int nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
        short len[320] = {};
        for (int k = 0; k < ncode; ++k) len[order[k]] = static_cast<short>(bits(3));
        Huff lencode;
        build(lencode, len, 19);
        int k = 0;
        short all[320] = {};
        while (k < nlen + ndist) {
            int sym = decode(lencode);
            if (sym < 16) { all[k++] = static_cast<short>(sym); continue; }
            short v = 0;
            int rep;
            if (sym == 16) {
                if (k == 0) throw std::runtime_error("repeat with no length");
                v = all[k - 1];
                rep = 3 + bits(2);
            } else if (sym == 17) {
                rep = 3 + bits(3);
            } else {
                rep = 11 + bits(7);
            }
            if (k + rep > nlen + ndist) throw std::runtime_error("too many lengths");
            while (rep--) all[k++] = v;
        }
        Huff lc, dc;
        build(lc, all, nlen);
        build(dc, all + nlen, ndist);
        codes(lc, dc);
    }
};

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;  // w*h*4
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

// An 8-bit RGB or RGBA PNG, not interlaced, as rsvg-convert writes it.
Image decode_png(const std::string& f) {
    auto u32 = [&](std::size_t p) {
        return (std::uint32_t(std::uint8_t(f[p])) << 24) | (std::uint32_t(std::uint8_t(f[p + 1])) << 16) |
               (std::uint32_t(std::uint8_t(f[p + 2])) << 8) | std::uint8_t(f[p + 3]);
    };
    if (f.size() < 8 || f.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("not a PNG");
    Image img;
    int type = 0;
    std::string idat;
    for (std::size_t p = 8; p + 8 <= f.size();) {
        std::uint32_t len = u32(p);
        std::string kind = f.substr(p + 4, 4);
        if (kind == "IHDR") {
            img.w = static_cast<int>(u32(p + 8));
            img.h = static_cast<int>(u32(p + 12));
            if (f[p + 16] != 8 || f[p + 18] != 0 || f[p + 19] != 0 || f[p + 20] != 0) throw std::runtime_error("unsupported PNG");
            type = f[p + 17];
            if (type != 2 && type != 6) throw std::runtime_error("unsupported colour type");
        } else if (kind == "IDAT") {
            idat += f.substr(p + 8, len);
        }
        p += 12 + len;
    }
    auto raw = Inflate(reinterpret_cast<const std::uint8_t*>(idat.data()), idat.size()).run();
    const int bpp = type == 6 ? 4 : 3;
    const std::size_t stride = static_cast<std::size_t>(img.w) * bpp;
    if (raw.size() < (stride + 1) * img.h) throw std::runtime_error("short image data");
    std::vector<std::uint8_t> prev(stride, 0), cur(stride);
    img.rgba.resize(static_cast<std::size_t>(img.w) * img.h * 4);
    for (int y = 0; y < img.h; ++y) {
        const std::uint8_t* line = &raw[y * (stride + 1)];
        int filter = line[0];
        for (std::size_t i = 0; i < stride; ++i) {
            int a = i >= static_cast<std::size_t>(bpp) ? cur[i - bpp] : 0, b = prev[i],
                c = i >= static_cast<std::size_t>(bpp) ? prev[i - bpp] : 0, x = line[1 + i];
            int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            int pred = filter == 0   ? 0
                       : filter == 1 ? a
                       : filter == 2 ? b
                       : filter == 3 ? (a + b) / 2
                                     : (pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
            cur[i] = static_cast<std::uint8_t>(x + pred);
        }
        for (int x = 0; x < img.w; ++x)
            for (int k = 0; k < 4; ++k)
                img.rgba[(static_cast<std::size_t>(y) * img.w + x) * 4 + k] =
                    k < bpp ? cur[static_cast<std::size_t>(x) * bpp + k] : 255;
        std::swap(prev, cur);
    }
    return img;
}

TEST(ZabplotPicture, ExamplePictureIsWhatTheProgramDrawsAndRenders) {
    ts::TempDir dir;
    dir.write_lines("T8100090.DFT", zpt::DFT);
    ASSERT_EQ(zabplot_run(dir.path(), {"T8100090.DFT"}).status, 0);
    const std::string drawn = dir.read("T8100090.svg");
    std::ifstream f(fs::path(SOURCE_DIR) / "examples" / "pictures" / "T8100090.svg", std::ios::binary);
    std::stringstream golden;
    golden << f.rdbuf();
    EXPECT_TRUE(drawn == golden.str()) << "examples/pictures/T8100090.svg is not what zabplot draws from the example "
                                      "station's T8100090.DFT: draw it anew";

    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    const fs::path png = dir.path() / "T8100090.png";
    const std::string cmd = "rsvg-convert -o '" + png.string() + "' '" + (dir.path() / "T8100090.svg").string() +
                            "' 2>'" + (dir.path() / "rsvg.err").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read("rsvg.err");
    EXPECT_EQ(dir.read("rsvg.err"), "");
    Image img = decode_png(dir.read("T8100090.png"));
    auto root = zpt::parse_xml(drawn);
    EXPECT_EQ(img.w, static_cast<int>(root->num("width")));
    EXPECT_EQ(img.h, static_cast<int>(root->num("height")));

    // Each panel's frame holds ink, panel (a) the red of its one marked band.
    auto frames = root->with_class("frame");
    ASSERT_EQ(frames.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const auto* fr = frames[k];
        int x0 = static_cast<int>(fr->num("x")) + 3, y0 = static_cast<int>(fr->num("y")) + 3;
        int x1 = x0 + static_cast<int>(fr->num("width")) - 6, y1 = y0 + static_cast<int>(fr->num("height")) - 6;
        long ink = 0, red = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p = img.at(x, y);
                ++all;
                if (p[0] < 200 || p[1] < 200 || p[2] < 200) ++ink;
                if (p[0] > 150 && p[1] < 90 && p[2] < 90) ++red;
            }
        SCOPED_TRACE(k == 0 ? "panel (a)" : "panel (b)");
        EXPECT_GT(ink, all / 200);
        EXPECT_LT(ink, all / 2);
        if (k == 0) {
            EXPECT_GT(red, 500);  // the marked stem, beyond the dashed line and its label
        }
    }
}

}  // namespace
