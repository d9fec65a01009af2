/*
 * Looks at, removes, moves and creates entries beneath a folder that is held open as a descriptor.
 * A path is first reduced by its text to a way below that folder, then its parent is opened
 * without following links, and the last step acts on a bare name inside that open parent. The free
 * functions at the end choose the folder to act beneath: the registered runtime folder when the
 * path lies inside it, otherwise the path's own parent. The runtime folder is shared state behind
 * a mutex, which is held just long enough to copy it.
 */
#include "tarnel_rt_path/RootDir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Beneath.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::rt_path {

namespace fs = std::filesystem;

// Immutable once opened and held through a shared pointer, so the descriptor stays open until the
// last holder is gone.
struct RootDir::State {
    fs::path path;
    Fd fd;
};

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit
// Bounds the search for a free name when an entry is moved aside.
constexpr int kMaxAsideNames = 1000;

Error os_error(int code, const std::string& context) {
    return io_error(std::error_code(code, std::generic_category()), context);
}

// The components of `p` below `root`, by their text; none when `p` is not
// beneath it or climbs above it.
std::optional<fs::path> below(const fs::path& root, const fs::path& p) {
    // Works on text alone, before any link is looked at: "a/../b" becomes "b", and a leading ".."
    // that cannot be folded away stays and is refused below.
    const fs::path normal = p.lexically_normal();
    auto at = normal.begin();
    if (p.is_absolute()) {
        // An absolute path must start with all of the root's components. With the root /srv/app,
        // /srv/app/mods/../x gives "x", while /srv/app/../other and /srv/application both fail the
        // comparison. A relative path skips this and is taken as already counted from the root.
        for (const auto& part : root) {
            if (part.empty()) continue;  // a trailing separator
            if (at == normal.end() || *at != part) return std::nullopt;
            ++at;
        }
    }
    fs::path rest;
    for (; at != normal.end(); ++at) {
        // A trailing separator leaves an empty last component, which names nothing.
        if (at->empty() || *at == ".") continue;
        if (*at == "..") return std::nullopt;
        rest /= *at;
    }
    return rest;
}

// The way to the root itself is empty, and the system calls do not accept an empty path, so it
// becomes ".".
std::string text_of(const fs::path& p) { return p.empty() ? std::string(".") : p.string(); }

// The names in the folder open at `dir` (readable), read before anything is removed.
std::vector<std::string> list(int dir, int& error) {
    std::vector<std::string> names;
    // fdopendir takes over its descriptor and closedir closes it, so a copy is handed over and the
    // caller's stays open. The two share one read position, so `dir` should be freshly opened.
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* stream = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!stream) {
        error = errno;
        // A failed fdopendir has not taken the copy over. The error is saved above because close
        // may change errno.
        if (copy >= 0) ::close(copy);
        return names;
    }
    errno = 0;
    while (const dirent* e = ::readdir(stream)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        // Cleared before each readdir, since storing the name may have set errno and a null result
        // would then look like a failure.
        errno = 0;
    }
    error = errno;
    ::closedir(stream);
    return names;
}

// A walk that removes what it can and remembers the first failure.
struct Walk {
    const std::function<void()>* on_entry = nullptr;
    // Counts failed steps, so a folder that stays because of its contents counts as well. If c in
    // a/b/c cannot be removed, c, b and a each fail and this is 3, while the first failure kept is
    // that of c, the actual cause.
    std::size_t left = 0;
    int first_error = 0;
    fs::path first_path;

    void failed(int code, const fs::path& where) {
        ++left;
        if (first_error == 0) {
            first_error = code;
            first_path = where;
        }
    }
};

// Declared ahead because emptying a folder and removing an entry call each other.
void remove_in(int dir, const std::string& name, const fs::path& shown, Walk& walk);

void empty_open(int dir, const fs::path& shown, Walk& walk) {
    int error = 0;
    // A listing that breaks off is noted as a failure, but the names read until then are still
    // removed. The listing's own stream is closed by now, so the recursion holds one descriptor
    // per level.
    const auto names = list(dir, error);
    if (error != 0) walk.failed(error, shown);
    for (const auto& name : names) remove_in(dir, name, shown / name, walk);
}

