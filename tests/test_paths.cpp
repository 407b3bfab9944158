// DOS names on the drive: how a name maps onto the working directory, and
// that no name leads out of it while a link placed under it is followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/records/paths.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

TEST(Paths, DotDotStaysOnTheDrive) {
    struct Case {
        const char* name;
        const char* mapped;
    } cases[] = {
        {"c:\\..\\X", "X"},
        {"c:/../../ab", "ab"},
        {"..\\..\\..\\etc\\passwd", "etc/passwd"},
        {"\\..\\DATA\\..\\..\\NF1.DAT", "NF1.DAT"},
        {"DATA\\OLD\\..\\NF1.DAT  ", "DATA/NF1.DAT"},
        {".\\DATA\\.\\NF1.DAT", "DATA/NF1.DAT"},
        {"A\\B\\..\\..\\C\\..\\D", "D"},
        {"c:\\DATA\\..", ""},
        {"..", ""},
        {"...", "..."},  // not a parent: an ordinary name
        {"..X\\Y..", "..X/Y.."},
    };
    for (const Case& c : cases) EXPECT_EQ(zab::map_dos_name(c.name), c.mapped) << c.name;
}

// The working directory holds LINK, a link to a directory elsewhere; beside
// that directory lies a file that ".." through the link would reach.
TEST(Paths, LinksUnderTheDriveAreFollowedButDotDotIsTheDrives) {
    ts::TempDir outer;
    outer.write("ELSEWHERE/IN.DAT", "x\r\n");
    outer.write("OUT.DAT", "x\r\n");
    outer.write("work/HERE.DAT", "x\r\n");
    fs::create_directory_symlink(outer.path() / "ELSEWHERE", outer.path() / "work/LINK");
    const fs::path old = fs::current_path();
    fs::current_path(outer.path() / "work");

    auto existing = [](const char* name) { return zab::resolve_existing(zab::map_dos_name(name)); };
    EXPECT_EQ(existing("c:\\link\\in.dat"), std::optional<std::string>("LINK/IN.DAT"));
    EXPECT_EQ(existing("LINK\\..\\HERE.DAT"), std::optional<std::string>("HERE.DAT"));
    EXPECT_EQ(existing("LINK\\..\\..\\OUT.DAT"), std::nullopt);
    EXPECT_EQ(existing("..\\OUT.DAT"), std::nullopt);
    EXPECT_EQ(zab::resolve_new(zab::map_dos_name("..\\..\\NEW.DFT")), std::optional<std::string>("NEW.DFT"));
    EXPECT_EQ(zab::resolve_new(zab::map_dos_name("LINK\\NEW.DFT")), std::optional<std::string>("LINK/NEW.DFT"));

    fs::current_path(old);
}

// Files are found in any letter case whoever made them and whenever: in a
// directory that has just changed, that this process then creates files in
// one after another (as a run makes its output files), and after another
// process has changed it again.
TEST(Paths, NamesInAnyCaseWhileTheDirectoryChanges) {
    ts::TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    auto existing = [](const char* name) { return zab::resolve_existing(zab::map_dos_name(name)); };
    auto put = [](const std::string& path) { std::ofstream(path, std::ios::binary) << "x\r\n"; };
    auto create = [&put](const std::string& name) {
        const auto path = zab::resolve_new(zab::map_dos_name(name));
        ASSERT_TRUE(path.has_value()) << name;
        put(*path);
        zab::note_created(*path);
    };
    put("before.dat");  // by another hand, a moment ago
    for (int k = 0; k < 20; ++k) {
        create("OUT" + std::to_string(k) + ".DFT");
        EXPECT_EQ(existing("BEFORE.DAT"), std::optional<std::string>("before.dat"));
        EXPECT_EQ(existing("out0.dft"), std::optional<std::string>("OUT0.DFT"));
        EXPECT_EQ(zab::resolve_new(zab::map_dos_name("out" + std::to_string(k) + ".dft")), std::nullopt);
    }
    usleep(60000);
    put("after.dat");  // by another hand, later
    EXPECT_EQ(existing("AFTER.DAT"), std::optional<std::string>("after.dat"));
    EXPECT_EQ(zab::resolve_new(zab::map_dos_name("After.Dat")), std::nullopt);
    fs::current_path(old);
}

}  // namespace
