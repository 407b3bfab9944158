// The file layouts shared by the programs: the columns a parsed template
// gives, and files written with the writers' templates read back whole by
// the shared readers, with and without a text unit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/dft_layout.h"
#include "common/dft_read.h"
#include "common/records/io.h"
#include "tests/support.h"

namespace {

namespace layout = zab::layout;

// Records count from 0 and columns from 1. Field 10 of DFT_TITLE, for example, is in the title's
// second record, three columns wide from column 47.
TEST(Layout, FieldsGiveRecordAndColumns) {
    struct Case {
        const rec::Format* f;
        std::size_t k;
        int record, col, w;
    } cases[] = {
        {&layout::DFT_BAND, 0, 0, 1, 8},       {&layout::DFT_BAND, 2, 0, 28, 13},
        {&layout::DFT_BAND, 6, 0, 80, 13},     {&layout::READ_FIDUCIAL, 1, 1, 55, 5},
        {&layout::DFT_TITLE, 0, 0, 11, 7},     {&layout::DFT_TITLE, 10, 1, 47, 3},
        {&layout::DFT_TITLE, 12, 1, 67, 3},    {&layout::DFT_MEAN, 3, 3, 22, 4},
        {&layout::TABLE_ROW, 3, 0, 40, 11},    {&layout::READ_OLD_STATION, 4, 2, 79, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f->text() + " field " + std::to_string(c.k));
        const auto fs = layout::fields(*c.f);
        // Fatal, because the lines below index fs with c.k and a template with too few fields
        // would be read past its end.
        ASSERT_LT(c.k, fs.size());
        EXPECT_EQ(fs[c.k].record, c.record);
        EXPECT_EQ(fs[c.k].col, c.col);
        EXPECT_EQ(fs[c.k].w, c.w);
    }
    // A template may pass over records without taking a value from them: READ_TITLES has no field
    // at all yet moves on four records, so the record count cannot be derived from the fields.
    EXPECT_EQ(layout::fields(layout::READ_TITLES).size(), 0u);
    EXPECT_EQ(layout::records(layout::READ_TITLES), 4);
    EXPECT_EQ(layout::records(layout::DFT_MEAN), 5);
    EXPECT_EQ(layout::records(layout::ZAB_TABLE), 5);
}

// Writes a file with `write` into a fresh directory, then reads it with
// `read` on one unit (txt < 0) or two.
void round_trip(const std::function<void(int)>& write, const std::function<void(int, int)>& read) {
    // The directory is declared before InDir, so it is destroyed after it. The file is then named
    // relative to that directory.
    ts::TempDir dir;
    ts::InDir in(dir.path());
    try {
        ASSERT_TRUE(rec::open_new(20, "F.TXT"));
        write(20);
        rec::close(20);
        // The same file is read twice, opened anew for each pass so that both units start at
        // record 1. The first pass hands the reader -1 in place of a text unit, the second hands
        // it unit 22 on the same file.
        for (bool text : {false, true}) {
            rec::open_old(21, "F.TXT");
            if (text) rec::open_old(22, "F.TXT");
            read(21, text ? 22 : -1);
            rec::close(21);
            if (text) rec::close(22);
        }
    } catch (const rec::Stop& s) {
        // A Stop thrown by the writer or by a reader becomes a test failure with its message. It
        // also skips the remaining close calls, which is why the reset below stands outside the
        // try block.
        ADD_FAILURE() << s.line;
    }
    rec::reset();
}

// Every value a reading gives, the fills and texts included, as one text.
std::string shown(const zab::Dft& S) {
    std::string t;
    // The fill character is added only when it is set, so a field of asterisks differs from a
    // field that held a number. Comparing as text also lets a value that is not a number equal
    // itself, which == on floats would not.
    auto num = [&](const zab::Num& n) { t += std::to_string(n.v) + (n.fill ? std::string(1, n.fill) : "") + ' '; };
    // IDNUM_fill is appended even when it is 0. The string then holds a NUL character, which
    // std::string compares like any other.
    t += std::to_string(S.old_layout) + ' ' + std::to_string(S.IDNUM) + S.IDNUM_fill + '|' + std::string(S.IDNAME.view());
    num(S.ALAT), num(S.ALON), num(S.ELEV);
    // The texts have different widths, so their views give the loop one common type. The bar after
    // each keeps neighbours apart: AB then C does not look like A then BC.
    for (std::string_view v : {S.RUNDATE.view(), S.MONLAB.view(), S.VARNAM.view(), S.VTIME.view(), S.VUNITS.view(),
                               S.FILDAT.view()})
        t += std::string(v) + '|';
    t += std::to_string(S.NFIRST) + ' ' + std::to_string(S.NLAST) + ' ';
    num(S.NGOOD), num(S.NMISS);
    t += std::to_string(S.TREF) + ' ' + std::to_string(S.NFREQ) + ' ' + std::to_string(S.AVG) + ' ' +
         std::to_string(S.SD) + '\n';
    for (const zab::DftBand& b : S.bands) {
        t += std::to_string(b.J) + ' ';
        num(b.FREQ), num(b.PER), num(b.RSQ), num(b.AMP), num(b.PHA), num(b.FRATIO);
        t += '\n';
    }
    // Written before the rows, so that a table without rows differs from no table.
    t += std::to_string(S.has_table) + '\n';
    for (const zab::TableRow& r : S.rows) num(r.T), num(r.ZAB), num(r.INTEG), num(r.DERIV), t += '\n';
    return t;
}

// The example spectral file of the test below: an eight-digit station number
// (asterisks in the station line, whole in record 1), a count of present
// values of four digits, an infinite F-ratio.
void write_spectral(int u) {
    // The number field of DFT_TITLE is seven columns wide, one too few for these eight digits.
    const std::int32_t IDNUM = 12345678, NFREQ = 3;
    const rec::Text<8> VTIME("YEARS"), VUNITS("DEG C");
    const float FREQ[NFREQ] = {0.1f, 0.05f, 0.25f}, AMP[NFREQ] = {1.23456f, 0.5f, 0.25f};
    const float inf = std::numeric_limits<float>::infinity();
    const rec::Text<18> IDNAME(" NORTH FIELD");
    // The order of the writes fixes the record numbers that the patches in the next test use: 1
    // station header, 2 run date, 3-4 title, 5 counts, 6 fiducial point, 7 source, 8-12 mean and
    // headings, 13-15 the three bands. Adding or moving a record here shifts those patches onto
    // other fields.
    rec::write(u, layout::STATION_HEADER, IDNUM, std::int32_t{1951}, std::int32_t{1990}, 45.5f, -93.2f, 256.0f, IDNAME);
    rec::write(u, layout::RUN_DATE, rec::Text<10>("9512211503"));
    // The count 1038 is field 10 of the title, which has three columns, so it turns into asterisks
    // there. The counts record that follows holds it whole.
    rec::write(u, layout::DFT_TITLE, IDNUM, IDNAME, 45.5f, -93.2f, 256.0f, rec::Text<7>("JAN"), rec::Text<4>("TEMP"),
               VTIME, std::int32_t{1951}, std::int32_t{1990}, std::int32_t{1038}, VTIME, std::int32_t{2}, VTIME);
    rec::write(u, layout::DFT_COUNTS, std::int32_t{1951}, std::int32_t{1990}, std::int32_t{1038}, std::int32_t{1951});
    rec::write(u, layout::DFT_FIDUCIAL, 1951.0f, NFREQ);
    rec::write(u, layout::DFT_SOURCE, VTIME, rec::Text<12>("NF214567.DAT"));
    rec::write(u, layout::DFT_MEAN, -12.5f, 2.25f, VUNITS, VTIME, VTIME, VUNITS);
    for (std::int32_t j = 0; j < NFREQ; ++j)
        rec::write(u, layout::DFT_BAND, j + 1, FREQ[j], 1.0f / FREQ[j], 0.5f, AMP[j], -0.25f, j == 1 ? inf : 3.0f);
    rec::write(u, layout::DFT_TABLE, VTIME, VUNITS);
    rec::write(u, layout::TABLE_ROW, 1951.0f, -11.0f, 0.5f, -0.25f);
    rec::write(u, layout::TABLE_ROW, 1952.0f, 12.0f, 0.5f, -0.25f);
}

// A file held in memory and read on any thread gives every value, fill and
// label that reading it with a text unit gives; a file that the units would
// report on is not read that way at all.
TEST(Layout, HeldRecordsReadAsTheTextUnitReads) {
    ts::TempDir dir;
    ts::InDir in(dir.path());
    ASSERT_TRUE(rec::open_new(20, "F.TXT"));
    write_spectral(20);
    rec::close(20);
    const std::string text = dir.read("F.TXT");
    // Overwrites as many characters as the field has, from a record and column that both count
    // from 1, so the columns after it stay in place. Thirteen asterisks at record 14, column 54
    // cover columns 54-66, the amplitude of the second band.
    auto patched = [&](int record, int col, const std::string& field) {
        std::vector<std::string> r = ts::records(text);
        r.at(record - 1).replace(col - 1, field.size(), field);
        std::string t;
        for (const std::string& x : r) t += x + "\r\n";
        return t;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool held;  // read away from the units
    };
    // The name is changed in record 3 but not in record 1, so the two disagree and both ways of
    // reading must settle on the same one. A bad period is accepted with its fill, while a bad
    // frequency or a band count of 0 must make read_held_dft return false.
    const std::vector<Case> cases = {
        {"as written", text, true},
        {"an amplitude of asterisks", patched(14, 54, "*************"), true},
        {"a period not a number", patched(13, 28, "            ?"), true},
        {"a name in the station line", patched(3, 18, "SOUTH"), true},
        {"a letter in a frequency", patched(13, 20, "x"), false},
        {"a band count of none", patched(6, 55, "    0"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("G.TXT", c.bytes);
        rec::FileBytes h;
        ASSERT_TRUE(rec::hold_file("G.TXT", h));
        zab::Dft held;
        EXPECT_EQ(zab::read_held_dft(h, held), c.held);
        // A refused file is not read through the units, since there is no held result to compare.
        if (!c.held) continue;
        zab::Dft units;
        try {
            rec::open_old(21, "G.TXT");
            rec::open_old(22, "G.TXT");
            EXPECT_EQ(zab::read_dft(21, 22, units), zab::BandCount::ok);
        } catch (const rec::Stop& s) {
            ADD_FAILURE() << s.line;
        }
        // Units 21 and 22 are not closed one by one. The reset has to come before the next case,
        // which rewrites G.TXT and opens both again.
        rec::reset();
        EXPECT_EQ(shown(held), shown(units));
    }
}

TEST(Layout, ASpectralFileReadsBackAsWritten) {
    // An eight-digit station number: asterisks in the station line, whole
    // in record 1; a count of present values of four digits; an infinite
    // F-ratio.
    const std::int32_t IDNUM = 12345678, NFREQ = 3;
    const rec::Text<18> IDNAME(" NORTH FIELD");
    const float ALAT = 45.5f, ALON = -93.2f, ELEV = 256.0f, TREF = 1951.0f, AVG = -12.5f, SD = 2.25f;
    const rec::Text<8> VTIME("YEARS"), VUNITS("DEG C");
    // The values have no more decimals than their fields write, so the checks can ask for exact
    // equality: 1.23456 goes out with five decimals and reads back as the same float.
    const float FREQ[NFREQ] = {0.1f, 0.05f, 0.25f}, AMP[NFREQ] = {1.23456f, 0.5f, 0.25f};
    const float inf = std::numeric_limits<float>::infinity();
    auto write = [&](int u) {
        rec::write(u, layout::STATION_HEADER, IDNUM, std::int32_t{1951}, std::int32_t{1990}, ALAT, ALON, ELEV, IDNAME);
        rec::write(u, layout::RUN_DATE, rec::Text<10>("9512211503"));
        rec::write(u, layout::DFT_TITLE, IDNUM, IDNAME, ALAT, ALON, ELEV, rec::Text<7>("JAN"), rec::Text<4>("TEMP"),
                   VTIME, std::int32_t{1951}, std::int32_t{1990}, std::int32_t{1038}, VTIME, std::int32_t{2}, VTIME);
        rec::write(u, layout::DFT_COUNTS, std::int32_t{1951}, std::int32_t{1990}, std::int32_t{1038}, std::int32_t{1951});
        rec::write(u, layout::DFT_FIDUCIAL, TREF, NFREQ);
        rec::write(u, layout::DFT_SOURCE, VTIME, rec::Text<12>("NF214567.DAT"));
        rec::write(u, layout::DFT_MEAN, AVG, SD, VUNITS, VTIME, VTIME, VUNITS);
        // Bands are numbered from 1, so the infinite F-ratio at j = 1 belongs to band 2, which is
        // bands[1] when read back.
        for (std::int32_t j = 0; j < NFREQ; ++j)
            rec::write(u, layout::DFT_BAND, j + 1, FREQ[j], 1.0f / FREQ[j], 0.5f, AMP[j], -0.25f, j == 1 ? inf : 3.0f);
        rec::write(u, layout::DFT_TABLE, VTIME, VUNITS);
        rec::write(u, layout::TABLE_ROW, 1951.0f, -11.0f, 0.5f, -0.25f);
        rec::write(u, layout::TABLE_ROW, 1952.0f, 12.0f, 0.5f, -0.25f);
    };
    round_trip(write, [&](int num, int txt) {
        SCOPED_TRACE(txt < 0 ? "one unit" : "with a text unit");
        zab::Dft S;
        EXPECT_EQ(zab::read_dft(num, txt, S), zab::BandCount::ok);
        EXPECT_FALSE(S.old_layout);
        EXPECT_EQ(S.IDNUM, IDNUM);
        // No fill here shows that the number came from record 1 and not from the asterisks of the
        // title.
        EXPECT_EQ(S.IDNUM_fill, 0);
        EXPECT_EQ(S.IDNAME, IDNAME);
        EXPECT_EQ(S.ALAT.v, ALAT);
        EXPECT_EQ(S.ALON.v, ALON);
        EXPECT_EQ(S.ELEV.v, ELEV);
        EXPECT_EQ(S.NFIRST, 1951);
        EXPECT_EQ(S.NLAST, 1990);
        EXPECT_EQ(S.TREF, TREF);
        EXPECT_EQ(S.NFREQ, NFREQ);
        EXPECT_EQ(S.AVG, AVG);
        EXPECT_EQ(S.SD, SD);
        // Fatal, because the loop below indexes three bands.
        ASSERT_EQ(S.bands.size(), 3u);
        for (std::int32_t j = 0; j < NFREQ; ++j) {
            EXPECT_EQ(S.bands[j].J, j + 1);
            EXPECT_EQ(S.bands[j].FREQ.v, FREQ[j]);
            EXPECT_EQ(S.bands[j].AMP.v, AMP[j]);
            EXPECT_EQ(S.bands[j].PHA.v, -0.25f);
        }
        // The checks above hold with one unit. Those below concern texts, counts, band columns and
        // the table, and are made only in the pass that has a text unit.
        if (txt < 0) return;
        EXPECT_EQ(S.RUNDATE.view(), "9512211503");
        // Written from a text of seven characters and read back as five, so the view keeps two
        // trailing blanks.
        EXPECT_EQ(S.MONLAB.view(), "JAN  ");
        EXPECT_EQ(S.VARNAM.view(), "TEMP");
        EXPECT_EQ(S.VTIME, VTIME);
        EXPECT_EQ(S.VUNITS, VUNITS);
        EXPECT_EQ(S.NGOOD.v, 1038.0f);  // from the counts record: the period line has asterisks
        EXPECT_EQ(S.NMISS.v, 2.0f);
        // The period is written as 1 / 0.1 and reads back as exactly 10.
        EXPECT_EQ(S.bands[0].PER.v, 10.0f);
        // An infinite value leaves plus signs in its field, and the reader keeps that character as
        // the fill.
        EXPECT_EQ(S.bands[1].FRATIO.fill, '+');
        EXPECT_TRUE(S.has_table);
        ASSERT_EQ(S.rows.size(), 2u);
        EXPECT_EQ(S.rows[0].ZAB.v, -11.0f);
        EXPECT_EQ(S.rows[1].T.v, 1952.0f);
        EXPECT_EQ(S.rows[1].DERIV.v, -0.25f);
    });
}

// Unlike the spectral test, this one makes every check in both passes: read_zab must give the
// texts and the table rows without a text unit too.
TEST(Layout, AReconstructionFileReadsBackAsWritten) {
    const rec::Text<8> VTIME("YEARS"), VUNITS("DEG C");
    auto write = [&](int u) {
        rec::write(u, layout::RUN_DATE, rec::Text<10>("9512211503"));
        rec::write(u, layout::ZAB_STATION, std::int32_t{214567}, rec::Text<18>(" NORTH FIELD"), 45.5f, -93.2f, 256.0f);
        rec::write(u, layout::ZAB_FIDUCIAL, 1951.0f, std::int32_t{1200});
        rec::write(u, layout::ZAB_LABEL, VTIME);
        rec::write(u, layout::ZAB_MEAN, -12.5f, 2.25f, VUNITS, std::int32_t{1951}, std::int32_t{1990});
        rec::write(u, layout::ZAB_LABELS, VTIME, VUNITS);
        rec::write(u, layout::ZAB_TABLE, rec::Text<12>("T214567.DFT"), VTIME, VUNITS);
        rec::write(u, layout::TABLE_ROW, 1950.0f, -12.0f, 0.5f, 0.125f);
        rec::write(u, layout::TABLE_ROW, 1955.0f, -13.0f, 0.25f, 0.0f);
    };
    round_trip(write, [&](int num, int txt) {
        SCOPED_TRACE(txt < 0 ? "one unit" : "with a text unit");
        zab::Zab Z;
        zab::read_zab(num, txt, Z);
        EXPECT_EQ(Z.RUNDATE.view(), "9512211503");
        EXPECT_EQ(Z.IDNUM, 214567);
        // Only trailing blanks are trimmed; the leading one belongs to the name as written.
        EXPECT_EQ(Z.IDNAME.trimmed(), " NORTH FIELD");
        EXPECT_EQ(Z.ALON.v, -93.2f);
        EXPECT_EQ(Z.ELEV.v, 256.0f);
        EXPECT_EQ(Z.TREF, 1951.0f);
        EXPECT_EQ(Z.NFREQ, 1200);
        EXPECT_EQ(Z.LABEL, VTIME);
        EXPECT_EQ(Z.AVG, -12.5f);
        EXPECT_EQ(Z.SD, 2.25f);
        EXPECT_EQ(Z.UNITS, VUNITS);
        EXPECT_EQ(Z.NFIRST, 1951);
        EXPECT_EQ(Z.NLAST, 1990);
        EXPECT_EQ(Z.FILDAT.trimmed(), "T214567.DFT");
        // The table heading gives the time unit six characters, hence one trailing blank, whereas
        // LABEL above comes back equal to the full eight-character text.
        EXPECT_EQ(Z.VTIME.view(), "YEARS ");
        EXPECT_EQ(Z.VUNITS, VUNITS);
        ASSERT_EQ(Z.rows.size(), 2u);
        EXPECT_EQ(Z.rows[1].T.v, 1955.0f);
        EXPECT_EQ(Z.rows[1].ZAB.v, -13.0f);
        EXPECT_EQ(Z.rows[0].DERIV.v, 0.125f);
    });
}

}  // namespace
