#include "tarnel_app/managers/metadata/cache/ModFileHash.hpp"

#include <unistd.h>

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "tarnel_app/managers/metadata/ScaleModImage.hpp"
#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/metadata/cache/MetadataRows.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/io/OsError.hpp"
#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_scheduler/CpuPool.hpp"

namespace tarnel::metadata {
namespace {

constexpr std::uint32_t kM = 0x5bd1e995;
constexpr std::size_t kSlice = 64 * 1024;

// The fingerprint skips tab, line feed, carriage return and space.
constexpr std::array<bool, 256> kWhitespace = [] {
    std::array<bool, 256> t{};
    t['\t'] = t['\n'] = t['\r'] = t[' '] = true;
    return t;
}();

// Eight bytes, the first in the low end.
std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;

// The high bit of each byte of `w` that is zero, and no other bit.
constexpr std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }

// The number of bytes of `mask` with their high bit set (its other bits clear):
// the multiply adds the eight 0/1 bytes into the top one, without needing a
// popcount instruction.
constexpr unsigned count_marked(std::uint64_t mask) { return static_cast<unsigned>(((mask >> 7) * kOnes) >> 56); }

// The high bit of each whitespace byte of `w`.
constexpr std::uint64_t whitespace_mask(std::uint64_t w) {
    return zero_bytes(w ^ (kOnes * '\t')) | zero_bytes(w ^ (kOnes * '\n')) | zero_bytes(w ^ (kOnes * '\r')) |
           zero_bytes(w ^ (kOnes * ' '));
}
static_assert(count_marked(whitespace_mask(0x200d0a0900000000ull)) == 4);
static_assert(count_marked(whitespace_mask(0x2121080b0c1f21a0ull)) == 0);

// `w` without the bytes marked in `mask` (as whitespace_mask marks them), the
// kept ones in order from the low end: each marked byte, the highest first,
// is dropped by moving the bytes above it down by one.
constexpr std::uint64_t drop_marked(std::uint64_t w, std::uint64_t mask) {
    while (mask != 0) {
        const unsigned top = 63 - static_cast<unsigned>(std::countl_zero(mask));  // the byte's high bit
        const std::uint64_t below = (std::uint64_t{1} << (top - 7)) - 1;
        w = (w & below) | ((w >> 8) & ~below);
        mask &= below;
    }
    return w;
}
static_assert(drop_marked(0x4847204645204320ull, whitespace_mask(0x4847204645204320ull)) == 0x0000004847464543ull);
static_assert(drop_marked(0x2020202020202020ull, whitespace_mask(0x2020202020202020ull)) == 0);

// Eight bytes, the low end first.
void store_word(std::uint8_t* p, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

Error os_failure(const std::string& what) { return Error::msg(what + ": " + io::os_error_text(errno)); }

template <std::size_t N>
void copy_digest(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& digest) {
    std::memcpy(out.data(), digest.data(), std::min(N, digest.size()));
}

Result<std::size_t> read_bytes(int fd, std::uint8_t* buffer, std::size_t size, const std::filesystem::path& path) {
    const ssize_t n = io::read_some(fd, buffer, size);
    if (n < 0) return os_failure("could not read " + path.string());
    return static_cast<std::size_t>(n);
}

// What one read of the file gives before the archive is parsed.
struct Digests {
    std::array<std::uint8_t, 64> sha512{};
    std::array<std::uint8_t, 20> sha1{};
    std::uint32_t murmur2 = 0;
    std::uint64_t filesize = 0;
};

// The digests of `data`, whose bytes are used up: each slice is digested while
// in cache and its kept bytes are then moved to the front of `data`, where the
// fingerprint reads them once their count is known.
Digests digest_consuming(std::span<std::uint8_t> data) {
    digest::Hasher sha512(digest::Algorithm::Sha512), sha1(digest::Algorithm::Sha1);
    std::size_t kept = 0;
    for (std::size_t at = 0; at < data.size(); at += kSlice) {
        const auto slice = data.subspan(at, std::min(kSlice, data.size() - at));
        sha512.update(std::as_bytes(slice));
        sha1.update(std::as_bytes(slice));
        kept += compact_kept(slice, data.data() + kept);
    }
    Murmur2 fingerprint(kept);
    fingerprint.update_kept(data.first(kept));
    Digests out;
    copy_digest(out.sha512, sha512.finish());
    copy_digest(out.sha1, sha1.finish());
    out.murmur2 = fingerprint.finish();
    out.filesize = data.size();
    return out;
}

// Two streamed passes over a file too large to hold.
Result<Digests> digest_streamed(int fd, const std::filesystem::path& path) {
    std::vector<std::uint8_t> buffer(1 << 20);
    digest::Hasher sha512(digest::Algorithm::Sha512), sha1(digest::Algorithm::Sha1);
    std::uint64_t kept = 0, total = 0;
    for (;;) {
        const std::size_t n = TRY(read_bytes(fd, buffer.data(), buffer.size(), path));
        if (n == 0) break;
        std::span<const std::uint8_t> chunk(buffer.data(), n);
        sha512.update(std::as_bytes(chunk));
        sha1.update(std::as_bytes(chunk));
        kept += count_kept(chunk);
        total += n;
    }
    if (::lseek(fd, 0, SEEK_SET) < 0) return os_failure("could not seek " + path.string());
    Murmur2 fingerprint(kept);
    for (;;) {
        const std::size_t n = TRY(read_bytes(fd, buffer.data(), buffer.size(), path));
        if (n == 0) break;
        fingerprint.update(std::span<const std::uint8_t>(buffer.data(), n));
    }
    Digests out;
    copy_digest(out.sha512, sha512.finish());
    copy_digest(out.sha1, sha1.finish());
    out.murmur2 = fingerprint.finish();
    out.filesize = total;
    return out;
}

struct Parsed {
    Result<std::optional<mods::ModFileMetadata>> metadata = std::optional<mods::ModFileMetadata>();
    std::optional<std::vector<std::uint8_t>> icon;
};

// `Archive` is an opener or a read directory.
template <class Archive>
Parsed parse_archive(const Archive& archive) {
    Parsed out;
    out.metadata = mods::parse_metadata(archive);
    if (out.metadata.ok() && *out.metadata && (*out.metadata)->icon) {
        if (auto icon = mods::read_icon_entry(archive, *(*out.metadata)->icon, kIconEntryLimit))
            out.icon.emplace(icon->begin(), icon->end());
    }
    return out;
}

// A jar in memory through its directory; one the directory reader does not
// take (zip64, other methods, data before the archive) through libarchive.
Parsed parse_in_memory(std::string_view whole) {
    if (auto zip = compression::ZipDirectory::open(whole); zip.ok()) return parse_archive(*zip);
    const mods::OpenArchive open = [whole] { return compression::ArchiveReader::open_zip_memory(whole); };
    return parse_archive(open);
}

Result<std::filesystem::path> content_path(const std::filesystem::path& folder, const std::string& entry, bool enabled) {
    std::filesystem::path path = folder / entry;
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (name == ".." || dot == std::string::npos || dot == 0)
        return Error::msg("mod file `" + entry + "` has no extension");
    if (!enabled) path += ".disabled";
    return path;
}

// The whole read, or the two streamed passes and their digests.
struct Read {
    Digests digests;
    std::string whole;  // empty when streamed
    bool streamed = false;
};

Result<Read> read_and_digest(const std::filesystem::path& path) {
    // A content folder may hold anything under an accepted name: only a regular
    // file is read (a named pipe would stall the scan, a device never ends).
    auto opened = rt_path::open_regular_file(path, rt_path::FinalLink::Follow);
    if (!opened.ok()) return std::move(opened).error();
    const int fd = opened->fd.get();
    Read out;
    if (opened->size > kWholeReadLimit) {
        out.streamed = true;
        out.digests = TRY(digest_streamed(fd, path));
        return out;
    }
    // One read; the file may grow meanwhile, so read to its end.
    out.whole.resize(static_cast<std::size_t>(opened->size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == out.whole.size()) {
            if (out.whole.size() > kWholeReadLimit) {
                // Grew past the limit while read: stream it instead.
                if (::lseek(fd, 0, SEEK_SET) < 0) return os_failure("could not seek " + path.string());
                out.whole.clear();
                out.streamed = true;
                out.digests = TRY(digest_streamed(fd, path));
                return out;
            }
            out.whole.resize(out.whole.size() * 2);
        }
        const std::size_t n = TRY(read_bytes(fd, reinterpret_cast<std::uint8_t*>(out.whole.data()) + have,
                                            out.whole.size() - have, path));
        if (n == 0) break;
        have += n;
    }
    out.whole.resize(have);
    return out;
}

// A small icon scaled here; a large one, or one whose header the decoder does
// not know, is left raw for scale_icon and its permit.
void scale_small_icon(ModFileParseResult& out, const std::string& entry) {
    if (!out.icon_data) return;
    const std::span<const std::uint8_t> image(out.icon_data->data(), out.icon_data->size());
    if (!scales_without_permit(image)) return;
    out.icon_png = scale_icon_here(entry, image);
    out.icon_data.reset();
}

Result<ModFileParseResult> hash_and_parse_now(const std::filesystem::path& path, const std::string& entry) {
    Read read = TRY(read_and_digest(path));
    Parsed parsed;
    if (read.streamed) {
        const mods::OpenArchive open = [&path] {
            return compression::ArchiveReader::open(path, compression::ArchiveKind::Zip);
        };
        parsed = parse_archive(open);
    } else {
        // Parsed first: the digests use the bytes up.
        std::string& whole = read.whole;
        parsed = parse_in_memory(whole);
        read.digests = digest_consuming(std::span(reinterpret_cast<std::uint8_t*>(whole.data()), whole.size()));
    }
    ModFileParseResult out;
    out.sha512 = read.digests.sha512;
    out.sha1 = read.digests.sha1;
    out.murmur2 = read.digests.murmur2;
    out.filesize = read.digests.filesize;
    if (!parsed.metadata.ok()) {
        TLOG_DEBUG(kCacheLog, "could not parse mod metadata for {}: {}", entry, parsed.metadata.error().debug());
        return out;
    }
    out.metadata = std::move(*parsed.metadata);
    out.icon_data = std::move(parsed.icon);
    scale_small_icon(out, entry);
    return out;
}

}  // namespace

bool is_fingerprint_whitespace(std::uint8_t b) { return kWhitespace[b]; }

std::uint64_t count_kept(std::span<const std::uint8_t> bytes) {
    std::uint64_t skipped = 0;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) skipped += count_marked(whitespace_mask(load_word(bytes.data() + at)));
    for (; at < bytes.size(); ++at) skipped += kWhitespace[bytes[at]];
    return bytes.size() - skipped;
}

