/*
 * Answers questions about memory, processors and processes from the text files under /proc. Small
 * readers turn a file into numbers or nullopt, and the public functions decide which gaps get a
 * substitute and which make the whole answer fail. Processor load needs two calls of
 * ProcessTable::refresh(), since it is the difference between two samples that the table keeps;
 * find() then looks into the latest result.
 */
#include "platform/SystemInfo.hpp"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "tarnel_core/text/Trim.hpp"

namespace tarnel::platform {
namespace {

// The whole of a small pseudo-file; nullopt when it cannot be read.
std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // The size is not asked beforehand, because files under /proc usually report zero. An empty
    // file sets the fail bit of `text`, not of `in`, and so gives an empty string rather than
    // nullopt.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

// Reads the leading digits and ignores what follows: "12 kB" gives 12. No digit at the start, a
// leading space or sign, or a number beyond 64 bits gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return v;
}

// Setting the wall clock does not move this one, so differences between two readings stay usable
// as elapsed time.
double monotonic_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct ProcStat {
    std::uint64_t cpu_ticks = 0;
};

// utime + stime of /proc/<pid>/stat; the command name may hold spaces and parentheses.
std::optional<ProcStat> read_stat(const std::string& dir) {
    auto text = read_file((dir + "/stat").c_str());
    if (!text) return std::nullopt;
    // The last parenthesis ends the name even if the name holds some itself: in "7 (a) b) S 1" the
    // fields go on at "S".
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text->substr(close + 1));
    std::string field;
    // After the name: state (3), ppid (4), ... utime (14), stime (15).
    std::uint64_t utime = 0, stime = 0;
    // Counting starts at 3 because the text behind the name begins with that field. A line that
    // ends early leaves the missing times at 0.
    for (int index = 3; index <= 15 && rest >> field; ++index) {
        if (index == 14) utime = parse_u64(field).value_or(0);
        if (index == 15) stime = parse_u64(field).value_or(0);
    }
    return ProcStat{utime + stime};
}

// Resident pages of /proc/<pid>/statm, in bytes.
std::optional<std::uint64_t> read_resident(const std::string& dir) {
    auto text = read_file((dir + "/statm").c_str());
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::uint64_t size = 0, resident = 0;
    if (!(in >> size >> resident)) return std::nullopt;
    // With pages of 4096 bytes, 500 resident pages become 2,048,000 bytes.
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<MemoryFigures> read_memory() {
    auto text = read_file("/proc/meminfo");
    if (!text) return std::nullopt;
    std::optional<std::uint64_t> total, available, free, buffers, cached, swap_total, swap_free;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view name(line.data(), colon);
        std::string_view value = text::trim_ascii(std::string_view(line).substr(colon + 1));
        std::uint64_t unit = 1;
        // "  16384 kB" is trimmed, loses its suffix and becomes 16384 * 1024 = 16,777,216 bytes. A
        // value without the suffix is taken as it stands.
        if (value.ends_with(" kB")) {
            value.remove_suffix(3);
            unit = 1024;
        }
        auto number = parse_u64(text::trim_ascii(value));
        if (!number) continue;
        const std::uint64_t bytes = *number * unit;
        if (name == "MemTotal") total = bytes;
        else if (name == "MemAvailable") available = bytes;
        else if (name == "MemFree") free = bytes;
        else if (name == "Buffers") buffers = bytes;
        else if (name == "Cached") cached = bytes;
        else if (name == "SwapTotal") swap_total = bytes;
        else if (name == "SwapFree") swap_free = bytes;
    }
    if (!total) return std::nullopt;
    MemoryFigures m;
    m.total = *total;
    m.free = free.value_or(0);
    // Kernels before 3.14 have no MemAvailable.
    m.available = available.value_or(m.free + buffers.value_or(0) + cached.value_or(0));
    // Keeps the unsigned subtraction below from wrapping round when the sum exceeds the total.
    if (m.available > m.total) m.available = m.total;
    m.used = m.total - m.available;
    m.swap_total = swap_total.value_or(0);
    // Without a SwapFree line all swap counts as free, so the used part is 0; the minimum prevents
    // a wrap here too.
    m.swap_used = m.swap_total - std::min(m.swap_total, swap_free.value_or(m.swap_total));
    return m;
}

std::uint32_t logical_cpu_count() {
    std::uint32_t count = 0;
    if (auto text = read_file("/proc/cpuinfo")) {
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line))
            if (line.starts_with("processor") && line.find(':') != std::string::npos) ++count;
    }
    // Reached when the file is unreadable or has no matching line. The result remains 0 if the
    // system call gives no count either.
    if (count == 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (online > 0) count = static_cast<std::uint32_t>(online);
    }
    return count;
}

// Builds both maps anew, so processes that have ended drop out. A process seen for the first time
// has no earlier sample and keeps the default load.
void ProcessTable::refresh() {
    const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double now = monotonic_seconds();
    std::unordered_map<std::uint32_t, ProcessFigures> figures;
    std::unordered_map<std::uint32_t, Sample> samples;

    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc) return;  // keeps the previous figures
    while (const dirent* entry = ::readdir(proc.get())) {
        auto pid = parse_u64(entry->d_name);
        // parse_u64 would take "12x" as 12, so the name must also consist of digits up to its end.
        if (!pid || *pid > UINT32_MAX || entry->d_name[std::strspn(entry->d_name, "0123456789")] != '\0') continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        auto stat = read_stat(dir);
        auto resident = read_resident(dir);
        if (!stat || !resident) continue;  // ended meanwhile
        const auto id = static_cast<std::uint32_t>(*pid);
        ProcessFigures f;
        f.resident_bytes = *resident;
        if (auto before = samples_.find(id); before != samples_.end() && ticks_per_second > 0) {
            const double elapsed = now - before->second.at_seconds;
            // A counter lower than before means that the id now belongs to another process; the
            // difference counts as 0 instead of wrapping.
            const std::uint64_t ticks = stat->cpu_ticks >= before->second.cpu_ticks ? stat->cpu_ticks - before->second.cpu_ticks : 0;
            // 50 ticks at 100 per second are 0.5 s of work; over 2 s that makes 25 %. Several busy
            // threads can exceed 100 %.
            if (elapsed > 0) f.cpu_percent = static_cast<float>(static_cast<double>(ticks) / ticks_per_second / elapsed * 100.0);
        }
        figures.emplace(id, f);
        samples.emplace(id, Sample{stat->cpu_ticks, now});
    }
    figures_ = std::move(figures);
    samples_ = std::move(samples);
}

// The pointer leads into the table's own map, so it must not be used after the next refresh().
const ProcessFigures* ProcessTable::find(std::uint32_t pid) const {
    auto it = figures_.find(pid);
    return it == figures_.end() ? nullptr : &it->second;
}

// An empty list, not nullopt: callers can tell the two apart.
std::optional<std::vector<DisplaySize>> displays() { return std::vector<DisplaySize>{}; }

std::string os_name() { return "linux"; }

}  // namespace tarnel::platform
