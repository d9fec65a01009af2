// Driver of bench/download.sh.
//
//   tarnel_download_bench run <list.tsv> <out-dir> [concurrency]
//       Downloads every "url<TAB>sha1<TAB>size<TAB>relative path" line with
//       download_multiple (SHA-1 and size verified) into <out-dir>.
//   tarnel_download_bench delayed <files> <delay-ms> <concurrency> <out-dir>
//       Against an in-process fake server that delays every answer.
//   tarnel_download_bench faults <files> <concurrency> <out-dir>
//       A clean run, then one with 5% 503s, 1% resets mid-body, one wrong
//       body and one 429 with Retry-After: 2, against the in-process fake;
//       its bound is the clean run + the Retry-After wait + the first two
//       back-off steps of a retried file.
//
// Each mode prints one line of key=value pairs on standard output.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Descriptors.hpp"
#include "platform/ThreadPriority.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnel;
using Clock = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, so a change of the system time during a run cannot
// distort the figure.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The kernel's high-water mark for the whole process, in KiB on Linux. It never falls, so it also
// covers the file list and everything else allocated before the download.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string sha1(std::string_view data) {
    digest::Hasher h(digest::Algorithm::Sha1);
    h.update(data);
    return h.finish_hex();
}

// Uses one number twice: as the count of files in flight and as the limit of connections per host.
// If the second were lower, files would queue for a connection and the requested concurrency would
// not be what is measured. The downloader is a local, so the task has to finish inside block_on
// before it goes away.
Result<bool> download(rt::Runtime& runtime, const std::vector<net::Downloadable>& files, std::size_t concurrency) {
    auto options = net::DownloadOptionsBuilder().concurrency(concurrency).build();
    net::DownloaderSettings settings;
    settings.max_connections_per_host = static_cast<unsigned>(concurrency);
    const net::Downloader downloader(std::move(settings));
    return testkit::block_on(runtime, downloader.download_multiple(files, std::move(options)));
}

// Reads the whole list before the clock starts, so neither parsing nor building the runtime is
// part of wall_ms. The byte total is the sum of the listed sizes, not a count of what came over
// the network.
int run_list(const fs::path& list, const fs::path& out, std::size_t concurrency) {
    std::vector<net::Downloadable> files;
    std::ifstream in(list);
    std::string line;
    std::uint64_t bytes = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string url, digest, size, rel;
        std::getline(fields, url, '\t');
        std::getline(fields, digest, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, rel, '\t');
        // Skips blank lines before the size is converted. A line with a url needs a numeric third
        // field, because std::stoull throws on an empty or non-numeric one.
        if (url.empty()) continue;
        files.push_back(net::Downloadable(url, out / rel).with_checksum(net::Checksum::sha1(digest)).with_size(std::stoull(size)));
        bytes += std::stoull(size);
    }
    rt::Runtime runtime;
    const auto start = Clock::now();
    auto r = download(runtime, files, concurrency);
    const double wall = ms_since(start);
    if (!r) {
        std::cerr << r.error().display_chain() << "\n";
        return 1;
    }
    std::printf("wall_ms=%.1f files=%zu bytes=%llu peak_rss_kib=%ld concurrency=%zu\n", wall, files.size(),
                static_cast<unsigned long long>(bytes), peak_rss_kib(), concurrency);
    return 0;
}

// Bodies of `count` asset-like files (1 to 64 KiB), fixed seed.
std::vector<std::string> bodies(std::size_t count) {
    // The output of std::mt19937 is fixed by the C++ standard, so the same count gives the same
    // bodies on every run and figures can be compared.
    std::mt19937 gen(20240607);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        // The remainder runs from 0 to 64511, so a body has 1024 to 65535 bytes and is never
        // empty.
        std::string body(1024 + gen() % (63 * 1024), '\0');
        for (auto& c : body) c = static_cast<char>(gen() & 0xff);
        out.push_back(std::move(body));
    }
    return out;
}

// The index ties everything together: entry i is served at /f/i, saved as out/i and checked
// against data[i]. The checksum and size come from the true body, so a damaged answer cannot pass
// as correct. Handlers that look a body up by index rely on this url form.
std::vector<net::Downloadable> items(const testkit::FakeHttpServer& server, const std::vector<std::string>& data,
                                     const fs::path& out) {
    std::vector<net::Downloadable> files;
    for (std::size_t i = 0; i < data.size(); ++i)
        files.push_back(net::Downloadable(server.url("/f/" + std::to_string(i)), out / std::to_string(i))
                            .with_checksum(net::Checksum::sha1(sha1(data[i])))
                            .with_size(data[i].size()));
    return files;
}

