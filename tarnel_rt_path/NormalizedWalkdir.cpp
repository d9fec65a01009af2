/*
 * Walks a directory tree depth first with an explicit stack of open directory streams instead of
 * recursion. The opening step canonicalizes the root for the link check and pushes it as the first
 * level. Each later step reads one entry from the top level, pushes a level when that entry is a
 * directory and pops the level when its stream ends. One buffer holds the current relative path
 * and is cut back to the level's saved length for each entry, which is why the views handed out
 * last only until the next step.
 */
#include "tarnel_rt_path/NormalizedWalkdir.hpp"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::rt_path {
namespace {

namespace fs = std::filesystem;

// Invalid bytes become U+FFFD.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        // The lead byte gives the length to test. A bad sequence costs one byte, not its claimed
        // length, so what follows is tested afresh: E2 82 41 becomes two replacement characters
        // and then A.
        std::size_t len = 1;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0) len = 4;
        else if (c >= 0xE0) len = 3;
        else if (c >= 0xC0) len = 2;
        if (c < 0x80 || (i + len <= s.size() && text::valid_utf8(s.substr(i, len)))) {
            out.append(s.substr(i, c < 0x80 ? 1 : len));
            i += c < 0x80 ? 1 : len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// True when `inner` is `outer` or below it (both canonical).
bool is_within(const fs::path& inner, const fs::path& outer) {
    // Whole components are compared, so /a/bc does not count as within /a/b.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

Error io_failure(std::string context) { return Error(rt_path::last_os_error()).context(std::move(context)); }

}  // namespace

Result<NormalizedWalkdir> NormalizedWalkdir::open(const fs::path& root) {
    std::error_code ec;
    auto canonical = fs::canonical(root, ec);
    if (ec) return rt_path::io_error(ec, "Failed to open " + root.string());
    NormalizedWalkdir walk(std::move(canonical));
    // The walk starts from the root as given, not from its canonical form, so full paths keep the
    // caller's spelling.
    if (auto pushed = walk.push(root, 0); !pushed.ok()) return std::move(pushed).error();
    return walk;
}

NormalizedWalkdir::NormalizedWalkdir(NormalizedWalkdir&& other) noexcept
    : canonical_root_(std::move(other.canonical_root_)), stack_(std::move(other.stack_)), path_(std::move(other.path_)) {
    // The moved-from walk must hold no streams, or its destructor would close them a second time.
    other.stack_.clear();
}

NormalizedWalkdir::~NormalizedWalkdir() {
    for (auto& level : stack_) ::closedir(static_cast<DIR*>(level.stream));
}

// An inode number is unique only within its device, so both must match.
bool NormalizedWalkdir::on_stack(std::uint64_t device, std::uint64_t inode) const {
    for (const auto& level : stack_)
        if (level.device == device && level.inode == inode) return true;
    return false;
}

Result<void> NormalizedWalkdir::push(const fs::path& dir, std::size_t saved_length) {
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) return io_failure("Failed to open " + dir.string());
    struct stat st {};
    if (::fstat(::dirfd(stream), &st) != 0) {
        // Built before closedir, which may overwrite errno.
        auto err = io_failure("Failed to read metadata of " + dir.string());
        ::closedir(stream);
        return err;
    }
    stack_.push_back({stream, saved_length, dir, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
    return {};
}

std::optional<Result<WalkEntry>> NormalizedWalkdir::next() {
    for (;;) {
        if (stack_.empty()) return std::nullopt;
        Level& top = stack_.back();
        // readdir returns null at the end and on failure alike; errno, cleared first, tells them
        // apart.
        errno = 0;
        const dirent* ent = ::readdir(static_cast<DIR*>(top.stream));
        if (!ent) {
            if (errno != 0) return Result<WalkEntry>(io_failure("Failed to read " + top.dir.string()));
            ::closedir(static_cast<DIR*>(top.stream));
            stack_.pop_back();
            continue;
        }
        const std::string_view name(ent->d_name);
        if (name == "." || name == "..") continue;

        fs::path full = top.dir / std::string(name);
        if (!text::valid_utf8(name))
            return Result<WalkEntry>(Error::msg("encountered non UTF-8 filename at '" + lossy_utf8(full.native()) + "'"));
        // Drops what the previous entry added. Inside /mods the saved length is 5, so after
        // /mods/a.jar the buffer is /mods again before the next name goes on.
        path_.resize(top.saved_length);

        struct stat st {};
        // stat follows links, so a link to a directory counts as a directory here, and a dangling
        // link is an error for its own entry.
        if (::stat(full.c_str(), &st) != 0) return Result<WalkEntry>(io_failure("Failed to read metadata of " + full.string()));
        path_ += '/';
        path_ += name;
        const bool is_dir = S_ISDIR(st.st_mode);
        if (is_dir) {
            struct stat link {};
            if (::lstat(full.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
                std::error_code ec;
                auto target = fs::canonical(full, ec);
                if (ec) return Result<WalkEntry>(rt_path::io_error(ec, "Failed to resolve " + full.string()));
                if (!is_within(target, canonical_root_))
                    return Result<WalkEntry>(Error::msg("not following directory link '" + full.string() +
                                                        "': it leads outside the walked directory"));
            }
            if (on_stack(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)))
                return Result<WalkEntry>(Error::msg("not following directory link '" + full.string() +
                                                    "': it leads back into a directory being walked"));
            // The push may move the stack's storage, so `top` must not be used after it. When it
            // fails no level was added, and the next step reads on in the same directory.
            if (auto pushed = push(full, path_.size()); !pushed.ok()) return Result<WalkEntry>(std::move(pushed).error());
        }
        // For /mods/a.jar this is 11 - 5 = 6. The name is viewed in the buffer, not in the dirent,
        // whose storage belongs to the stream.
        const std::size_t name_start = path_.size() - name.size();
        return Result<WalkEntry>(WalkEntry{std::string_view(path_).substr(name_start), path_, std::move(full), is_dir});
    }
}

}  // namespace tarnel::rt_path
