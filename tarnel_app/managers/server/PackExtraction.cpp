#include "tarnel_app/managers/server/PackExtraction.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/Fd.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
using compression::ArchiveEntry;
using compression::ArchiveReader;
using compression::EntryType;

constexpr std::string_view kPackLog = "tarnel_app::managers::server";

// The texts of the two warnings of one kind of extraction.
struct SkipWarnings {
    std::string_view save_path;    // + path + " (would overwrite user data)"
    std::string_view unsafe_path;  // + "`" + path + "`: " + reason
};
constexpr SkipWarnings kServerPackWarnings{"Skipping save-path entry from server pack: ",
                                           "Skipping server pack entry with unsafe path "};
constexpr SkipWarnings kMrpackWarnings{"Skipping save-path entry from mrpack overrides: ",
                                       "Skipping mrpack override entry with unsafe path "};

std::string slashes(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::uint64_t byte_budget(const fs::path& archive) {
    std::error_code ec;
    const auto size = fs::file_size(archive, ec);
    const std::uint64_t scaled = ec ? 0 : static_cast<std::uint64_t>(size) * 256;
    return std::clamp<std::uint64_t>(scaled, std::uint64_t{1} << 30, std::uint64_t{64} << 30);
}

class EntryPlacer {
public:
    EntryPlacer(fs::path dir, SkipWarnings warnings, std::uint64_t budget)
        : dir_(std::move(dir)), warnings_(warnings), budget_(budget), buffer_(64 * 1024) {}

    // Places the current entry of `reader` under `relative` (already with "/" separators).
    Result<void> place(ArchiveReader& reader, const ArchiveEntry& entry, const std::string& relative) {
        if (relative.empty()) return ok();
        if (entry.type != EntryType::File && entry.type != EntryType::Directory) return ok();
        auto joined = rt_path::secure_path_join(dir_, relative);
        if (!joined.ok()) {
            TLOG_WARN(kPackLog, "{}`{}`: {}", warnings_.unsafe_path, relative, joined.error().display());
            return ok();
        }
        const fs::path normal = rt_path::path_clean(relative);
        const std::string normal_text = normal.generic_string();
        if (normal_text == "." || normal_text.empty()) return ok();
        if (is_save_path(normal_text)) {
            TLOG_WARN(kPackLog, "{}{} (would overwrite user data)", warnings_.save_path, relative);
            return ok();
        }
        std::error_code ec;
        if (entry.type == EntryType::Directory) {
            fs::create_directories(*joined, ec);
            if (ec) return rt_path::IoError(ec);
            return ok();
        }
        if (is_preserved_config_file(normal_text) && exists_blocking(*joined)) return ok();
        fs::create_directories(joined->parent_path(), ec);
        if (ec) return rt_path::IoError(ec);
        rt_path::Fd out(::open(joined->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!out) return rt_path::last_os_error();
        for (;;) {
            auto n = reader.read(buffer_.data(), buffer_.size());
            if (!n.ok()) return std::move(n).error();
            if (*n == 0) break;
            if (*n > budget_) return Error::msg("The server pack expands to more than its size allows");
            budget_ -= *n;
            if (auto w = rt_path::write_all(out.get(), std::string_view(buffer_.data(), *n)); !w.ok()) return w;
        }
        return out.close();
    }

private:
    fs::path dir_;
    SkipWarnings warnings_;
    std::uint64_t budget_;
    std::vector<char> buffer_;
};

Result<EntryPlacer> open_placer(const fs::path& archive, const fs::path& target, SkipWarnings warnings) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return rt_path::IoError(ec);
    return EntryPlacer(target, warnings, byte_budget(archive));
}

bool is_dimension_folder(std::string_view name) {
    if (!name.starts_with("dim")) return false;
    name.remove_prefix(3);
    if (name.starts_with('-')) name.remove_prefix(1);
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_save_path(std::string_view path) {
    std::string first = slashes(path.substr(0, path.find_first_of("/\\")));
    if (first.empty()) return false;
    std::transform(first.begin(), first.end(), first.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    static constexpr std::array<std::string_view, 5> kNames{"saves", "world", "stats", "advancements", "playerdata"};
    return std::find(kNames.begin(), kNames.end(), first) != kNames.end() || first.starts_with("world_") ||
           is_dimension_folder(first);
}

bool is_preserved_config_file(std::string_view relative_path) {
    static constexpr std::array<std::string_view, 8> kFiles{"eula.txt",       "ops.json",          "icon.png",
                                                            "whitelist.json", "usercache.json",    "banned-ips.json",
                                                            "server.properties", "banned-players.json"};
    return std::find(kFiles.begin(), kFiles.end(), relative_path) != kFiles.end();
}

Result<void> extract_zip_to_dir(const fs::path& archive, const fs::path& target) {
    std::set<std::string> top_level;
    {
        auto reader = ArchiveReader::open(archive);
        if (!reader.ok()) return std::move(reader).error();
        for (;;) {
            auto entry = reader->next();
            if (!entry.ok()) return std::move(entry).error();
            if (!*entry) break;
            const std::string name = slashes((*entry)->name);
            if (auto first = name.substr(0, name.find('/')); !first.empty()) top_level.insert(first);
        }
    }
    std::optional<std::string> prefix;
    if (top_level.size() == 1) {
        const std::string candidate = *top_level.begin() + "/";
        auto reader = ArchiveReader::open(archive);
        if (!reader.ok()) return std::move(reader).error();
        for (;;) {
            auto entry = reader->next();
            if (!entry.ok()) break;
            if (!*entry) break;
            if ((*entry)->type == EntryType::File && slashes((*entry)->name).starts_with(candidate)) {
                prefix = candidate;
                break;
            }
        }
    }
    auto placer = open_placer(archive, target, kServerPackWarnings);
    if (!placer.ok()) return std::move(placer).error();
    auto reader = ArchiveReader::open(archive);
    if (!reader.ok()) return std::move(reader).error();
    for (;;) {
        auto next = reader->next();
        if (!next.ok()) return std::move(next).error();
        if (!*next) break;
        std::string relative = slashes((*next)->name);
        if (prefix) {
            if (!relative.starts_with(*prefix)) continue;
            relative.erase(0, prefix->size());
        }
        if (auto placed = placer->place(*reader, **next, relative); !placed.ok()) return placed;
    }
    return ok();
}

Result<void> extract_mrpack_overrides(const fs::path& archive, const fs::path& target) {
    auto placer = open_placer(archive, target, kMrpackWarnings);
    if (!placer.ok()) return std::move(placer).error();
    auto reader = ArchiveReader::open(archive);
    if (!reader.ok()) return std::move(reader).error();
    for (;;) {
        auto next = reader->next();
        if (!next.ok()) return std::move(next).error();
        if (!*next) break;
        std::string name = slashes((*next)->name);
        std::string relative;
        if (name.starts_with("server-overrides/")) relative = name.substr(17);
        else if (name.starts_with("overrides/")) relative = name.substr(10);
        else continue;
        if (auto placed = placer->place(*reader, **next, relative); !placed.ok()) return placed;
    }
    return ok();
}

}  // namespace tarnel::server
