// DOS-style file names on the host file system. The drive root "c:\" is the
// working directory: a leading drive letter and colon are dropped, backslashes
// and slashes both separate components, a leading separator still means the
// working directory, and trailing blanks (of a fixed-length name field) are
// removed. ".." goes up one component and, at the root, stays there (c:\..\X
// is c:\X), so no name leads out of the working directory. Existing files are
// found case-insensitively, an exact match first. The lookups may be made on
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zab {

// The relative path of a DOS name, components joined by '/', with no "." or
// ".." left in it; empty when the name has no file component. The lookups
// below take such a path.
std::string map_dos_name(std::string_view name);

// The path of the existing file or directory that `mapped` names, each
// component resolved case-insensitively; nullopt when there is none.
std::optional<std::string> resolve_existing(const std::string& mapped);

// Where a new file named `mapped` is to be created: its directory resolved
// case-insensitively and its last component as given. nullopt when the
// directory does not exist or a file of that name, in any letter case,
// already exists there.
std::optional<std::string> resolve_new(const std::string& mapped);

// While it lives, the drive root is the host directory `dir` instead of the
// working directory (an empty `dir` is the working directory): for a program
// that is given host paths, whose last component alone is then a DOS name.
class DriveRoot {
public:
    explicit DriveRoot(const std::string& dir);
    ~DriveRoot();
    DriveRoot(const DriveRoot&) = delete;
    DriveRoot& operator=(const DriveRoot&) = delete;

private:
    std::string previous_;
};

// Tells the lookups above that this process has just created `path` (as
// returned by resolve_new), so that the directory need not be read again.
void note_created(const std::string& path);

}  // namespace zab