std::size_t compact_kept_portable(std::span<const std::uint8_t> in, std::uint8_t* out) {
    // A word is written whole at the end of the kept bytes, so it never reaches past the word read.
    std::size_t kept = 0, at = 0;
    for (; at + 8 <= in.size(); at += 8) {
        const std::uint64_t word = load_word(in.data() + at);
        const std::uint64_t mask = whitespace_mask(word);
        if (mask == 0) {
            store_word(out + kept, word);
            kept += 8;
            continue;
        }
        store_word(out + kept, drop_marked(word, mask));
        kept += 8 - count_marked(mask);
    }
    for (; at < in.size(); ++at) {
        const std::uint8_t b = in[at];
        out[kept] = b;
        kept += !kWhitespace[b];
    }
    return kept;
}

#if defined(__x86_64__)
namespace {

// For each mask of whitespace among eight bytes (bit i: byte i), the places of
// the kept bytes in order, then 0x80 (which a byte shuffle turns into zero),
// and their count; `high` holds the same places for the upper eight bytes of 16.
struct KeptLanes {
    std::uint8_t low[256][8];
    std::uint8_t high[256][8];
    std::uint8_t count[256];
};

constexpr KeptLanes kKeptLanes = [] {
    KeptLanes t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned n = 0;
        for (unsigned b = 0; b < 8; ++b) {
            if ((mask >> b & 1) != 0) continue;
            t.low[mask][n] = static_cast<std::uint8_t>(b);
            t.high[mask][n] = static_cast<std::uint8_t>(b + 8);
            ++n;
        }
        for (unsigned j = n; j < 8; ++j) t.low[mask][j] = t.high[mask][j] = 0x80;
        t.count[mask] = static_cast<std::uint8_t>(n);
    }
    return t;
}();

