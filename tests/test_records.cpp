// The record facility as the programs use it: templates, statements on
// files and on the console, list output, units, text-file rules and stops.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/records/paths.h"
#include "common/records/io.h"
#include "tests/support.h"

namespace {

using rec::Desc;
using rec::Format;

// Runs each test in a fresh working directory with the console captured.
class Records : public ::testing::Test {
protected:
    void TearDown() override { rec::reset(); }
    // Runs `body` as a program's main line and returns its exit status.
    int run(void (*body)()) { return rec::run_program(body); }

    ts::TempDir dir_;
    ts::InDir in_{dir_.path()};
    std::string &out_ = in_.out, &err_ = in_.err;
};

std::string codes(const Format& f) {
    std::string s;
    for (const Desc& d : f.list()) {
        switch (d.code) {
            case Desc::X: s += std::to_string(d.w) + "X"; break;
            case Desc::I: s += std::to_string(d.repeat) + "I" + std::to_string(d.w); break;
            case Desc::F: s += std::to_string(d.repeat) + "F" + std::to_string(d.w) + "." + std::to_string(d.d); break;
            case Desc::G: s += std::to_string(d.repeat) + "G" + std::to_string(d.w) + "." + std::to_string(d.d); break;
            case Desc::A: s += std::to_string(d.repeat) + "A" + std::to_string(d.w); break;
            case Desc::L: s += std::to_string(d.repeat) + "L" + std::to_string(d.w); break;
            case Desc::Lit: s += "'" + d.text + "'"; break;
            case Desc::Slash: s += "/"; break;
            case Desc::Open: s += std::to_string(d.repeat) + "("; break;
            case Desc::Close: s += ")"; break;
        }
        s += " ";
    }
    return s;
}

TEST(Template, ParsesTheNotation) {
    struct Case {
        const char* text;
        const char* list;
        int reversion;
    } cases[] = {
        {"(I8,12(F9.1))", "1I8 12( 1F9.1 ) ", 1},
        {"(I8,6X,2F13.7,4(F13.5))", "1I8 6X 2F13.7 4( 1F13.5 ) ", 3},
        {"('RUN DATE: ',1X,A10)", "'RUN DATE: ' 1X 1A10 ", 0},
        {"(//////)", "/ / / / / / ", 0},
        {"(A8//10X)", "1A8 / / 10X ", 0},
        {"(' ]',/10X)", "' ]' / 10X ", 0},
        {"('IT''S',1X)", "'IT'S' 1X ", 0},
        {"('say \"hi\"')", "'say \"hi\"' ", 0},
        {"( i5 ,\t2x, f6.4 )", "1I5 2X 1F6.4 ", 0},
        {"(2(I2,3(F4.1)),L1,(A3))", "2( 1I2 3( 1F4.1 ) ) 1L1 1( 1A3 ) ", 7},
        {"(G14.8,g11.4)", "1G14.8 1G11.4 ", 0},
    };
    for (const Case& c : cases) {
        Format f(c.text);
        EXPECT_EQ(codes(f), c.list) << c.text;
        EXPECT_EQ(f.reversion(), c.reversion) << c.text;
    }
    for (const char* bad : {"I5", "(I5", "(Q5)", "(F6)", "('open)", "(I5))", "(0(I5))"}) {
        EXPECT_THROW(Format{bad}, rec::TemplateError) << bad;
    }
}

TEST_F(Records, WritesRecordsAsTheItemsDriveTheTemplate) {
    ASSERT_TRUE(rec::open_new(20, "OUT.TXT"));
    static const Format four("(4(I4,1X))");
    rec::write(20, four, 1, 2, 3, 4, 5, 6);
    static const Format slashes("(//////)"), three("(///)");
    rec::write(20, slashes);
    rec::write(20, three);
    static const Format date("('RUN DATE: ',1X,A10)");
    rec::write(20, date, rec::Text<10>("2612211503"));
    static const Format recon("(4(F11.5,2X))");
    const float v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    rec::write(20, recon, std::span<const float>(v));
    static const Format trailing("(I3,' END',2X)");
    rec::write(20, trailing, 7);
    // Groups inside groups, also nested deeper than usual: each level keeps
    // its own count, and a reversion counts the outer group afresh.
    static const Format nested("(2(I1,2(I1)),'|')"), deep("(2(1(1(1(1(1(1(1(1(2(I2)))))))))))");
    rec::write(20, nested, 1, 2, 3, 4, 5, 6);
    rec::write(20, deep, 1, 2, 3, 4, 5, 6);
    rec::close(20);
    std::vector<std::string> r = ts::records(dir_.read("OUT.TXT"));
    std::vector<std::string> want = {
        "   1    2    3    4 ", "   5    6 ", "", "", "", "", "", "", "", "", "", "", "",
        "RUN DATE:  2612211503",
        "    1.00000      2.00000      3.00000      4.00000  ",
        "    5.00000      6.00000      7.00000      8.00000  ",
        "    9.00000     10.00000  ",
        "  7 END  ", "123456|", " 1 2 3 4", " 5 6"};
    EXPECT_EQ(r, want);
}

TEST_F(Records, ConsoleLineControlComesBeforeEachRecord) {
    static const Format f("(A)");
    for (const char* s : {" blank", "0zero", "1page", "+over", "letter", ""}) rec::write(6, f, std::string_view(s));
    rec::flush_all();
    EXPECT_EQ(out_, "\r\nblank\r\n\r\nzero\f\rpage\rover\r\nletter\r\n");
}

TEST_F(Records, ListOutputLayout) {
    rec::list("IVAR=  ", 1);
    rec::list("EXPON=", 0.5f);
    rec::list(7, -5);
    rec::list(0.001953125f, 0.0f, 1000000.0f, 999999.9f, true);
    rec::list("A", "B", 1, "C");
    rec::flush_all();
    std::vector<std::string> r = ts::records(out_);
    ASSERT_EQ(r.size(), 6u);
    const std::string b10(10, ' ');
    EXPECT_EQ(r[1], "IVAR=  " + b10 + "1");
    EXPECT_EQ(r[2], "EXPON=      0.50000000");
    EXPECT_EQ(r[3], b10 + "7 " + std::string(9, ' ') + "-5");
    EXPECT_EQ(r[4], "  1.95312500E-03   0.00000000E+00   1.00000000E+06  999999.87500000 T");
    EXPECT_EQ(r[5], "AB          1C");
}

TEST_F(Records, ListOutputSplitsBeyondTheRecordLength) {
    std::vector<std::int32_t> many(100, 1);
    rec::list(std::span<const std::int32_t>(many));
    rec::flush_all();
    std::vector<std::string> r = ts::records(out_);
    // 85 integers take 1020 columns, the 86th would end beyond 1024; the
    // console shows each record without its leading blank.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].size(), 85u * 12 - 1);
    EXPECT_EQ(r[2].size(), 15u * 12 - 1);
}

TEST_F(Records, ReadsFieldsAtAbsoluteColumnsWithReversion) {
    dir_.write("IN.DAT", "  1951      10      20      30\r\n     1     2\r\nxx\r\n");
    rec::open_old(30, "IN.DAT");
    static const Format f("(I6,2(2X,I6))");
    std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    // Five items: the last two come from the next record through the group.
    rec::read(30, f, a, b, c, d, e);
    EXPECT_EQ(a, 1951);
    EXPECT_EQ(b, 10);
    EXPECT_EQ(c, 20);
    EXPECT_EQ(d, 1);  // columns 3-8 of "     1     2" hold "   1  ": blanks are ignored
    EXPECT_EQ(e, 2);
    static const Format t("(A3)");
    rec::Text<5> s;
    rec::read(30, t, s);
    EXPECT_EQ(s.view(), "xx   ");
    EXPECT_EQ(rec::read_end(30, t, s), rec::Outcome::end);
}

TEST_F(Records, TextFileRules) {
    // A lone CR or LF is an ordinary character; Ctrl-Z at a record start ends the file.
    dir_.write("A.TXT", "a\rb\nc\r\nsecond\r\n\x1a" "after\r\n");
    rec::open_old(31, "A.TXT");
    static const Format f("(A10)");
    rec::Text<10> t;
    rec::read(31, f, t);
    EXPECT_EQ(t.view(), std::string("a\rb\nc     "));
    rec::read(31, f, t);
    EXPECT_EQ(t.trimmed(), "second");
    EXPECT_EQ(rec::read_end(31, f, t), rec::Outcome::end);
    // Rewind starts again at the first record.
    rec::rewind(31);
    rec::read(31, f, t);
    EXPECT_EQ(t.view().substr(0, 1), "a");
    // The last line without CR LF is an error outcome.
    dir_.write("B.TXT", "one\r\ntwo");
    rec::open_old(32, "B.TXT");
    rec::read(32, f, t);
    EXPECT_EQ(rec::read_end_err(32, f, t), rec::Outcome::error);
    // More than 1024 characters in a record.
    dir_.write("C.TXT", std::string(1025, 'x') + "\r\nok\r\n");
    rec::open_old(33, "C.TXT");
    EXPECT_EQ(rec::read_end_err(33, f, t), rec::Outcome::error);
    rec::read(33, f, t);
    EXPECT_EQ(t.trimmed(), "ok");
    // Exactly 1024 is a record.
    dir_.write("D.TXT", std::string(1024, 'y') + "\r\n");
    rec::open_old(34, "D.TXT");
    rec::read(34, f, t);
    EXPECT_EQ(t.trimmed(), "yyyyyyyyyy");
}

TEST_F(Records, WritingTooLongARecordIsAnError) {
    static const Format f("(A1000,A30)");
    int status = run([] {
        rec::open_new(40, "LONG.TXT");
        rec::write(40, f, std::string(1000, 'a'), "b");
    });
    EXPECT_EQ(status, 2);
    EXPECT_NE(err_.find("RUN-TIME ERROR 203"), std::string::npos) << err_;
    EXPECT_FALSE(dir_.exists("LONG.TXT"));
}

TEST_F(Records, NewFilesAppearWithTheirFirstRecordAndNeverReplaceOne) {
    ASSERT_TRUE(rec::open_new(41, "NEW.TXT"));
    EXPECT_FALSE(dir_.exists("NEW.TXT"));
    rec::close(41);
    EXPECT_FALSE(dir_.exists("NEW.TXT"));  // nothing written, nothing created
    dir_.write("Old.Txt", "keep\r\n");
    EXPECT_FALSE(rec::open_new(42, "OLD.TXT"));  // exists in another letter case
    EXPECT_FALSE(rec::open_new(42, "c:\\old.txt"));
    EXPECT_FALSE(rec::open_new(42, "NODIR\\X.TXT"));
    EXPECT_EQ(dir_.read("Old.Txt"), "keep\r\n");
    ASSERT_TRUE(rec::open_new(43, "c:\\NEW.TXT   "));
    static const Format f("(A4)");
    rec::write(43, f, "line");
    rec::close(43);
    EXPECT_EQ(dir_.read("NEW.TXT"), "line\r\n");
}

TEST_F(Records, ExistingFilesAreFoundWhateverTheLetterCase) {
    dir_.write("VOLP/Zab4.nl", "exact\r\n");
    dir_.write("volp/ZAB4.NL", "other\r\n");
    static const Format f("(A5)");
    rec::Text<5> t;
    rec::open_old(11, "c:\\VOLP\\ZAB4.NL");  // VOLP exact, then ZAB4.NL in any case
    rec::read(11, f, t);
    EXPECT_EQ(t.view(), "exact");
    rec::open_old(11, "volp/ZAB4.NL");  // an exact match wins
    rec::read(11, f, t);
    EXPECT_EQ(t.view(), "other");
}

TEST(Paths, DosNamesMapOntoTheWorkingDirectory) {
    EXPECT_EQ(zab::map_dos_name("c:\\VOLP\\ZAB4.NL"), "VOLP/ZAB4.NL");
    EXPECT_EQ(zab::map_dos_name("C:VOLP/ZAB.NL"), "VOLP/ZAB.NL");
    EXPECT_EQ(zab::map_dos_name("\\DATA\\\\NF1.DAT   "), "DATA/NF1.DAT");
    EXPECT_EQ(zab::map_dos_name("T12345.DFT  "), "T12345.DFT");
    EXPECT_EQ(zab::map_dos_name("            "), "");
}

TEST_F(Records, StopsAndReports) {
    EXPECT_EQ(run([] { rec::stop_code(0); }), 2);
    EXPECT_EQ(err_, "\r\nExecution terminated : 0\r\n");
    err_.clear();
    EXPECT_EQ(run([] { rec::stop_text("END ZAB4 PROGRAM", 0); }), 0);
    EXPECT_EQ(err_, "\r\nExecution terminated : END ZAB4 PROGRAM\r\n");
    err_.clear();
    EXPECT_EQ(run([] { rec::open_old(10, "NOWHERE.HDR"); }), 2);
    EXPECT_NE(err_.find(" ***** RUN-TIME ERROR 101 (MAIN): file 'NOWHERE.HDR' not found"), std::string::npos) << err_;
}

TEST_F(Records, FieldErrorsNameFileRecordColumnsAndTemplate) {
    struct Case {
        const char* bytes;
        const char* want;
    } cases[] = {
        {"LABEL  1x3\r\n", " ***** RUN-TIME ERROR 301 (RDTEST): invalid character 'x' in an I5 field, columns 8-12 "
                           "('1x3  '), record 1 of file CTL.NL, template (7X,I5)"},
        {"LABEL  12 +4\r\n", " ***** RUN-TIME ERROR 301 (RDTEST): invalid character '+' in an I5 field"},
        {"", " ***** RUN-TIME ERROR 201 (RDTEST): end of file CTL.NL reached after record 0"},
        {"LABEL     1", " ***** RUN-TIME ERROR 202 (RDTEST): record 1 of file CTL.NL is the last line and has no "
                        "CR LF line end"},
        {"LABEL     1\nNEXT\n", "the file has Unix line ends (LF alone) and must have CR LF line ends"},
    };
    for (const Case& c : cases) {
        err_.clear();
        dir_.write("CTL.NL", c.bytes);
        int status = run([] {
            rec::Routine r("RDTEST");
            static const Format f("(7X,I5)");
            std::int32_t v;
            rec::open_old(11, "CTL.NL");
            rec::read(11, f, v);
        });
        EXPECT_EQ(status, 2) << c.want;
        EXPECT_NE(err_.find(c.want), std::string::npos) << err_;
    }
}

TEST_F(Records, ConsoleInputLines) {
    rec::feed_console("y\r\nNEWNAME\nlast");
    static const Format a3("(A3)"), a8("(A8)");
    rec::Text<3> ans;
    rec::Text<8> name;
    rec::read(5, a3, ans);
    EXPECT_EQ(ans.view(), "y  ");
    rec::read(5, a8, name);
    EXPECT_EQ(name.view(), "NEWNAME ");
    rec::read(5, a8, name);
    EXPECT_EQ(name.view(), "last    ");
    int status = run([] {
        static const Format f("(A3)");
        rec::Text<3> t;
        rec::read(5, f, t);
    });
    EXPECT_EQ(status, 2);
    EXPECT_NE(err_.find("RUN-TIME ERROR 201"), std::string::npos) << err_;
}

// Records composed into memory on worker threads and delivered in order give
// the same bytes as the same statements written to the units at once.
TEST_F(Records, MemorySinksAreDeliveredInOrder) {
    static const Format row("(I8,6X,2F13.7,4(F13.5))");
    auto statements = [](rec::Sink& sink, int first, int last) {
        for (int i = first; i < last; ++i) {
            rec::list(sink, "BAND", i, 0.25f * static_cast<float>(i));
            rec::write(sink, 20, row, i, 0.05f, 20.0f, 0.1f, 0.2f, -0.3f, 1.5f);
        }
    };
    ASSERT_TRUE(rec::open_new(20, "DIRECT.TXT"));
    statements(rec::units(), 0, 40);
    rec::close(20);
    rec::flush_all();
    const std::string direct_console = out_;
    out_.clear();

    rec::MemorySink parts[4];
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&parts, &statements, t] { statements(parts[t], 10 * t, 10 * t + 10); });
    for (auto& w : workers) w.join();
    ASSERT_TRUE(rec::open_new(20, "LATER.TXT"));
    for (auto& p : parts) rec::deliver(p);
    rec::close(20);
    rec::flush_all();
    EXPECT_EQ(out_, direct_console);
    EXPECT_EQ(dir_.read("LATER.TXT"), dir_.read("DIRECT.TXT"));
}

