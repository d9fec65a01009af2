/*
 * Builds, reads and writes the record of the digests a modpack's files had. Text is decoded into
 * the Wire types and passes through from_wire, which checks and normalises the keys before a
 * PackInfo exists; make_packinfo goes the other way. parse_packinfo stops at the first unusable
 * key, while read_packinfo drops that entry, logs it and keeps the rest. scan_dir produces a
 * PackInfo from the disk: it lists files on the blocking pool, then hashes those whose digests the
 * caller did not supply.
 */
#include "tarnel_app/managers/modpack/packinfo/PackInfo.hpp"

#include <map>

#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/serde/Messages.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_rt_path/NormalizedWalkdir.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Capped.hpp"
#include "tarnel_scheduler/BufferedDigest.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::modpack::packinfo {
namespace {

constexpr std::string_view kPackInfoLog = "tarnel_app::managers::modpack::packinfo";
// Two digests of a few thousand files, far below.
constexpr std::size_t kMaxPackInfoBytes = 64u << 20;

// A type of its own lets the adapter below store the array as hex text: 64 bytes become 128
// digits, 16 become 32.
template <std::size_t N>
struct Hex {
    std::array<std::uint8_t, N> bytes{};
};

struct WireHashes {
    Hex<64> sha512;
    Hex<16> md5;
};
BOOST_DESCRIBE_STRUCT(WireHashes, (), (sha512, md5))

struct WireFiles {
    // Ordered, so the written file lists its keys sorted, whatever the iteration order of the
    // unordered map in PackInfo.
    std::map<std::string, WireHashes> files;
};
BOOST_DESCRIBE_STRUCT(WireFiles, (), (files))

enum class PackInfoVersion { V1 };
BOOST_DESCRIBE_ENUM(PackInfoVersion, V1)
TARNEL_SERDE_CONFIG(PackInfoVersion, c) { c.variant(PackInfoVersion::V1).rename("1"); }

struct PackInfoWrapper : serde::Sum<PackInfoVersion, WireFiles> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(PackInfoWrapper, c) { c.internal("_version").name("PackInfoWrapper"); }

// A key (without its leading "/") must stay inside the game directory.
bool safe_key(std::string_view key) {
    if (key.empty() || key.front() == '/' || key.front() == '\\') return false;
    std::size_t start = 0;
    for (;;) {
        auto end = key.find_first_of("/\\", start);
        auto part = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Both separators split, and only a whole component counts: "mods/../x" is refused at its
        // second part, while "mods/a..b.jar" passes.
        if (part == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace
}  // namespace tarnel::modpack::packinfo

// A specialisation has to be declared in a namespace enclosing the template, which is why the
// packinfo namespace is closed around it.
template <std::size_t N>
struct tarnel::serde::Adapter<tarnel::modpack::packinfo::Hex<N>> {
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    static std::string expected() { return std::to_string(N) + " byte hexidecimal string"; }
#pragma GCC diagnostic pop
    static bool decode(Decoder& d, tarnel::modpack::packinfo::Hex<N>& out) {
        const std::string exp = expected();
        return d.read_string(exp, [&](std::string& s) {
            if (!text::hex_decode(s, out.bytes)) return d.fail(msg::invalid_value(msg::str(s), exp));
            return true;
        });
    }
    static void encode(Encoder& e, const tarnel::modpack::packinfo::Hex<N>& v) { e.write_string(text::hex_encode(v.bytes)); }
};

namespace tarnel::modpack::packinfo {

// At most one leading slash is removed before one is added, so "mods/a.jar" and "/mods/a.jar" give
// the same key.
std::string file_key(std::string_view relative) {
    std::string key = "/";
    key.append(relative.substr(relative.starts_with('/') ? 1 : 0));
    return key;
}

namespace {

// The entries read; each unsafe key fails through `unsafe` (false ends the read).
template <class OnUnsafe>
Result<PackInfo> from_wire(WireFiles& files, OnUnsafe unsafe) {
    PackInfo out;
    for (auto& [key, hashes] : files.files) {
        const std::string_view bare = std::string_view(key).substr(key.starts_with('/') ? 1 : 0);
        if (!safe_key(bare)) {
            std::string why = "packinfo lists a path outside the game directory: " + key;
            if (!unsafe(key, why)) return Error::msg(std::move(why));
            continue;
        }
        // Both spellings of a key may occur in one file. The map yields "/mods/a.jar" before
        // "mods/a.jar", as "/" sorts before letters, so the digests under the spelling without the
        // slash remain.
        out.files.insert_or_assign(file_key(bare), FileHashes{hashes.sha512.bytes, hashes.md5.bytes});
    }
    return out;
}

}  // namespace

Result<PackInfo> parse_packinfo(std::string_view text) {
    auto wrapper = serde::from_str<PackInfoWrapper>(text);
    if (!wrapper.ok()) return std::move(wrapper).error();
    return from_wire(wrapper->get<PackInfoVersion::V1>(), [](const std::string&, const std::string&) { return false; });
}

std::optional<PackInfo> read_packinfo(const std::filesystem::path& file) {
    auto read = rt_path::read_record<PackInfoWrapper>(file, kMaxPackInfoBytes);
    if (!read.ok()) {
        // An absent record returns nothing without a log line; any other read failure is warned
        // about and then treated the same way.
        if (!rt_path::record_absent(read.error()))
            TLOG_WARN(kPackInfoLog, "Ignoring the damaged {}: {}", file.string(), read.error().display());
        return std::nullopt;
    }
    auto& damaged = read->damaged;
    auto info = from_wire(read->value.get<PackInfoVersion::V1>(), [&](const std::string& key, std::string why) {
        damaged.push_back({"files[" + text::capped(key, text::kQuoteCap / 8) + "]", std::move(why)});
        return true;
    });
    if (!damaged.empty()) TLOG_WARN(kPackInfoLog, "{}", rt_path::damage_report(file, damaged));
    // The callback never returns false, which is from_wire's only way to fail, so a value is
    // present.
    return std::move(info).value();
}

Result<std::string> make_packinfo(const PackInfo& info) {
    WireFiles files;
    for (const auto& [key, hashes] : info.files) files.files.emplace(key, WireHashes{{hashes.sha512}, {hashes.md5}});
    return serde::to_string_pretty(PackInfoWrapper{serde::kind<PackInfoVersion::V1>, std::move(files)});
}

namespace {

// One file to record. `key` has lost any ".disabled" suffix, while `path` still names the file on
// disk. With `both` set nothing is read; with only `sha512` the MD5 is computed; with neither,
// both digests are.
struct ScanItem {
    std::string key;
    std::filesystem::path path;
    std::optional<std::array<std::uint8_t, 64>> sha512;
    std::optional<FileHashes> both;
};

// Only the MD5 is missing: one read on the blocking pool, as the downloader
// reads a finished file for its checksum.
rt::Task<Result<FileHashes>> hash_md5(std::filesystem::path path, std::array<std::uint8_t, 64> sha512) {
    // `path` is held in the coroutine frame, so the reference stays valid during the awaited read.
    // The digest comes back as hex text and is decoded below.
    auto read = [&path] { return net::hash_file(path, digest::Algorithm::Md5); };
    auto md5 = co_await rt::spawn_blocking(std::move(read));
    if (!md5.ok()) co_return std::move(md5).error();
    FileHashes out;
    out.sha512 = sha512;
    text::hex_decode(*md5, out.md5);
    co_return out;
}

// Feeds each chunk to both hashers, so one read gives two digests. A link as the last path
// component is followed, so the digests are those of its target.
rt::Task<Result<FileHashes>> hash_file(std::filesystem::path path) {
    CO_TRY(auto reader, co_await rt_path::open_regular_reader(path, rt_path::FinalLink::Follow));
    digest::Hasher sha512(digest::Algorithm::Sha512), md5(digest::Algorithm::Md5);
    auto update = [&](std::span<const std::byte> chunk) {
        sha512.update(chunk);
        md5.update(chunk);
    };
    CO_TRY_VOID(co_await rt::buffered_digest(reader, update));
    FileHashes out;
    auto s = sha512.finish();
    auto m = md5.finish();
    std::copy_n(s.begin(), out.sha512.size(), out.sha512.begin());
    std::copy_n(m.begin(), out.md5.size(), out.md5.begin());
    co_return out;
}

}  // namespace

rt::Task<Result<PackInfo>> scan_dir(std::filesystem::path directory, std::optional<std::vector<std::string>> include,
                                    KnownSha512 known, KnownHashes known_both) {
    auto walk = [directory, include = std::move(include), &known,
                 &known_both]() -> Result<std::vector<ScanItem>> {
        auto walker = rt_path::NormalizedWalkdir::open(directory);
        if (!walker.ok()) return std::move(walker).error();
        std::vector<ScanItem> items;
        while (auto entry = walker->next()) {
            if (!entry->ok()) return std::move(*entry).error();
            const rt_path::WalkEntry& e = entry->value();
            if (e.is_directory) continue;
            std::string rel = file_key(e.path);
            if (include && std::find(include->begin(), include->end(), rel) == include->end()) continue;
            std::optional<std::array<std::uint8_t, 64>> sha512;
            if (auto it = known.find(rel); it != known.end()) sha512 = it->second;
            std::optional<FileHashes> both;
            if (auto it = known_both.find(rel); it != known_both.end()) both = it->second;
            // The suffix is cut last because `include` and the known maps use the name on disk.
            // "/mods/a.jar.disabled" is looked up in full, then recorded as "/mods/a.jar".
            if (rel.ends_with(".disabled")) rel.resize(rel.size() - std::string_view(".disabled").size());
            items.push_back({std::move(rel), e.full_path, sha512, both});
        }
        return items;
    };
    auto walked = co_await rt::spawn_blocking(std::move(walk));
    if (!walked.ok()) co_return std::move(walked).error();

    auto items = std::move(walked).value();
    std::vector<rt::Task<Result<FileHashes>>> hashing;
    hashing.reserve(items.size());
    for (const auto& item : items) {
        if (item.both) continue;
        hashing.push_back(item.sha512 ? hash_md5(item.path, *item.sha512) : hash_file(item.path));
    }
    auto hashes = co_await rt::run_at_most(kScanConcurrency, std::move(hashing));
    PackInfo out;
    std::size_t hashed = 0;
    // If a file and its ".disabled" twin both exist they share a key, and the later one in the
    // walk is kept.
    for (auto& item : items) {
        if (item.both) {
            out.files.insert_or_assign(std::move(item.key), *item.both);
            continue;
        }
        // `hashed` counts only items that had a task. If the first of three came with both
        // digests, the second takes hashes[0] and the third hashes[1]; this relies on run_at_most
        // returning results in task order.
        auto& h = hashes[hashed++];
        if (!h.ok()) co_return std::move(h).error();
        out.files.insert_or_assign(std::move(item.key), std::move(h).value());
    }
    co_return out;
}

}  // namespace tarnel::modpack::packinfo