// Sixteen bytes at a time, without a branch on the data: each half's kept
// bytes are gathered by one shuffle and written as eight bytes at the end of
// the kept ones, so no write reaches past the 16 bytes read.
__attribute__((target("ssse3"))) std::size_t compact_kept_ssse3(std::span<const std::uint8_t> in, std::uint8_t* out) {
    const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), sp = _mm_set1_epi8(' ');
    std::size_t kept = 0, at = 0;
    for (; at + 16 <= in.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + at));
        const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                        _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, sp)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ws));
        const unsigned low = mask & 0xff, high = mask >> 8;
        std::uint64_t low_lanes, high_lanes;
        std::memcpy(&low_lanes, kKeptLanes.low[low], sizeof low_lanes);
        std::memcpy(&high_lanes, kKeptLanes.high[high], sizeof high_lanes);
        const __m128i packed = _mm_shuffle_epi8(
            v, _mm_set_epi64x(static_cast<long long>(high_lanes), static_cast<long long>(low_lanes)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kept), packed);
        kept += kKeptLanes.count[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kept), _mm_srli_si128(packed, 8));
        kept += kKeptLanes.count[high];
    }
    return kept + compact_kept_portable(in.subspan(at), out + kept);
}

}  // namespace
#endif

std::size_t compact_kept(std::span<const std::uint8_t> in, std::uint8_t* out) {
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return compact_kept_ssse3(in, out);
#endif
    return compact_kept_portable(in, out);
}