// A fault composed into memory ends its statement there and is raised at
// its place when delivered: the records before it arrive, none after it.
TEST_F(Records, FaultInMemoryIsRaisedInItsPlace) {
    static const Format wide("(A1000,A30)"), fine("(A4)"), two("(A4/A)"), wrong("(I4)");
    struct Case {
        void (*compose)(rec::Sink&);
        const char* console;
        const char* report;
    } cases[] = {
        {[](rec::Sink& s) { rec::write(s, 6, wide, std::string(1000, 'a'), "b"); }, "",
         "RUN-TIME ERROR 203 (MAIN): a record of more than 1024 characters written to the console, template "
         "(A1000,A30)"},
        {[](rec::Sink& s) { rec::write(s, 6, two, "one ", std::string(1030, 'b')); }, "\r\none ",
         "RUN-TIME ERROR 203"},
        {[](rec::Sink& s) { rec::write(s, 6, wrong, "text"); }, "",
         "RUN-TIME ERROR 901 (MAIN): template (I4): descriptor I cannot transfer a character item"},
    };
    for (const Case& c : cases) {
        rec::MemorySink m;
        rec::write(m, 6, fine, "pre ");
        c.compose(m);
        rec::write(m, 6, fine, "post");
        out_.clear();
        err_.clear();
        static rec::MemorySink* delivering;
        delivering = &m;
        EXPECT_EQ(run([] { rec::deliver(*delivering); }), 2);
        EXPECT_EQ(out_, std::string("\r\npre ") + c.console);
        EXPECT_NE(err_.find(c.report), std::string::npos) << err_;
    }
}

