#include "tarnel_app/managers/server/ModloaderLaunch.hpp"

#include <algorithm>
#include <system_error>

#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/JsonError.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/RecordFile.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kModloaderLaunchLog = "tarnel_app::managers::server::modloader";

bool is_arg_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\n'; }

char escaped(char c) {
    switch (c) {
        case 'n': return '\n';
        case 't': return '\t';
        case 'r': return '\r';
        case 'f': return '\f';
        default: return c;
    }
}

}  // namespace

std::vector<std::string> split_argument_line(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_arg_space(line[i])) ++i;
        if (i >= line.size()) break;
        if (line[i] == '#') break;
        std::string arg;
        while (i < line.size() && !is_arg_space(line[i])) {
            const char c = line[i++];
            if (c != '"' && c != '\'') {
                arg.push_back(c);
                continue;
            }
            while (i < line.size() && line[i] != c) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    arg.push_back(escaped(line[i + 1]));
                    i += 2;
                } else {
                    arg.push_back(line[i++]);
                }
            }
            if (i < line.size()) ++i;  // the closing quote
        }
        out.push_back(std::move(arg));
    }
    return out;
}

LaunchConfig parse_forge_args(std::string_view text) {
    LaunchConfig config;
    bool found_main = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text::trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        auto words = split_argument_line(line);
        if (words.empty()) continue;
        auto append = [&](std::vector<std::string>& to) { to.insert(to.end(), words.begin(), words.end()); };
        if (line.front() == '@') {
            append(config.extra_jvm_args);
        } else if (found_main) {
            append(config.extra_game_args);
        } else if (line.front() == '-') {
            append(config.extra_jvm_args);
        } else if (line.find('.') != std::string_view::npos) {
            config.main_class = words.front();
            found_main = true;
            words.erase(words.begin());
            append(config.extra_game_args);
        }
    }
    return config;
}

std::optional<fs::path> find_args_file(const fs::path& data_dir, std::string_view version) {
    if (exists_blocking(data_dir / "unix_args.txt")) return data_dir / "unix_args.txt";
    const fs::path homes[] = {data_dir / "libraries/net/minecraftforge/forge", data_dir / "libraries/net/neoforged/neoforge",
                              data_dir / "libraries/net/neoforged/forge"};
    if (!version.empty())
        for (const auto& home : homes)
            if (exists_blocking(home / version / "unix_args.txt")) return home / version / "unix_args.txt";
    std::vector<fs::path> found;
    for (const auto& home : homes) {
        std::error_code ec;
        for (fs::directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
            if (exists_blocking(it->path() / "unix_args.txt")) found.push_back(it->path() / "unix_args.txt");
        if (!found.empty()) break;
    }
    if (found.empty()) return std::nullopt;
    // The version ending with the requested one (a Forge version is written with its game version first).
    for (const auto& f : found) {
        const std::string dir = f.parent_path().filename().string();
        if (!version.empty() && dir.size() >= version.size() && dir.ends_with(version)) return f;
    }
    std::sort(found.begin(), found.end());
    return found.back();
}

namespace {

// Through the reader of records: a link in its place is not followed, and a
// damaged optional member reads as none, with one warning.
Result<LaunchConfig> read_launch_config_blocking(const fs::path& server_root) {
    const fs::path file = server_root / "modloader_config.json";
    auto read = rt_path::read_record<LaunchConfig>(file, kMaxServerFileBytes);
    if (!read.ok()) {
        if (rt_path::record_absent(read.error())) return LaunchConfig{};
        if (read.error().is<serde::JsonError>())
            return std::move(read).error().context("Failed to parse modloader_config.json");
        return std::move(read).error().context("Failed to read modloader_config.json");
    }
    if (!read->damaged.empty()) TLOG_WARN(kModloaderLaunchLog, "{}", rt_path::damage_report(file, read->damaged));
    return std::move(read->value);
}

}  // namespace

rt::Task<Result<LaunchConfig>> read_launch_config(fs::path server_root) {
    auto job = [root = server_root.string()] { return read_launch_config_blocking(root); };
    co_return co_await rt::spawn_blocking(std::move(job));
}

rt::Task<Result<void>> save_launch_config(fs::path server_root, LaunchConfig config) {
    std::string text = domain::server::write_launch_config(config);
    auto written = co_await rt_path::write_atomic(server_root / "modloader_config.json", std::move(text));
    if (!written.ok()) co_return std::move(written).error().context("Failed to write modloader_config.json");
    co_return ok();
}

}  // namespace tarnel::server