// Removes the entry `name` of the folder open at `dir`, a folder with what it holds.
void remove_in(int dir, const std::string& name, const fs::path& shown, Walk& walk) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // An entry that is already gone is what the removal wants, so it is no failure here or in
        // the steps below.
        if (errno != ENOENT) walk.failed(errno, shown);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW matters most here: if the folder has been swapped for a link since the look
        // above, emptying it would otherwise delete the contents of the link's target.
        Fd child(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child) {
            empty_open(child.get(), shown, walk);
            child = Fd();
            if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return;
            // Swapped for a link or a file while it was emptied: that goes, as what it is.
            if (errno != ENOTDIR || (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT))
                walk.failed(errno, shown);
            return;
        }
        // Swapped for a link or a file since the look: removed as what it is now.
        if (errno != ELOOP && errno != ENOTDIR) {
            walk.failed(errno, shown);
            return;
        }
    }
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) walk.failed(errno, shown);
    // Runs once for an entry that came to the plain unlink, also when that failed; a folder that
    // was opened returns above without it. The second test is needed because calling an empty
    // std::function throws.
    if (walk.on_entry && *walk.on_entry) (*walk.on_entry)();
}

// The stamp is 19 characters and has dashes in place of colons. It is exact to the second, so two
// calls can give the same text and callers must cope with a name already taken.
std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
    return buf;
}

// Used for wording a message, so a failure gives "?" instead of an error. readlinkat writes no
// terminating zero; its return value is the length.
std::string link_target(int dir, const std::string& name) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return "?";
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// Empty pieces are dropped, so "a//b/" gives a and b. The loop runs one past the end to flush the
// last piece. "." and ".." are kept for the caller to interpret.
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/') {
            if (i > start) out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// No parts stand for the top folder, which is written "." so that the result can go to a system
// call.
std::string join(const std::vector<std::string>& parts) {
    if (parts.empty()) return ".";
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

}  // namespace

std::string LinkOnWayError::display() const {
    return link_.string() + " is a symbolic link, which the service does not follow";
}