Murmur2::Murmur2(std::uint64_t kept_length) : h_(1u ^ static_cast<std::uint32_t>(kept_length)) {}

void Murmur2::block(std::uint32_t k) {
    k *= kM;
    k ^= k >> 24;
    k *= kM;
    h_ *= kM;
    h_ ^= k;
}

void Murmur2::update(std::span<const std::uint8_t> bytes) {
    // The pending kept bytes (fewer than four) sit in the low end of `pending`.
    std::uint64_t pending = 0;
    unsigned have = tail_len_;
    for (unsigned i = 0; i < have; ++i) pending |= std::uint64_t{tail_[i]} << (8 * i);
    auto push = [&](std::uint8_t b) {
        pending |= std::uint64_t{b} << (8 * have);
        if (++have == 4) {
            block(static_cast<std::uint32_t>(pending));
            pending = 0;
            have = 0;
        }
    };
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t word = load_word(bytes.data() + at);
        if (const std::uint64_t mask = whitespace_mask(word); mask != 0) {
            const std::uint64_t kept = drop_marked(word, mask);
            const unsigned n = 8 - count_marked(mask);
            for (unsigned i = 0; i < n; ++i) push(static_cast<std::uint8_t>(kept >> (8 * i)));
            continue;
        }
        // Eight kept bytes after `have` pending ones: two whole blocks, `have` bytes left over.
        const unsigned shift = 8 * have;
        block(static_cast<std::uint32_t>(pending | (word << shift)));
        const std::uint64_t rest = word >> (32 - shift);
        block(static_cast<std::uint32_t>(rest));
        pending = have == 0 ? 0 : word >> (64 - shift);
    }
    for (; at < bytes.size(); ++at)
        if (!kWhitespace[bytes[at]]) push(bytes[at]);
    for (unsigned i = 0; i < have; ++i) tail_[i] = static_cast<std::uint8_t>(pending >> (8 * i));
    tail_len_ = have;
}

void Murmur2::update_kept(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    // Completes the pending block first.
    for (; tail_len_ != 0 && at < bytes.size(); ++at) {
        if (tail_len_ < 3) {
            tail_[tail_len_++] = bytes[at];
            continue;
        }
        block(tail_[0] | std::uint32_t{tail_[1]} << 8 | std::uint32_t{tail_[2]} << 16 | std::uint32_t{bytes[at]} << 24);
        tail_len_ = 0;
    }
    for (; at + 4 <= bytes.size(); at += 4) {
        std::uint32_t k;
        std::memcpy(&k, bytes.data() + at, sizeof k);
        if constexpr (std::endian::native == std::endian::big) k = __builtin_bswap32(k);
        block(k);
    }
    for (; at < bytes.size(); ++at) tail_[tail_len_++] = bytes[at];
}

std::uint32_t Murmur2::finish() {
    switch (tail_len_) {
        case 3: h_ ^= static_cast<std::uint32_t>(tail_[2]) << 16; [[fallthrough]];
        case 2: h_ ^= static_cast<std::uint32_t>(tail_[1]) << 8; [[fallthrough]];
        case 1:
            h_ ^= tail_[0];
            h_ *= kM;
    }
    h_ ^= h_ >> 13;
    h_ *= kM;
    h_ ^= h_ >> 15;
    return h_;
}

std::uint32_t murmur2_of(std::string_view bytes) {
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    Murmur2 m(count_kept(data));
    m.update(data);
    return m.finish();
}

rt::Task<Result<ModFileParseResult>> hash_and_parse_mod_file(std::filesystem::path folder, std::string entry,
                                                             bool enabled) {
    CO_TRY(auto path, content_path(folder, entry, enabled));
    // One CPU job reads, parses, digests and scales: each hand-off between
    // threads costs about as much as reading a jar from the page cache.
    auto work = [path = std::move(path), entry = std::move(entry)] { return hash_and_parse_now(path, entry); };
    auto job = rt::cpu_block(std::move(work));
    co_return co_await std::move(job);
}

}  // namespace tarnel::metadata
