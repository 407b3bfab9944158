// The programs' command line: --help and --version answer and stop, any other
// argument is refused with the usage; in all three cases nothing is read or
// written, even when the working directory holds a complete run.
#include <gtest/gtest.h>

#include <algorithm>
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
        // A complete example run is ready in the directory: none of it may be
        // read, run or touched.
        ts::TempDir dir;
        for (const char* f : {"VOLP/ZAB4.NL", "VOLP/ZAB.NL", "STATIONS.HDR", "ELNINO.DAT", "ELNINO.HDR"})
            dir.copy_example(f, f);
        const auto before = listing(dir.path());
        const auto r = ts::run(p.binary, c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        if (c.out_starts.empty())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts);
        if (c.err_has.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_EQ(listing(dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Shell,
                         ::testing::Values(Program{"zab4", ZAB4_BIN}, Program{"zab2", ZAB2_BIN}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