// A write that the file system refuses (here: the file size limit) ends the
// run with a report; what was written before stays.
TEST(RecordsFault, FailedWriteIsReported) {
    ts::TempDir dir;
    ts::RunOptions limited;
    limited.file_size_limit = 200000;
    const ts::RunResult r = ts::run_child(
        [] {
            return rec::run_program([] {
                static const Format f("(A20)");
                rec::open_new(20, "DONE.TXT");
                rec::write(20, f, "complete");
                rec::close(20);
                rec::open_new(21, "BIG.TXT");
                for (int i = 0; i < 100000; ++i) rec::write(21, f, "01234567890123456789");
                rec::stop_text("END", 0);
            });
        },
        dir.path(), {}, limited);
    const std::string& err = r.err;
    ASSERT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(err.find("RUN-TIME ERROR 401"), std::string::npos) << err;
    EXPECT_NE(err.find("BIG.TXT"), std::string::npos) << err;
    EXPECT_EQ(err.find("Execution terminated : END"), std::string::npos) << err;
    EXPECT_EQ(dir.read("DONE.TXT"), "            complete\r\n");
}

}  // namespace

namespace {

// A file held in memory is a unit of its own: every record, fault and end of
// file reads as it does on the unit the file is connected to, with the same
// report naming the same file and record.
TEST_F(Records, HeldBytesReadAsTheirFile) {
    const std::string cases[] = {
        "one\r\n\r\nthree\r\n",
        "",
        "one\ntwo\n",                                   // LF line ends
        "o\rne\r\n",                                    // a lone CR
        "o\nne\r\n",                                    // a lone LF
        "one\r\n\x1a" "after\r\n",                      // a Ctrl-Z ending the file
        "o\x1ane\r\n",                                  // a Ctrl-Z inside a record
        "one\r\ntwo",                                   // no last line end
        std::string(rec::kMaxRecord, 'x') + "\r\n",      // a record of the limit
        std::string(rec::kMaxRecord + 1, 'x') + "\r\nnext\r\n",  // one over it, then another
        "  12\r\n  1x\r\n",                             // a field that is no number
    };
    static const Format fmt("(I4,A6)");
    // Every record of the source read under `fmt` (then as whole texts), its
    // fields and the stop that ends the reading, as text.
    static rec::Source* src = nullptr;
    static std::string seen;
    auto read_all = [this](rec::Source from) {
        src = &from;
        seen.clear();
        err_.clear();
        const int status = run([] {
            for (;;) {
                std::int32_t i = 0;
                rec::Text<6> t;
                if (rec::read_end(*src, fmt, i, t) == rec::Outcome::end) break;
                seen += std::to_string(i) + "|" + std::string(t.view()) + "\n";
            }
            rec::rewind(*src);
            std::string text;
            for (rec::Outcome o; (o = rec::read_record(*src, text)) != rec::Outcome::end;)
                seen += (o == rec::Outcome::done ? "record " + text : std::string("refused")) + "\n";
        });
        return std::to_string(status) + "\n" + seen + err_;
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 40));
        dir_.write("held.txt", bytes);
        rec::FileBytes file;
        ASSERT_TRUE(rec::hold_file("HELD.TXT", file));  // found in any letter case
        EXPECT_EQ(file.bytes, bytes);
        rec::Input held(file);
        const std::string from_memory = read_all(held);
        rec::open_old(41, "HELD.TXT");
        EXPECT_EQ(from_memory, read_all(41));
        rec::reset();
    }
}

