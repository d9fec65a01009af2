// Parse and expand a real-sized generated game version (100 libraries, an
// LWJGL group, an asset index of 4,000 objects) into its download list, next to
// reading the same three JSON texts with nlohmann alone. Prints the median time
// per run of each and their ratio.
//
// usage: tarnel_version_expand_bench [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_app/managers/minecraft/tests/GeneratedVersion.hpp"
#include "tarnel_core/Json.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Takes a copy, so sorting leaves the caller's samples in order. `v` must not be empty. For an
// even count this is the upper of the two middle values: with 200 samples, index 100, the 101st
// smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    auto g = tarnel::minecraft::test::generate_version(100, 4000, "https://libraries.example/",
                                                            "https://assets.example/5.json");
    // The documents are turned into text once, outside the timed part, so both sides read the same
    // bytes in every run.
    const std::string version = g.version.dump(), lwjgl = g.lwjgl.dump(), assets = g.assets.dump();
    std::printf("input: version %zu bytes (100 libraries), lwjgl %zu bytes, asset index %zu bytes (4000 objects)\n",
                version.size(), lwjgl.size(), assets.size());

    // A fixed system and version, so the rules give the same download list whatever machine runs
    // the benchmark.
    const tarnel::minecraft::RuleContext ctx{pelmora::Os::Osx, "13.4.1"};
    std::vector<double> ours, reference;
    std::size_t downloads = 0, checksum = 0;
    // Five runs more than asked for: 200 gives 205 passes, of which the last 200 are kept.
    for (int i = 0; i < runs + 5; ++i) {
        auto t0 = Clock::now();
        auto v = pelmora::read_version_info(version);
        auto group = pelmora::read_library_group(lwjgl);
        auto index = pelmora::read_assets_index(assets);
        // Checked before the results are dereferenced below; the check itself falls inside the
        // timed part.
        if (!v.ok() || !group.ok() || !index.ok()) {
            std::fprintf(stderr, "parse failed\n");
            return 1;
        }
        // A copy, as `v` is still needed for the client download and the id; the group's libraries
        // are appended to it.
        std::vector<pelmora::Library> libs = v->libraries;
        libs.insert(libs.end(), group->libraries.begin(), group->libraries.end());
        auto list = tarnel::minecraft::libraries_into_vec_downloadable(libs, "/rt/libraries", ctx);
        list.push_back(tarnel::minecraft::version_download_into_downloadable(v->downloads.at("client"),
                                                                                     v->id, "/rt"));
        // The index is moved in, since nothing reads it afterwards.
        auto objects = tarnel::minecraft::assets_index_into_vec_downloadable(std::move(*index), "/rt/assets",
                                                                                     "https://assets.example/");
        for (auto& d : objects) list.push_back(std::move(d));
        // One reading ends the first interval and starts the second. The models and lists live
        // until the end of the pass, so freeing them is in neither.
        auto t1 = Clock::now();

        auto a = nlohmann::json::parse(version);
        auto b = nlohmann::json::parse(lwjgl);
        auto c = nlohmann::json::parse(assets);
        auto t2 = Clock::now();

        // `downloads` keeps the last run's count, while `checksum` adds up over all passes,
        // warm-up included. Printing both makes the results of the work observable.
        downloads = list.size();
        checksum += a.size() + b.size() + c["objects"].size();
        if (i < 5) continue;  // warm-up
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        reference.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double o = median(ours), r = median(reference);
    std::printf("downloads per expansion: %zu (checksum %zu)\n", downloads, checksum);
    std::printf("ours (parse into models + expand):  %8.3f ms per run (median of %d)\n", o, runs);
    std::printf("nlohmann::json::parse alone:        %8.3f ms per run (median of %d)\n", r, runs);
    // Below 1 the full expansion beats the bare parse; 9 ms against 6 ms prints 1.50x.
    std::printf("ratio ours / nlohmann:              %8.2fx (target under 2x)\n", o / r);
    return 0;
}
