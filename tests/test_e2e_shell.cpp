// The command lines of the programs and the companion tools: --help and
// --version answer and stop, any other argument is refused with the usage;
// in all three cases nothing is read or written, even when the working
// directory holds a complete run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

// The files below the directory, with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> listing(const fs::path& dir) {
    std::vector<std::pair<std::string, std::uintmax_t>> v;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        v.emplace_back(e.path().string(), e.is_regular_file() ? e.file_size() : 0);
    std::sort(v.begin(), v.end());
    return v;
}

// Runs `binary` with `args` in a directory that holds a complete example
// run and the example CSV files, none of which may be read, run or touched,
// and checks the status, standard output (`out_ok`; empty when no output is
// wanted) and error output (holding `err_has`, or empty).
void expect_answer(const std::string& binary, const std::vector<std::string>& args, int status,
                   const std::function<bool(const std::string&)>& out_ok, const std::string& err_has) {
    ts::TempDir dir;
    for (const char* f : {"VOLP/ZAB4.NL", "VOLP/ZAB.NL", "STATIONS.HDR", "ELNINO.DAT", "ELNINO.HDR"})
        dir.copy_example(f, f);
    for (const char* f : {"elnino.csv", "stations.csv"}) dir.copy_example(std::string("csv/") + f, f);
    const auto before = listing(dir.path());
    const auto r = ts::run(binary, args, dir.path());
    EXPECT_EQ(r.status, status);
    if (out_ok)
        EXPECT_TRUE(out_ok(r.out)) << r.out;
    else
        EXPECT_EQ(r.out, "");
    if (err_has.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_NE(r.err.find(err_has), std::string::npos) << r.err;
    EXPECT_EQ(listing(dir.path()), before);
}

struct Program {
    std::string name, binary;
};

class Shell : public ::testing::TestWithParam<Program> {};

TEST_P(Shell, HelpVersionAndOtherArguments) {
    const Program& p = GetParam();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_starts, err_has;  // empty out_starts: nothing on standard output
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "usage: " + p.name + "\n", ""},
        {{"-h"}, 0, "usage: " + p.name + "\n", ""},
        {{"--version"}, 0, p.name + " 1.", ""},
        {{"--frobnicate"}, 2, "", "takes no arguments ('--frobnicate' given)\nusage: " + p.name},
        {{"extra"}, 2, "", "takes no arguments ('extra' given)"},
        {{"--help", "extra"}, 2, "", "usage: " + p.name},
        {{""}, 2, "", "takes no arguments ('' given)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(p.name + " " + c.args[0]);
        std::function<bool(const std::string&)> out_ok;
        if (!c.out_starts.empty()) out_ok = [&](const std::string& out) { return out.starts_with(c.out_starts); };
        expect_answer(p.binary, c.args, c.status, out_ok, c.err_has);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Shell,
                         ::testing::Values(Program{"zab4", ZAB4_BIN}, Program{"zab2", ZAB2_BIN}),
                         [](const auto& info) { return info.param.name; });

// The companion tools take files and options, so only their own words are
// checked: the help and the version on standard output with status 0, an
// unknown option refused with status 2, every subcommand of zabcsv alike.
TEST(Shell, CompanionTools) {
    struct Case {
        std::string binary;
        std::vector<std::string> args;
        int status;
        std::string out_has, err_has;  // empty out_has: nothing on standard output
    };
    const std::string version = std::string(" 1.");
    const std::vector<Case> cases = {
        {ZABPLOT_BIN, {"--help"}, 0, "Usage: zabplot [--alpha A]", ""},
        {ZABPLOT_BIN, {"-h"}, 0, "Usage: zabplot [--alpha A]", ""},
        {ZABPLOT_BIN, {"--version"}, 0, "zabplot" + version, ""},
        {ZABPLOT_BIN, {"--frobnicate"}, 2, "", "unknown option --frobnicate"},
        {ZABCSV_BIN, {"--help"}, 0, "usage: zabcsv run", ""},
        {ZABCSV_BIN, {"--version"}, 0, "zabcsv" + version, ""},
        {ZABCSV_BIN, {"--frobnicate"}, 2, "", "usage: zabcsv"},
        {ZABCSV_BIN, {}, 2, "", "usage: zabcsv"},
        {ZABCSV_BIN, {"--version", "extra"}, 2, "", "usage: zabcsv"},
    };
    std::vector<Case> all = cases;
    for (const char* sub : {"run", "import", "export"}) {
        all.push_back({ZABCSV_BIN, {sub, "--help"}, 0, std::string("usage: zabcsv ") + sub, ""});
        all.push_back({ZABCSV_BIN, {sub, "--version"}, 0, "zabcsv" + version, ""});
        all.push_back({ZABCSV_BIN, {sub, "--frobnicate", "x.csv"}, 2, "", "unknown option --frobnicate"});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(fs::path(c.binary).filename().string() + " " +
                     (c.args.empty() ? std::string() : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "")));
        std::function<bool(const std::string&)> out_ok;
        if (!c.out_has.empty()) out_ok = [&](const std::string& out) { return out.find(c.out_has) != std::string::npos; };
        expect_answer(c.binary, c.args, c.status, out_ok, c.err_has);
    }
}

}  // namespace