Result<RootDir> RootDir::open(const fs::path& dir) {
    std::error_code ec;
    // Stored absolute, so a later change of the working directory does not alter what the path
    // means.
    fs::path absolute = fs::absolute(dir, ec);
    if (ec) return io_error(ec, "Failed to open the folder " + dir.string());
    // O_PATH gives a descriptor that serves as the starting point for other calls but cannot be
    // listed. Links on the way to the root itself are followed; the strict handling starts below
    // it.
    Fd fd(::open(absolute.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Error(last_os_error()).context("Failed to open the folder " + dir.string());
    return RootDir(std::make_shared<const State>(State{std::move(absolute), std::move(fd)}));
}

const fs::path& RootDir::path() const { return state_->path; }

int RootDir::fd() const { return state_->fd.get(); }

// Refuses the root itself as well as paths outside it, so an operation that starts with this call
// acts strictly below the root. No file-system access is made.
Result<fs::path> RootDir::relative(const fs::path& p) const {
    auto rel = below(path(), p);
    if (!rel) return Error::msg(p.string() + " is not inside " + path().string() + ", where the service acts");
    if (rel->empty()) return Error::msg(p.string() + " is the folder " + path().string() + " itself");
    return std::move(*rel);
}

// The same test as relative(), as a plain answer without an error.
bool RootDir::holds(const fs::path& p) const {
    auto rel = below(path(), p);
    return rel && !rel->empty();
}

namespace {

// The error of a way to `rel` beneath `root` that could not be opened: the
// first link on it named when there is one.
Error way_error(int root, const fs::path& root_path, const fs::path& rel, int code, const std::string& what) {
    // Looks at each longer prefix in turn. For a/b/c where b is a link, "a" passes and "a/b" is
    // named. Earlier prefixes are known not to be links by then, so the look at the next one is
    // not led astray.
    if (code == ELOOP) {
        fs::path so_far;
        for (const auto& part : rel) {
            so_far /= part;
            struct stat st {};
            if (::fstatat(root, so_far.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return Error(LinkOnWayError(root_path / so_far)).context(what);
        }
        // The link was gone by the time of the search, so the whole way is named instead.
        return Error(LinkOnWayError(root_path / rel)).context(what);
    }
    if (code == ENOTDIR) return os_error(code, what + ": " + (root_path / rel).string() + " is reached through a file");
    return os_error(code, what);
}

// Holding the parent open ties the final step to that folder, even if a folder above it is renamed
// or replaced in the meantime.
struct Located {
    Fd parent;
    std::string name;
};

// The parent folder of `rel` (opened, no link followed) and its name; none
// when the way to it is missing (a folder missing, or a file on the way).
Result<std::optional<Located>> locate(int root, const fs::path& root_path, const fs::path& rel,
                                             const std::string& what) {
    const fs::path parent = rel.parent_path();
    Fd fd(platform::open_dir_beneath(root, parent.c_str(), O_PATH));
    if (!fd) {
        // Saved at once, since the calls that word the error may change errno.
        const int code = errno;
        if (code == ENOENT || code == ENOTDIR) return std::optional<Located>();
        return way_error(root, root_path, parent, code, what);
    }
    return std::optional<Located>(Located{std::move(fd), rel.filename().string()});
}

// `rel` located as above and its entry looked at, not followed; none when it
// is missing.
Result<std::optional<std::pair<Located, struct stat>>> locate_entry(int root, const fs::path& root_path,
                                                                    const fs::path& rel, const std::string& what) {
    using Found = std::optional<std::pair<Located, struct stat>>;
    auto at = TRY(locate(root, root_path, rel, what));
    if (!at) return Found();
    struct stat st {};
    if (::fstatat(at->parent.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // The parent exists but the name does not; to callers this is the same as a missing
        // parent.
        if (errno == ENOENT) return Found();
        return os_error(errno, what);
    }
    return Found(std::in_place, std::move(*at), st);
}

}  // namespace

// A link is reported as a link even when it leads to a folder, and an entry whose parent is
// missing is reported as missing, not as an error.
Result<EntryKind> RootDir::kind(const fs::path& p) const {
    const fs::path rel = TRY(relative(p));
    auto found = TRY(locate_entry(fd(), path(), rel, "Failed to look at " + p.string()));
    if (!found) return EntryKind::Missing;
    if (S_ISDIR(found->second.st_mode)) return EntryKind::Folder;
    if (S_ISLNK(found->second.st_mode)) return EntryKind::Link;
    return EntryKind::Other;
}

Result<Gone> RootDir::remove_entry(const fs::path& p) const {
    const std::string what = "Failed to remove " + p.string();
    const fs::path rel = TRY(relative(p));
    auto found = TRY(locate_entry(fd(), path(), rel, what));
    if (!found) return Gone::Missing;
    const auto& [at, st] = *found;
    // unlinkat needs this flag for a folder and refuses it for other entries. If the entry changes
    // kind after the look, the call fails instead of removing the wrong thing. A folder that still
    // holds something fails too.
    const int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(at.parent.get(), at.name.c_str(), flags) != 0) {
        // Removed by someone else between the look and the call.
        if (errno == ENOENT) return Gone::Missing;
        return os_error(errno, what);
    }
    return Gone::Removed;
}

Result<Gone> RootDir::remove_tree(const fs::path& p) const {
    const std::string what = "Failed to remove " + p.string();
    const fs::path rel = TRY(relative(p));
    auto found = TRY(locate_entry(fd(), path(), rel, what));
    if (!found) return Gone::Missing;
    Walk walk;
    remove_in(found->first.parent.get(), found->first.name, path() / rel, walk);
    // The walk goes on past failures, so the tree may be partly removed when this error comes
    // back. It names the first entry that failed, which may lie deep inside `p`.
    if (walk.first_error != 0) return os_error(walk.first_error, "Failed to remove " + walk.first_path.string());
    return Gone::Removed;
}

Result<std::size_t> RootDir::empty(const fs::path& p, const std::function<void()>& on_entry) const {
    const std::string what = "Failed to empty " + p.string();
    const fs::path rel = TRY(relative(p));
    // Opened for reading, not with O_PATH, because its names have to be listed.
    Fd dir(platform::open_dir_beneath(fd(), rel.c_str(), O_RDONLY));
    if (!dir) {
        const int code = errno;
        if (code == ENOENT) return std::size_t{0};
        // The same code comes from a file further up the way, so the entry itself is looked at to
        // tell the two cases apart.
        if (code == ENOTDIR) {
            struct stat st {};
            auto at = TRY(locate(fd(), path(), rel, what));
            if (at && ::fstatat(at->parent.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(st.st_mode))
                return Error::msg(p.string() + " is not a folder").context(what);
        }
        return way_error(fd(), path(), rel, code, what);
    }
    Walk walk;
    walk.on_entry = &on_entry;
    empty_open(dir.get(), path() / rel, walk);
    // Failures within the folder come back as this count, not as an error, so the caller has to
    // check for a value above zero.
    return walk.left;
}

Result<void> RootDir::move(const fs::path& from, const fs::path& to, Replace replace) const {
    return move_to(from, *this, to, replace);
}

Result<void> RootDir::move_to(const fs::path& from, const RootDir& other, const fs::path& to, Replace replace) const {
    const std::string what = "Failed to move " + from.string() + " to " + to.string();
    const fs::path from_rel = TRY(relative(from));
    const fs::path to_rel = TRY(other.relative(to));
    auto source = TRY(locate(fd(), path(), from_rel, what));
    // A missing source is an error here, unlike in the removals, where it is an ordinary result.
    if (!source) return os_error(ENOENT, what);
    auto target = TRY(locate(other.fd(), other.path(), to_rel, what));
    if (!target) return os_error(ENOENT, what + ": the folder " + to.parent_path().string() + " is missing");
    // A rename moves the entry itself, so a link is moved and not its target. It does not work
    // across file systems, and then the error comes back with nothing copied. The plain renameat
    // replaces an existing target where the system allows it.
    const int moved =
        replace == Replace::Refuse
            ? platform::rename_at_no_replace(source->parent.get(), source->name.c_str(), target->parent.get(),
                                             target->name.c_str())
            : ::renameat(source->parent.get(), source->name.c_str(), target->parent.get(), target->name.c_str());
    if (moved != 0) return os_error(errno, what);
    return ok();
}

Result<std::vector<std::string>> RootDir::make_real_dir(const fs::path& p) const {
    const std::string what = "Failed to make the folder " + p.string();
    const fs::path rel = TRY(relative(p));
    std::vector<std::string> replaced;
    // `at` is replaced at every step of the way down, which must not close the root's own
    // descriptor, so it starts as a copy.
    Fd at(::fcntl(fd(), F_DUPFD_CLOEXEC, 0));
    if (!at) return os_error(errno, what);
    fs::path shown = path();
    for (const auto& component : rel) {
        const std::string part = component.string();
        shown /= component;
        struct stat st {};
        const bool there = ::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        // errno is still that of the look just above. Anything but a missing entry ends the work
        // before something is changed.
        if (!there && errno != ENOENT) return os_error(errno, what);
        if (there && S_ISLNK(st.st_mode)) {
            // Read before the link is removed, as the message below still needs it.
            const std::string target = link_target(at.get(), part);
            if (::unlinkat(at.get(), part.c_str(), 0) != 0 && errno != ENOENT)
                return os_error(errno, what + ": the link " + shown.string() + " could not be removed");
            replaced.push_back(shown.string() + " was a symbolic link to " + target +
                               "; the link is removed (what it points to is left as it is) and a folder made in its place");
        } else if (there && !S_ISDIR(st.st_mode)) {
            // The name is tried bare first, then with -2, -3 and so on. The rename refuses to
            // replace, so something set aside earlier in the same second is kept. An error other
            // than a taken name ends the loop at once.
            const std::string base = part + ".set-aside-" + local_stamp();
            std::string aside = base;
            int moved = -1;
            for (int n = 2; n <= kMaxAsideNames; ++n) {
                moved = platform::rename_at_no_replace(at.get(), part.c_str(), at.get(), aside.c_str());
                if (moved == 0 || errno != EEXIST) break;
                aside = base + "-" + std::to_string(n);
            }
            if (moved != 0) return os_error(errno, what + ": " + shown.string() + " could not be moved aside");
            replaced.push_back(shown.string() + " was not a folder; it is moved aside to " +
                               (shown.parent_path() / aside).string() + " and a folder made in its place");
        }
        // Skipped when a real folder was there already. EEXIST means that someone else has put an
        // entry here since; the open below then decides whether it is a real folder.
        if (!(there && S_ISDIR(st.st_mode)) && ::mkdirat(at.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return os_error(errno, what);
        Fd next(::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            if (errno == ELOOP) return Error(LinkOnWayError(shown)).context(what);
            return os_error(errno, what);
        }
        at = std::move(next);
    }
    return replaced;
}

RootDir::Opened RootDir::open_dir(const fs::path& rel, const std::function<void(const fs::path&)>* created) const {
    const std::string whole = text_of(rel);
    // The usual case, where the whole way exists, takes a single open.
    if (Fd fd(platform::open_dir_beneath(this->fd(), whole.c_str(), O_PATH)); fd) return {std::move(fd), 0};
    // A null `created` means that missing folders are not to be made, so the error code goes back
    // as it is.
    if (errno != ENOENT || !created) return {Fd(), errno};
    // Some folder is missing: one component at a time, making what is missing.
    Fd at(platform::open_dir_beneath(this->fd(), ".", O_PATH));
    if (!at) return {Fd(), errno};
    fs::path so_far;
    for (const auto& part : rel) {
        so_far /= part;
        Fd next(platform::open_dir_beneath(at.get(), part.c_str(), O_PATH));
        if (!next && errno == ENOENT) {
            // Called just for folders this call made itself. With a/b/c asked for and only "a"
            // there, it is told a/b and then a/b/c. A folder that someone else made in the
            // meantime is used without a report.
            if (::mkdirat(at.get(), part.c_str(), 0777) == 0) (*created)(so_far);
            else if (errno != EEXIST) return {Fd(), errno};
            next = Fd(platform::open_dir_beneath(at.get(), part.c_str(), O_PATH));
        }
        if (!next) return {Fd(), errno};
        at = std::move(next);
    }
    return {std::move(at), 0};
}

// Follows, one component at a time, where a link at `rel` with this target would lead, without
// letting the system follow any link. For a link in a/b, the target ../x ends at a/x and is
// inside, while ../../../x climbs past the top and is outside.
LinkEnd RootDir::link_end(const fs::path& rel, std::string_view target) const {
    if (target.empty() || target.front() == '/') return LinkEnd::Outside;
    std::vector<std::string> at;  // real folders (or missing entries) from the top
    for (const auto& part : rel.parent_path()) at.push_back(part.string());
    std::deque<std::string> todo;
    for (auto& part : split(target)) todo.push_back(std::move(part));
    std::size_t missing_from = std::string::npos;  // index in `at` of the first missing entry
    int hops = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (at.empty()) return LinkEnd::Outside;
            at.pop_back();
            // Looks resume once the missing entry itself has been stepped out of. With "gone"
            // missing in a/gone/y, the first ".." leaves a/gone and still counts as missing; the
            // second leaves "a", which exists.
            if (missing_from != std::string::npos && at.size() <= missing_from) missing_from = std::string::npos;
            continue;
        }
        at.push_back(std::move(part));
        // Beneath a missing entry there is nothing to look up, so the rest is followed as text.
        if (missing_from != std::string::npos) continue;
        const std::string path = join(at);
        struct stat st {};
        if (::fstatat(fd(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            missing_from = at.size() - 1;  // a missing entry, or one beneath a file
            continue;
        }
        if (!S_ISLNK(st.st_mode)) continue;
        // The count covers the whole walk, so links that lead to each other in a circle end here
        // at the 41st.
        if (++hops > kMaxLinkHops) return LinkEnd::Loop;
        std::string next(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(fd(), path.c_str(), next.data(), next.size());
        if (n <= 0) return LinkEnd::Outside;  // unreadable: nothing to vouch for
        next.resize(static_cast<std::size_t>(n));
        // An absolute target counts as outside even if it names a place beneath the root.
        if (next.front() == '/') return LinkEnd::Outside;
        // The link's target counts from the folder that holds the link, so the link's name is
        // dropped and the target's parts go ahead of what is left. If b is a link to x/y in the
        // way b/c, the parts still to follow are x, y, c.
        at.pop_back();
        const auto parts = split(next);
        todo.insert(todo.begin(), parts.begin(), parts.end());
    }
    // Also the answer when the end does not exist, as long as the way to it stays below the top.
    return LinkEnd::Inside;
}

namespace {

std::mutex g_runtime_mutex;
// Empty until a runtime root is set; until then each path is handled beneath its own parent.
std::optional<RootDir> g_runtime;

}  // namespace

// Replaces an earlier root. Operations already under way keep the copy they took.
void set_runtime_root(RootDir root) {
    const std::lock_guard lock(g_runtime_mutex);
    g_runtime = std::move(root);
}

namespace {

// `p` made absolute, without "." and "..", and the folder a removal of it acts beneath.
struct Rooted {
    fs::path path;
    RootDir root;
};

Result<Rooted> rooted(const fs::path& p) {
    std::error_code ec;
    fs::path whole = fs::absolute(p, ec).lexically_normal();
    if (ec) return io_error(ec, "Failed to find " + p.string());
    // A trailing separator leaves no file name, and the parent of /srv/x/ is then /srv/x, the
    // entry meant.
    if (!whole.has_filename()) whole = whole.parent_path();
    {
        // The block ends the lock before the open further down, so a slow file system does not
        // hold up other threads.
        const std::lock_guard lock(g_runtime_mutex);
        if (g_runtime) {
            if (g_runtime->holds(whole)) return Rooted{std::move(whole), *g_runtime};
            // Paths strictly inside have returned already, so what still matches here is the
            // runtime folder itself.
            if (below(g_runtime->path(), whole).has_value())
                return Error::msg(p.string() + " is the runtime folder itself, which the service never removes or moves");
        }
    }
    // Outside the runtime folder, links on the way to the parent are followed and just the last
    // component is handled strictly. A missing parent is an error here, not a missing entry.
    RootDir parent = TRY(RootDir::open(whole.parent_path()));
    return Rooted{std::move(whole), std::move(parent)};
}

}  // namespace

Result<RootDir> root_for(const fs::path& p) { return TRY(rooted(p)).root; }

Result<Gone> remove_tree(const fs::path& p) {
    const Rooted at = TRY(rooted(p));
    // The absolute path is passed on, not `p`: a relative one would be counted from the root
    // instead of the working directory. The functions below do the same.
    return at.root.remove_tree(at.path);
}

Result<Gone> remove_entry(const fs::path& p) {
    const Rooted at = TRY(rooted(p));
    return at.root.remove_entry(at.path);
}

Result<std::size_t> empty_folder(const fs::path& p, const std::function<void()>& on_entry) {
    const Rooted at = TRY(rooted(p));
    return at.root.empty(at.path, on_entry);
}

Result<void> move_entry(const fs::path& from, const fs::path& to, RootDir::Replace replace) {
    // Both ends are resolved before anything moves, and they may have different roots, for example
    // when an entry leaves the runtime folder.
    const Rooted source = TRY(rooted(from));
    const Rooted target = TRY(rooted(to));
    return source.root.move_to(source.path, target.root, target.path, replace);
}

Result<EntryKind> entry_kind(const fs::path& p) {
    const Rooted at = TRY(rooted(p));
    return at.root.kind(at.path);
}

Result<std::vector<std::string>> make_real_folder(const fs::path& p) {
    const Rooted at = TRY(rooted(p));
    const EntryKind kind = TRY(at.root.kind(at.path));
    // A missing folder is not made here. Only a link or another kind of entry in its place leads
    // to a change, and an empty list says that nothing was replaced.
    if (kind == EntryKind::Missing || kind == EntryKind::Folder) return std::vector<std::string>();
    return at.root.make_real_dir(at.path);
}

}  // namespace tarnel::rt_path