// A file is held only when it is a regular file within the size given; the
// unit then tells whether it holds the same file as it stands.
TEST_F(Records, FilesHeldAheadOfTheUnits) {
    rec::FileBytes h;
    dir_.write("big.txt", "0123456789\r\n");
    EXPECT_FALSE(rec::hold_file("BIG.TXT", h, 11));
    EXPECT_FALSE(rec::hold_file("MISSING.TXT", h));
    std::filesystem::create_directory(dir_.path() / "sub");
    EXPECT_FALSE(rec::hold_file("SUB", h));
    // A FIFO is not opened at all: nothing waits for a writer.
    ASSERT_EQ(mkfifo((dir_.path() / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(rec::hold_file("PIPE", h));

    ASSERT_TRUE(rec::hold_file("BIG.TXT", h));
    EXPECT_EQ(h.shown, "BIG.TXT (big.txt)");
    rec::open_old(41, "BIG.TXT");
    EXPECT_EQ(rec::unit_file_name(41), h.shown);
    EXPECT_TRUE(rec::unit_is_file(41, h.stamp));
    EXPECT_FALSE(rec::unit_is_file(42, h.stamp));
    // A change of mode leaves the bytes and the modification time alone,
    // but not the change time.
    std::filesystem::permissions(dir_.path() / "big.txt", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(rec::unit_is_file(41, h.stamp));
    ASSERT_TRUE(rec::hold_file("BIG.TXT", h));
    EXPECT_TRUE(rec::unit_is_file(41, h.stamp));
    dir_.write("big.txt", "0123456789\r\nmore\r\n");  // the same file, grown
    EXPECT_FALSE(rec::unit_is_file(41, h.stamp));
}

}  // namespace
