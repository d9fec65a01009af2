#pragma once
// Hashing and parsing one installed content file: SHA-1, SHA-512, the
// CurseForge fingerprint (MurmurHash2 with seed 1 over the bytes other than
// tab, line feed, carriage return and space, its length input the count of
// those kept bytes), the size, the loader metadata and the raw icon bytes.
//
// A file up to kWholeReadLimit is read once into memory and everything is
// computed from that one read; a larger one is streamed twice (the digests
// and the kept count first, then the fingerprint) through fixed buffers.
// The work, the read included, is one job on the CPU pool, never on the
// runtime's threads. A file that is not a zip archive has no metadata; an icon
// entry that is missing, corrupt or larger than kIconEntryLimit is no icon. An
// icon that decodes to at most kSharedScaleBytes is scaled in the same job.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/metadata/mods/ModFileMetadata.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata {

inline constexpr std::uint64_t kWholeReadLimit = std::uint64_t{64} << 20;
inline constexpr std::size_t kIconEntryLimit = std::size_t{4} << 20;

struct ModFileParseResult {
    std::optional<mods::ModFileMetadata> metadata;
    // The raw icon, left for scale_icon when it is too large to scale with the hashing.
    std::optional<std::vector<std::uint8_t>> icon_data;
    // The icon already scaled to a PNG (an icon that failed to scale is logged and neither).
    std::optional<std::vector<std::uint8_t>> icon_png;
    std::array<std::uint8_t, 64> sha512{};
    std::array<std::uint8_t, 20> sha1{};
    std::uint32_t murmur2 = 0;
    std::uint64_t filesize = 0;
};

// The fingerprint fed in pieces; block boundaries may fall anywhere.
class Murmur2 {
public:
    // `kept_length`: the number of kept bytes that will be fed (its low 32 bits count).
    explicit Murmur2(std::uint64_t kept_length);
    // Feeds raw bytes; the whitespace bytes are dropped here.
    void update(std::span<const std::uint8_t> bytes);
    // Feeds bytes known to hold no whitespace.
    void update_kept(std::span<const std::uint8_t> bytes);
    std::uint32_t finish();

private:
    void block(std::uint32_t k);
    std::uint32_t h_;
    std::uint8_t tail_[3]{};
    unsigned tail_len_ = 0;
};

bool is_fingerprint_whitespace(std::uint8_t b);
std::uint64_t count_kept(std::span<const std::uint8_t> bytes);
// Copies the kept bytes of `in` to `out` in order and returns their count.
// `out` may be `in.data()` or any place before it: nothing is written past the
// end of the bytes read so far.
std::size_t compact_kept(std::span<const std::uint8_t> in, std::uint8_t* out);
// The same in plain integer code, as processors without the vector
// instructions that compact_kept uses run it.
std::size_t compact_kept_portable(std::span<const std::uint8_t> in, std::uint8_t* out);
// The fingerprint of a whole byte string.
std::uint32_t murmur2_of(std::string_view bytes);

// The file `folder/entry`, or `folder/entry.disabled`-style (the extension
// followed by ".disabled") when not enabled.
rt::Task<Result<ModFileParseResult>> hash_and_parse_mod_file(std::filesystem::path folder, std::string entry,
                                                             bool enabled);

}  // namespace tarnel::metadata
