// Searches a stored game log the way the service's log search does (the same
// reader and matcher, in this process) and prints one line "matches=M", so
// that one search can be profiled without the service around it.
//
// usage: tarnel_game_log_search_bench FILE QUERY [case] [word] [regex]

#include <cstdio>
#include <string_view>

#include "tarnel_app/managers/launch/logs/LogSearch.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE QUERY [case] [word] [regex]\n", argv[0]);
        return 2;
    }
    tarnel::launch::LogSearchOptions options;
    for (int i = 3; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "case") options.match_case = true;
        else if (flag == "word") options.match_whole_word = true;
        else if (flag == "regex") options.use_regex = true;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    auto found = tarnel::launch::search_log(tarnel::launch::GameLog::stored(argv[1]), argv[2], options);
    if (!found.ok()) {
        std::fprintf(stderr, "%s\n", found.error().display().c_str());
        return 1;
    }
    std::printf("matches=%zu\n", found->size());
    return 0;
}
