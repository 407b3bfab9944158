/*
 * Turns a DOS-style file name into a host path relative to the working directory, matching
 * existing entries without regard to letter case. map_dos_name does the textual part and touches
 * no files; the two resolve functions split its result at '/' and look the pieces up on disk. They
 * share one directory walk, and nothing is cached, so every call sees the directories as they are
 * at that moment.
 */
#include "common/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

namespace zab {

namespace {

// Empty and "." pieces are dropped, so "/A//./B" gives A, B and a leading slash has no effect;
// ".." is kept.
std::vector<std::string> components(const std::string& mapped) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= mapped.size()) {
        std::size_t j = mapped.find('/', i);
        if (j == std::string::npos) j = mapped.size();
        std::string c = mapped.substr(i, j - i);
        if (!c.empty() && c != ".") out.push_back(c);
        i = j + 1;
    }
    return out;
}

std::string join(const std::string& dir, const std::string& name) { return dir == "." ? name : dir + "/" + name; }

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring letter case (the
// smallest such name, so that the choice does not depend on directory order).
std::optional<std::string> find_nocase(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        // With both "Data" and "DATA" present, "data" finds "DATA", since capitals sort first in
        // byte order.
        if (::strcasecmp(e->d_name, name.c_str()) == 0 && (!best || *best > e->d_name)) best = e->d_name;
    }
    ::closedir(d);
    return best;
}

// An exact name wins over a case-insensitive match at each level; a count of 0 yields ".".
std::optional<std::string> resolve_dirs(const std::vector<std::string>& comps, std::size_t count) {
    std::string cur = ".";
    for (std::size_t k = 0; k < count; ++k) {
        const std::string& c = comps[k];
        if (c == "..") { cur = join(cur, c); continue; }
        std::string exact = join(cur, c);
        if (exists(exact)) { cur = exact; continue; }
        auto hit = find_nocase(cur, c);
        if (!hit) return std::nullopt;
        cur = join(cur, *hit);
    }
    return cur;
}

}  // namespace

std::string map_dos_name(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        name.remove_prefix(2);
    std::string out;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            // Leading and repeated separators vanish: "C:\\ZAB\X.DAT" becomes "ZAB/X.DAT".
            if (!out.empty() && out.back() != '/') out.push_back('/');
        } else {
            out.push_back(c);
        }
    }
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::optional<std::string> resolve_existing(const std::string& mapped) {
    auto comps = components(mapped);
    if (comps.empty()) return std::nullopt;
    return resolve_dirs(comps, comps.size());
}

std::optional<std::string> resolve_new(const std::string& mapped) {
    auto comps = components(mapped);
    if (comps.empty() || comps.back() == "..") return std::nullopt;
    auto dir = resolve_dirs(comps, comps.size() - 1);
    if (!dir) return std::nullopt;
    const std::string& last = comps.back();
    // A name differing only in case also counts as taken.
    if (exists(join(*dir, last)) || find_nocase(*dir, last)) return std::nullopt;
    return join(*dir, last);
}

}  // namespace zab