// "bytes=N-" on a 200 answer becomes a 206 answer, as a file server would.
testkit::FakeResponse with_range(const testkit::RecordedRequest& req, const std::string& body) {
    auto range = req.header("Range");
    if (!range || range->rfind("bytes=", 0) != 0) return testkit::FakeResponse::text(body);
    // std::stoull stops at the dash, so "bytes=1000-" gives 1000; an end position after the dash
    // is ignored.
    const std::size_t first = std::stoull(range->substr(6));
    // Also catches an empty body, for which the size() - 1 below would wrap around.
    if (first >= body.size()) return testkit::FakeResponse::with_status(416);
    auto res = testkit::FakeResponse::text(body.substr(first), 206);
    // For a body of 4096 bytes and a first byte of 1000, the answer carries 3096 bytes and the
    // header "bytes 1000-4095/4096".
    res.header("Content-Range",
               "bytes " + std::to_string(first) + "-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size()));
    return res;
}

// All files share one body, so a single fixed answer serves every path and still matches each
// expected checksum. The small body keeps transfer time low next to the delay.
int run_delayed(std::size_t count, int delay_ms, std::size_t concurrency, const fs::path& out) {
    testkit::FakeHttpServer server;
    const std::string body(4096, 'd');
    server.route_prefix("GET", "/f/", testkit::FakeResponse::text(body)).delay(std::chrono::milliseconds(delay_ms));
    std::vector<std::string> data(count, body);
    auto files = items(server, data, out);
    rt::Runtime runtime;
    const auto start = Clock::now();
    auto r = download(runtime, files, concurrency);
    const double wall = ms_since(start);
    if (!r) {
        std::cerr << r.error().display_chain() << "\n";
        return 1;
    }
    // A set keeps each connection id once, so its size shows how many connections served the
    // requests; reuse makes it smaller than the request count.
    std::set<std::size_t> connections;
    for (const auto& req : server.requests()) connections.insert(req.connection);
    // The best possible time if files went in full waves: 100 files at concurrency 8 need 13
    // waves, which at 50 ms each is 650 ms. A ratio near 1 means little was added on top of the
    // delay.
    const double floor_ms = std::ceil(double(count) / double(concurrency)) * delay_ms;
    std::printf("wall_ms=%.1f floor_ms=%.0f ratio=%.3f connections=%zu concurrency=%zu requests=%zu\n", wall, floor_ms,
                wall / floor_ms, connections.size(), concurrency, server.request_count());
    return 0;
}

// Runs the same bodies twice against one server, first clean and then with faults, so the clean
// time is the baseline for the bound. The handler decides by the faulty flag, which is switched
// between the runs.
int run_faults(std::size_t count, std::size_t concurrency, const fs::path& out) {
    constexpr int kRetryAfterSeconds = 2;
    // Taken from the default options, since download() sets nothing but the concurrency. The
    // allowance thus follows a change of the default.
    const std::chrono::milliseconds first_backoff = net::DownloadOptions{}.retry_backoff;
    const double allowance_ms = kRetryAfterSeconds * 1000.0 + double((net::retry_delay(first_backoff, 1) +
                                                                      net::retry_delay(first_backoff, 2)).count());
    const auto data = bodies(count);
    testkit::FakeHttpServer server;
    // Guards all the state the request handler changes: the generator, the flags, the counters and
    // the arrival times.
    std::mutex mutex;
    // The sequence of rolls is fixed, but which request gets which roll depends on the order of
    // arrival.
    std::mt19937 gen(77);
    bool faulty = false;
    bool limited = false, corrupted = false;
    std::map<std::string, int> faults;
    std::vector<Clock::time_point> arrivals;
    Clock::time_point limited_at{};
    server.route_prefix("GET", "/f/", [&](const testkit::RecordedRequest& req) {
        // Cuts off "/f/", so "/f/12" gives index 12.
        const std::size_t index = std::stoull(req.path.substr(3));
        const std::string& body = data.at(index);
        std::lock_guard lock(mutex);
        // Recorded before any fault is chosen, so failed requests count as arrivals too.
        arrivals.push_back(Clock::now());
        if (!faulty) return with_range(req, body);
        // Fires once, on the first request for the middle file; with 100 files the 429 goes to
        // index 50 and the wrong body to index 33. With a single file both fall on index 0, and
        // the flags make them hit successive requests.
        if (!limited && index == count / 2) {
            limited = true;
            limited_at = Clock::now();
            ++faults["429"];
            return testkit::FakeResponse::with_status(429).header("Retry-After", std::to_string(kRetryAfterSeconds));
        }
        if (!corrupted && index == count / 3) {
            corrupted = true;
            ++faults["wrong"];
            auto res = testkit::FakeResponse::text(body);
            res.fault = testkit::FakeFault::CorruptBody;
            return res;
        }
        // A roll from 0 to 999: 0 to 49 is the 5% of 503s, and 50 to 59 the 1% of resets.
        const unsigned roll = gen() % 1000;
        if (roll < 50) {
            ++faults["503"];
            return testkit::FakeResponse::with_status(503);
        }
        // A request that resumes with Range is not cut again; with a roll of 50 to 59 it gets its
        // normal answer.
        if (roll < 60 && !req.header("Range")) {
            ++faults["reset"];
            auto res = testkit::FakeResponse::text(body);
            res.fault = testkit::FakeFault::TruncateBody;
            return res;
        }
        return with_range(req, body);
    });

    rt::Runtime runtime;
    auto clean_files = items(server, data, out / "clean");
    auto start = Clock::now();
    auto clean = download(runtime, clean_files, concurrency);
    const double clean_ms = ms_since(start);
    {
        // The clean run is over here. Clearing the arrivals leaves only requests of the faulty run
        // for the window count.
        std::lock_guard lock(mutex);
        faulty = true;
        arrivals.clear();
    }
    // A folder of its own, so the second run finds no finished files of the first at its targets.
    auto faulty_files = items(server, data, out / "faulty");
    start = Clock::now();
    auto r = download(runtime, faulty_files, concurrency);
    const double faulty_ms = ms_since(start);
    if (!clean || !r) {
        // If both runs failed, the error of the clean run is the one printed.
        std::cerr << (clean ? r : clean).error().display_chain() << "\n";
        return 1;
    }
    std::size_t correct = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Compares the saved bytes with the source directly instead of relying on the downloader's
        // own check. A missing file reads as an empty string, which matches no body, as each has
        // at least 1024 bytes.
        std::ifstream in(out / "faulty" / std::to_string(i), std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (got == data[i]) ++correct;
    }
    // Requests already on their way when the 429 left may still arrive just after it.
    std::size_t during_window = 0;
    {
        std::lock_guard lock(mutex);
        // With the 429 at time 0, an arrival at 5 ms is ignored, one at 300 ms is counted and one
        // at 2001 ms lies past the wait.
        for (auto at : arrivals)
            if (at > limited_at + std::chrono::milliseconds(20) && at < limited_at + std::chrono::seconds(kRetryAfterSeconds))
                ++during_window;
    }
    std::printf(
        "clean_ms=%.1f faulty_ms=%.1f allowance_ms=%.0f bound_ms=%.1f correct=%zu/%zu requests_in_retry_after_window=%zu "
        "faults_503=%d faults_reset=%d faults_wrong=%d faults_429=%d\n",
        clean_ms, faulty_ms, allowance_ms, clean_ms + allowance_ms, correct, count, during_window, faults["503"], faults["reset"], faults["wrong"],
        faults["429"]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The downloader's threads run at the priority the service gives them, in
    // a process whose table of descriptors the service sizes as it starts.
    platform::reserve_descriptor_table(1024);
    // Set before a mode builds its Runtime, so the hook is in place when pool threads start.
    rt::set_pool_thread_start(&platform::lower_priority_for_bulk_work);
    // Drops the program name, so args[0] is the mode and the size checks below count the mode as
    // one argument.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "run")
        return run_list(args[1], args[2], args.size() > 3 ? std::stoul(args[3]) : 4);
    if (args.size() >= 5 && args[0] == "delayed")
        return run_delayed(std::stoul(args[1]), std::stoi(args[2]), std::stoul(args[3]), args[4]);
    if (args.size() >= 4 && args[0] == "faults") return run_faults(std::stoul(args[1]), std::stoul(args[2]), args[3]);
    std::cerr << "usage: tarnel_download_bench run <list.tsv> <out-dir> [concurrency]\n"
                 "       tarnel_download_bench delayed <files> <delay-ms> <concurrency> <out-dir>\n"
                 "       tarnel_download_bench faults <files> <concurrency> <out-dir>\n";
    return 2;
}
