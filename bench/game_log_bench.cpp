// Parses a game log file the way the capture does: read in chunks of CHUNK
// bytes, fed to the parser, items taken as views until it waits. Prints one line
// "bytes=B entries=E plain=P undecodable=U errors=X max_pending=M".
//
// usage: tarnel_game_log_bench FILE [CHUNK]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tarnel_parsing/log/LogParser.hpp"

namespace lp = tarnel::parsing::log;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [CHUNK]\n", argv[0]);
        return 2;
    }
    const std::size_t chunk = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 65536;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    lp::LogParser parser;
    std::vector<char> buf(chunk);
    std::size_t bytes = 0, entries = 0, plain = 0, undecodable = 0, errors = 0, max_pending = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        bytes += n;
        parser.feed(std::string_view(buf.data(), n));
        for (;;) {
            auto next = parser.next_view();
            if (!next.ok()) {
                ++errors;
                if (!parser.take_undecodable()) break;
                continue;
            }
            if (!*next || std::holds_alternative<lp::Incomplete>(**next)) break;
            if (std::holds_alternative<lp::EventView>(**next)) ++entries;
            else if (std::holds_alternative<lp::TextView>(**next)) ++plain;
            else ++undecodable;
        }
        max_pending = std::max(max_pending, parser.pending());
    }
    std::printf("bytes=%zu entries=%zu plain=%zu undecodable=%zu errors=%zu max_pending=%zu\n", bytes, entries, plain,
                undecodable, errors, max_pending);
    return 0;
}
