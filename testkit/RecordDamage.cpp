/*
 * Puts a file system entry at a path that is damaged in one chosen way, so a reader can be tried
 * against it. put_damaged clears the path, makes sure its parent folder exists and then builds the
 * requested kind from the sample. Failures surface as exceptions, so a test does not go on with
 * the wrong entry in place.
 */
#include "testkit/RecordDamage.hpp"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tarnel::testkit {
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string_view name(Damage damage) {
    switch (damage) {
        case Damage::Truncated: return "truncated";
        case Damage::Empty: return "empty";
        case Damage::Binary: return "binary";
        case Damage::WrongTypes: return "wrong types";
        case Damage::Huge: return "huge";
        case Damage::Link: return "a link";
        case Damage::Directory: return "a directory";
        case Damage::Fifo: return "a named pipe";
    }
    return "?";
}

void put_damaged(const fs::path& path, Damage damage, const RecordSample& sample) {
    // Clears an entry of any kind, including one from an earlier call. A pipe left here would
    // block the next write's open, and mkfifo fails on an existing path. A symbolic link is
    // removed itself, not followed.
    fs::remove_all(path);
    fs::create_directories(path.parent_path());
    switch (damage) {
        case Damage::Truncated: write(path, std::string_view(sample.sound).substr(0, sample.sound.size() / 2)); return;
        case Damage::Empty: write(path, ""); return;
        // The length is given because the bytes contain NULs, the first of them at the start;
        // without it the string would end there and be empty.
        case Damage::Binary: write(path, std::string("\x00\xff\xfe\x01\x80{\x00", 7)); return;
        case Damage::WrongTypes: write(path, sample.wrong_types); return;
        case Damage::Huge: {
            // The sound text padded with spaces: it would read whole without the cap.
            std::string text = sample.sound;
            // With a cap of 100 the file gets 101 bytes, the smallest size past the limit.
            text.resize(sample.cap + 1, ' ');
            write(path, text);
            return;
        }
        case Damage::Link: {
            fs::path target = path;
            target += ".target";
            write(target, sample.sound);
            // A relative link target is resolved from the link's own folder, so the bare file name
            // is enough. For "d/r", the target "d/r.target" would be looked up as "d/d/r.target".
            fs::create_symlink(target.filename(), path);
            return;
        }
        case Damage::Directory: fs::create_directory(path); return;
        case Damage::Fifo:
            if (::mkfifo(path.c_str(), 0600) != 0)
                throw std::system_error(errno, std::generic_category(), "mkfifo " + path.string());
            return;
    }
}

}  // namespace tarnel::testkit
