/*
 * Parses a zip's central directory from a buffer and unpacks single entries on demand.
 * ZipDirectory::open finds the end record, walks the central records it points to and checks each
 * offset and length against the buffer, so that read can later slice the data without checking
 * again. Entry names are copied, while the content stays in the caller's buffer until read copies
 * or inflates it.
 */
#include "tarnel_compression/ZipDirectory.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "tarnel_compression/ArchiveError.hpp"

namespace tarnel::compression {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// The sizes here are those of the records' fixed parts; names, extra fields and comments follow
// them.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kUnixHost = 3;

// Little-endian fields at `at`; the caller has checked the bounds.
std::uint16_t u16(std::string_view d, std::size_t at) {
    // Without the unsigned casts a byte from 0x80 up could be sign-extended and set all the higher
    // bits. Bytes 34 12 give 0x1234.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8);
}
std::uint32_t u32(std::string_view d, std::size_t at) {
    return static_cast<std::uint32_t>(u16(d, at)) | static_cast<std::uint32_t>(u16(d, at + 2)) << 16;
}

ArchiveError refused(std::string what) { return ArchiveError(ArchiveErrorKind::Read, std::move(what)); }

// A trailing slash decides first. Unix archives keep the file mode in the upper half of
// `external`: 0xA1FF0000 shifts to 0120777, whose type bits 0120000 mean a symbolic link. A mode
// without type bits counts as a file.
EntryType entry_type(const std::string& name, std::uint16_t made_by, std::uint32_t external) {
    if (!name.empty() && name.back() == '/') return EntryType::Directory;
    if ((made_by >> 8) == kUnixHost) {
        switch ((external >> 16) & 0170000) {
            case 0: case 0100000: return EntryType::File;
            case 0040000: return EntryType::Directory;
            case 0120000: return EntryType::Symlink;
            default: return EntryType::Other;
        }
    }
    // For other hosts, the MS-DOS directory attribute.
    return (external & 0x10) != 0 ? EntryType::Directory : EntryType::File;
}

// The end record: the last signature whose comment fits in the data.
std::optional<std::size_t> find_end(std::string_view d) {
    if (d.size() < kEndSize) return std::nullopt;
    // A comment holds at most 65535 bytes, so the search goes no further back. The min stops the
    // subtraction from wrapping: 100 bytes give 78 - 78 = 0.
    const std::size_t lowest = d.size() - kEndSize - std::min<std::size_t>(d.size() - kEndSize, 0xffff);
    // Starts one too high because `at--` compares before it decrements; the body sees 78 down to 0
    // for those 100 bytes, and the unsigned counter can't loop past zero.
    for (std::size_t at = d.size() - kEndSize + 1; at-- > lowest;)
        if (u32(d, at) == kEndSignature && at + kEndSize + u16(d, at + 20) <= d.size()) return at;
    return std::nullopt;
}

Result<std::string> inflate_entry(std::string_view in, const ZipDirectory::Entry& entry) {
    std::string out(static_cast<std::size_t>(entry.size), '\0');
    z_stream z{};
    // Negative window bits select raw deflate, since zip entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return refused("could not start inflating");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    // zlib may fill the output before it has seen the end of the stream. One spare byte lets it
    // finish; if that byte gets written, the entry is longer than declared.
    if ((rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_out == 0) {
        // Filled to the declared size: the stream must end right there.
        char probe = 0;
        z.next_out = reinterpret_cast<Bytef*>(&probe);
        z.avail_out = 1;
        rc = inflate(&z, Z_FINISH);
        if (z.avail_out == 0) rc = Z_DATA_ERROR;
    }
    const std::size_t produced = static_cast<std::size_t>(z.total_out);
    inflateEnd(&z);
    // The length test catches a stream that ends early: 7 bytes where 10 were declared would leave
    // three zero bytes at the tail.
    if (rc != Z_STREAM_END || produced != out.size())
        return ArchiveError(ArchiveErrorKind::Read, "the entry's data is damaged", entry.name);
    return out;
}

}  // namespace

Result<ZipDirectory> ZipDirectory::open(std::string_view d) {
    const auto end = find_end(d);
    if (!end) return refused("no end of central directory");
    // A zip64 locator sits directly before the end record.
    if (*end >= kZip64LocatorSize && u32(d, *end - kZip64LocatorSize) == kZip64LocatorSignature)
        return refused("zip64 records");
    const std::size_t e = *end;
    const std::uint16_t disk = u16(d, e + 4), directory_disk = u16(d, e + 6);
    const std::uint16_t on_disk = u16(d, e + 8), count = u16(d, e + 10);
    const std::uint32_t directory_size = u32(d, e + 12), directory_at = u32(d, e + 16);
    if (disk != 0 || directory_disk != 0 || on_disk != count) return refused("an archive of several disks");
    // The directory must end exactly where the end record begins: offset 1000 and size 200 need it
    // at 1200. Data put in front of the archive without adjusting its offsets fails here. The sum
    // is 64-bit so it can't wrap, and it proves directory_at <= e for the loop below.
    if (std::uint64_t{directory_at} + directory_size != e) return refused("the directory is not where the end record says");

    std::vector<Entry> entries;
    entries.reserve(count);
    std::size_t at = directory_at;
    for (std::uint16_t i = 0; i < count; ++i) {
        // `at` never passes `e`, as each step is checked against what remains, so `e - at` can't
        // wrap. The fixed part is checked before its length fields are read, the whole record
        // after.
        if (e - at < kCentralSize || u32(d, at) != kCentralSignature) return refused("a damaged central directory");
        const std::uint16_t made_by = u16(d, at + 4), flags = u16(d, at + 8), method = u16(d, at + 10);
        const std::uint32_t crc = u32(d, at + 16), compressed = u32(d, at + 20), size = u32(d, at + 24);
        const std::size_t name_len = u16(d, at + 28), extra_len = u16(d, at + 30), comment_len = u16(d, at + 32);
        const std::uint32_t external = u32(d, at + 38), local = u32(d, at + 42);
        const std::size_t record = kCentralSize + name_len + extra_len + comment_len;
        if (e - at < record) return refused("a damaged central directory");
        constexpr std::uint32_t kWide = std::numeric_limits<std::uint32_t>::max();
        // All ones in these fields says that the real value is in a zip64 extra field. Refusing it
        // also keeps both sizes within zlib's 32-bit counters.
        if (compressed == kWide || size == kWide || local == kWide) return refused("zip64 records");
        if (method != kStored && method != kDeflated)
            return refused("compression method " + std::to_string(method));

        Entry entry;
        entry.name.assign(d.substr(at + kCentralSize, name_len));
        entry.type = entry_type(entry.name, made_by, external);
        entry.method = method;
        // Encrypted entries are still listed; just reading them fails.
        entry.encrypted = (flags & 1) != 0;
        entry.crc = crc;
        entry.compressed_size = compressed;
        entry.size = size;
        // The bound comes first, so the signature and the two lengths read below lie inside the
        // buffer.
        if (std::uint64_t{local} + kLocalSize > directory_at || u32(d, local) != kLocalSignature)
            return refused("a damaged local header");
        // The local header has its own name and extra lengths, and the extra one may differ from
        // the central record's. A header at 100 with a 9-byte name and 28 extra bytes puts the
        // data at 167.
        entry.data_offset = std::uint64_t{local} + kLocalSize + u16(d, local + 26) + u16(d, local + 28);
        if (entry.data_offset + compressed > directory_at) return refused("entry data past the archive");
        if (method == kStored && compressed != size) return refused("a stored entry of two sizes");
        entries.push_back(std::move(entry));
        at += record;
    }
    // Stable, so entries sharing a data offset keep their directory order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.data_offset < b.data_offset; });
    return ZipDirectory(d, std::move(entries));
}

// A linear scan in data order, which decides between duplicates; null when nothing matches. The
// pointer refers into this directory's own list.
const ZipDirectory::Entry* ZipDirectory::find_file(std::string_view name) const {
    for (const Entry& entry : entries_)
        if (entry.type == EntryType::File && entry.name == name) return &entry;
    return nullptr;
}

// `entry` must come from this directory, as its offsets were checked against this buffer.
Result<std::string> ZipDirectory::read(const Entry& entry, std::size_t limit) const {
    if (entry.encrypted) return ArchiveError(ArchiveErrorKind::Read, "the entry is encrypted", entry.name);
    // Checked before any output is allocated; a size equal to the limit passes. Inflating can't
    // exceed it either, as the output buffer has the declared size.
    if (entry.size > limit)
        return ArchiveError(ArchiveErrorKind::TooLarge, "longer than " + std::to_string(limit) + " bytes", entry.name);
    const std::string_view in = data_.substr(static_cast<std::size_t>(entry.data_offset),
                                             static_cast<std::size_t>(entry.compressed_size));
    std::string out;
    if (entry.method == kStored) {
        out.assign(in);
    } else {
        out = TRY(inflate_entry(in, entry));
    }
    // Taken over the unpacked bytes, for stored entries as well.
    const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    if (crc != entry.crc) return ArchiveError(ArchiveErrorKind::Read, "the entry's CRC does not match", entry.name);
    return out;
}

}  // namespace tarnel::compression
