/*
 * Drains a stream in chunks of up to 16 KiB and gives up once the total would pass the limit, so
 * at most one chunk beyond it is read.
 */
#include "tarnel_platforms/lib/ReadBounded.hpp"

namespace tarnel::platforms {

Result<std::string> read_bounded(std::istream& in, std::size_t max_bytes, std::string_view what) {
    std::string out;
    char buffer[16384];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and sets failbit with eofbit, so gcount decides how
        // many bytes to keep.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (out.size() + got > max_bytes)
            return Error::msg(std::string(what) + " is larger than " + std::to_string(max_bytes) + " bytes");
        out.append(buffer, got);
    }
    if (in.bad()) return Error::msg("failed to read " + std::string(what));
    return out;
}

}  // namespace tarnel::platforms
