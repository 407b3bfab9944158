#include "common/records/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <cctype>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zab {

namespace {

// The parts of `path` between the separators `seps`, in order, with empty
// parts and "." left out.
std::vector<std::string_view> parts(std::string_view path, std::string_view seps) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find_first_of(seps, i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view c = path.substr(i, j - i);
        if (!c.empty() && c != ".") out.push_back(c);
        i = j + 1;
    }
    return out;
}

std::vector<std::string> components(const std::string& mapped) {
    std::vector<std::string> out;
    for (std::string_view c : parts(mapped, "/")) out.emplace_back(c);
    return out;
}

std::string join(const std::string& dir, const std::string& name) { return dir == "." ? name : dir + "/" + name; }

bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The names of a directory by their lower-case form, kept while the
// directory is unchanged, so that creating one output file per station does
// not read the whole directory each time. A listing is kept only when the
// directory's modification time lies clearly before the moment it was read
// (a later change then shows as a new time); files this process creates are
// added to it as they appear.
struct Listing {
    timespec mtime{};
    std::unordered_map<std::string, std::string> names;  // lower case -> smallest actual name
};
std::unordered_map<std::string, Listing> listings;
// The time of each directory just after this process last created a file
// in it. A directory whose time is still that one has changed last by this
// process's hand, so it is listed as surely as one that has long been quiet
// (a change by another process within that same tick stays unseen, as it
// would after a kept listing).
std::unordered_map<std::string, timespec> own_times;
// The listings are shared by the lookups of every thread (a file may be
// looked up ahead of the units on a worker).
std::mutex listings_lock;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void add_name(Listing& l, const std::string& name) {
    auto [pos, fresh] = l.names.emplace(lower(name), name);
    if (!fresh && pos->second > name) pos->second = name;
}

// The entry of `dir` whose name equals `name` ignoring letter case (the
// smallest such name, so that the choice does not depend on directory order).
std::optional<std::string> find_nocase(const std::string& dir, const std::string& name) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    auto kept = listings.find(dir);
    if (kept != listings.end() && same_time(kept->second.mtime, st.st_mtim)) {
        auto it = kept->second.names.find(lower(name));
        if (it == kept->second.names.end()) return std::nullopt;
        return it->second;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        listings.erase(dir);
        return std::nullopt;
    }
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const double age =
        static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + 1e-9 * (now.tv_nsec - st.st_mtim.tv_nsec);
    auto own = own_times.find(dir);
    const bool by_us = own != own_times.end() && same_time(own->second, st.st_mtim);
    if (!(age > 0.05) && !by_us) {
        // Changed a moment ago: a change within the same tick of its time
        // would not show, so the listing is not kept. The one name is looked
        // for as the entries come, which costs far less than keeping them.
        listings.erase(dir);
        std::optional<std::string> found;
        while (dirent* e = ::readdir(d))
            if (::strcasecmp(e->d_name, name.c_str()) == 0 && (!found || *found > e->d_name)) found = e->d_name;
        ::closedir(d);
        return found;
    }
    Listing& l = listings[dir];
    l.names.clear();
    l.mtime = st.st_mtim;
    while (dirent* e = ::readdir(d)) add_name(l, e->d_name);
    ::closedir(d);
    auto it = l.names.find(lower(name));
    if (it == l.names.end()) return std::nullopt;
    return it->second;
}

// The host directory that stands for the drive root.
std::string drive_root = ".";

std::optional<std::string> resolve_dirs(const std::vector<std::string>& comps, std::size_t count) {
    std::string cur = drive_root;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string& c = comps[k];
        std::string exact = join(cur, c);
        if (exists(exact)) { cur = exact; continue; }
        auto hit = find_nocase(cur, c);
        if (!hit) return std::nullopt;
        cur = join(cur, *hit);
    }
    return cur;
}

}  // namespace

DriveRoot::DriveRoot(const std::string& dir) : previous_(drive_root) { drive_root = dir.empty() ? "." : dir; }
DriveRoot::~DriveRoot() { drive_root = previous_; }

void note_created(const std::string& path) {
    const std::lock_guard<std::mutex> lock(listings_lock);
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        listings.erase(dir);
        own_times.erase(dir);
        return;
    }
    own_times[dir] = st.st_mtim;
    auto it = listings.find(dir);
    if (it == listings.end()) return;
    add_name(it->second, name);
    it->second.mtime = st.st_mtim;
}

std::string map_dos_name(std::string_view name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        name.remove_prefix(2);
    // The components are taken one by one as the drive takes them: "." stays
    // where it is, ".." drops the component before it and, at the root, stays
    // at the root. So no name can lead out of the working directory; a
    // symbolic link under it is still followed by the components after it.
    std::vector<std::string_view> kept;
    for (std::string_view c : parts(name, "\\/")) {
        if (c != "..") kept.push_back(c);
        else if (!kept.empty()) kept.pop_back();
    }
    std::string out;
    for (std::string_view c : kept) {
        if (!out.empty()) out.push_back('/');
        out.append(c);
    }
    return out;
}

std::optional<std::string> resolve_existing(const std::string& mapped) {
    auto comps = components(mapped);
    if (comps.empty()) return std::nullopt;
    const std::lock_guard<std::mutex> lock(listings_lock);
    return resolve_dirs(comps, comps.size());
}

std::optional<std::string> resolve_new(const std::string& mapped) {
    auto comps = components(mapped);
    if (comps.empty()) return std::nullopt;
    const std::lock_guard<std::mutex> lock(listings_lock);
    auto dir = resolve_dirs(comps, comps.size() - 1);
    if (!dir) return std::nullopt;
    const std::string& last = comps.back();
    if (exists(join(*dir, last)) || find_nocase(*dir, last)) return std::nullopt;
    return join(*dir, last);
}

}  // namespace zab
