/*
 * Streams entries into a zip file in one forward pass, going back just to fill in each local
 * header. The public add_ methods wrap their data in a Source and meet in add_entry, which writes
 * a provisional header, pumps the source through an encoder and then patches the CRC and sizes.
 * State holds the buffered output, the logical position that supplies the recorded offsets, and a
 * record per completed entry. finish() turns those records into the central directory, so it must
 * come last; after it succeeds, adding or finishing again returns an error.
 */
#include "tarnel_compression/ZipWriter.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_core/io/WriteAll.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::compression {

namespace {

// Largest 32-bit value, and also the marker that sends a reader to the zip64 extra field, so a
// real size equal to it cannot be stored in 32 bits.
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::uint64_t kZip64Threshold = 0xFFFF0000u;  // leaves room for compression overhead
constexpr std::size_t kFlushAt = 1 << 18;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 63;

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
// Low byte first, as zip requires: 0x04034b50 comes out as 50 4b 03 04.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// MS-DOS date and time (local time, two-second resolution).
std::pair<std::uint16_t, std::uint16_t> dos_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // The year field counts from 1980 and cannot go lower, so earlier times become midnight on the
    // first day of that year.
    if (tm.tm_year < 80) return {0, (1 << 5) | 1};
    // Hours, minutes and half-seconds share 16 bits: 13:45:31 gives 26624 + 1440 + 15 = 28079.
    const auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    const auto date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return {time, date};
}

ArchiveError write_error(std::string what) { return ArchiveError(ArchiveErrorKind::Write, std::move(what)); }

}  // namespace

struct ZipWriter::State {
    struct Central {
        std::string name;
        std::uint16_t method = 0;
        std::uint16_t version = 20;
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::uint32_t external = 0;
    };

    int fd = -1;
    std::filesystem::path path;
    std::string buffer;
    std::uint64_t pos = 0;  // logical end, buffer included
    // What an entry's source gives, read into the same block for every entry
    // (an archive of many small files allocates it once).
    std::string input = std::string(1 << 16, '\0');
    std::string encoded;
    std::vector<Central> entries;
    std::time_t created = 0;  // the modification time of every entry
    bool finished = false;

    // A writer dropped before finish() just closes the file: buffered bytes are not flushed and no
    // central directory is written.
    ~State() {
        if (fd >= 0) ::close(fd);
    }

    Result<void> flush() {
        if (auto written = rt_path::write_all(fd, buffer); !written.ok())
            return std::move(written).error().context("could not write " + path.string());
        buffer.clear();
        return ok();
    }
    Result<void> write(std::string_view data) {
        buffer.append(data);
        pos += data.size();
        if (buffer.size() >= kFlushAt) return flush();
        return ok();
    }
    // Flushing first puts the bytes to be patched into the file; otherwise they could still sit in
    // the buffer and later overwrite the patch. Later flushes rely on this positional write
    // leaving the descriptor's own offset at the end.
    Result<void> patch(std::uint64_t offset, std::string_view data) {
        TRY(flush());
        if (const int err = io::pwrite_all(fd, data, offset); err != 0)
            return Error(rt_path::IoError(std::error_code(err, std::system_category())))
                .context("could not write " + path.string());
        return ok();
    }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::~ZipWriter() = default;
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path) {
    auto state = std::make_unique<State>();
    state->path = path;
    state->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (state->fd < 0) return Error(rt_path::last_os_error()).context("could not create " + path.string());
    state->buffer.reserve(kFlushAt * 2);
    state->created = std::time(nullptr);
    return ZipWriter(std::move(state));
}

Result<void> ZipWriter::add_entry(std::string_view name, ZipMethod method, std::uint32_t external_mode,
                                  std::uint64_t size_hint, const Source& source) {
    State& s = *state_;
    if (s.finished) return write_error("the archive is already finished");
    if (name.size() > 0xFFFF) return write_error("entry name too long");
    // Created before any header byte is written, so a codec that cannot start leaves the file and
    // pos unchanged.
    auto encoder = TRY(detail::ZipEncoder::make(method));

    State::Central c;
    c.name = std::string(name);
    c.method = detail::method_code(method);
    // Decided up front because the 20 extra bytes belong to the header's length, which a later
    // patch cannot change.
    const bool zip64 = size_hint >= kZip64Threshold;
    c.version = std::max<std::uint16_t>(detail::version_needed(method), zip64 ? 45 : 0);
    std::tie(c.time, c.date) = dos_time(s.created);
    c.offset = s.pos;
    // The mode goes in the upper 16 bits: 0100644 is 0x81A4 and becomes 0x81A40000. Directories
    // also get the MS-DOS directory bit 0x10.
    c.external = external_mode << 16;
    if ((external_mode & S_IFMT) == S_IFDIR) c.external |= 0x10;

    std::string header;
    put32(header, 0x04034b50);
    put16(header, c.version);
    put16(header, kUtf8Flag);
    put16(header, c.method);
    put16(header, c.time);
    put16(header, c.date);
    put32(header, 0);                   // crc, patched
    put32(header, zip64 ? kMax32 : 0);  // compressed size, patched
    put32(header, zip64 ? kMax32 : 0);  // size, patched
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, zip64 ? 20 : 0);
    header += name;
    if (zip64) {
        // The 64-bit sizes go uncompressed first, the reverse of the 32-bit fields above.
        put16(header, 0x0001);
        put16(header, 16);
        put64(header, 0);
        put64(header, 0);
    }
    TRY(s.write(header));

    std::string& in = s.input;
    std::string& out = s.encoded;
    uLong crc = crc32(0, nullptr, 0);
    // Runs until the source yields 0 bytes, and that empty block is fed with `last` set so the
    // encoder writes out what it still holds. Five bytes from add_bytes thus take two feeds, and
    // an empty entry takes one.
    for (;;) {
        std::size_t n = TRY(source(in.data(), in.size()));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(n));
        c.size += n;
        out.clear();
        TRY(encoder->feed(std::string_view(in.data(), n), n == 0, out));
        c.compressed += out.size();
        TRY(s.write(out));
        if (n == 0) break;
    }
    c.crc = static_cast<std::uint32_t>(crc);

    std::string fields;
    put32(fields, c.crc);
    if (!zip64) {
        // The true sizes are known only now. A stream whose hint was too low for zip64 but which
        // reached 0xFFFFFFFF bytes fails here, since its header has no room for 64-bit sizes.
        if (c.size >= kMax32 || c.compressed >= kMax32) return write_error("entry " + c.name + " grew past its size");
        put32(fields, static_cast<std::uint32_t>(c.compressed));
        put32(fields, static_cast<std::uint32_t>(c.size));
        // 14 bytes of signature, version, flags, method, time and date precede the CRC; the
        // compressed size and the size follow it directly.
        TRY(s.patch(c.offset + 14, fields));
    } else {
        TRY(s.patch(c.offset + 14, fields));
        std::string sizes;
        put64(sizes, c.size);
        put64(sizes, c.compressed);
        // Skips the 30 fixed header bytes, the name and the 4-byte extra field prefix; for an
        // 8-byte name the sizes start 42 bytes into the entry.
        TRY(s.patch(c.offset + 30 + name.size() + 4, sizes));
    }
    // Recorded last, so an entry that failed earlier is not listed by finish(), though bytes
    // already written for it stay in the file.
    s.entries.push_back(std::move(c));
    return ok();
}

Result<void> ZipWriter::add_bytes(std::string_view name, std::string_view data, ZipMethod method, std::uint32_t mode) {
    std::size_t at = 0;
    // Captures locals by reference, which holds because add_entry is done with the source when it
    // returns. For 100,000 bytes it yields 65,536, then 34,464, then 0.
    Source source = [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        const std::size_t n = std::min(size, data.size() - at);
        std::copy_n(data.data() + at, n, buffer);
        at += n;
        return n;
    };
    return add_entry(name, method, S_IFREG | (mode & 07777), data.size(), source);
}

Result<void> ZipWriter::add_stream(std::string_view name, const Source& source, std::uint64_t size_hint,
                                   ZipMethod method, std::uint32_t mode) {
    return add_entry(name, method, S_IFREG | (mode & 07777), size_hint, source);
}

Result<void> ZipWriter::add_file(std::string_view name, const std::filesystem::path& source_path, ZipMethod method) {
    int fd = ::open(source_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(rt_path::last_os_error()).context("could not open " + source_path.string());
    struct stat st{};
    ::fstat(fd, &st);
    Source source = [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        const ssize_t n = io::read_some(fd, buffer, size);
        if (n < 0) return Error(rt_path::last_os_error()).context("could not read " + source_path.string());
        return static_cast<std::size_t>(n);
    };
    // The result is held so that the descriptor is closed on failure too. st_size is just a hint:
    // a file that grows meanwhile is read to its end.
    auto added = add_entry(name, method, S_IFREG | (st.st_mode & 07777), static_cast<std::uint64_t>(st.st_size), source);
    ::close(fd);
    return added;
}

Result<void> ZipWriter::add_directory(std::string_view name, std::uint32_t mode) {
    std::string dir(name);
    if (dir.empty() || dir.back() != '/') dir += '/';
    Source empty = [](char*, std::size_t) -> Result<std::size_t> { return std::size_t{0}; };
    return add_entry(dir, ZipMethod::Store, S_IFDIR | (mode & 07777), 0, empty);
}

Result<void> ZipWriter::add_symlink(std::string_view name, std::string_view target) {
    std::size_t at = 0;
    Source source = [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        const std::size_t n = std::min(size, target.size() - at);
        std::copy_n(target.data() + at, n, buffer);
        at += n;
        return n;
    };
    return add_entry(name, ZipMethod::Store, S_IFLNK | 0777, target.size(), source);
}

Result<void> ZipWriter::finish() {
    State& s = *state_;
    if (s.finished) return write_error("the archive is already finished");
    const std::uint64_t cd_offset = s.pos;
    for (const auto& c : s.entries) {
        std::string extra;
        // Holds just the values that overflow, in the order size, compressed, offset, which
        // readers match to the fields set to kMax32. If only the offset overflows, extra is 8
        // bytes and the field length 12.
        if (c.size >= kMax32) put64(extra, c.size);
        if (c.compressed >= kMax32) put64(extra, c.compressed);
        if (c.offset >= kMax32) put64(extra, c.offset);
        std::string h;
        put32(h, 0x02014b50);
        put16(h, kMadeByUnix);
        put16(h, c.version);
        put16(h, kUtf8Flag);
        put16(h, c.method);
        put16(h, c.time);
        put16(h, c.date);
        put32(h, c.crc);
        put32(h, c.compressed >= kMax32 ? kMax32 : static_cast<std::uint32_t>(c.compressed));
        put32(h, c.size >= kMax32 ? kMax32 : static_cast<std::uint32_t>(c.size));
        put16(h, static_cast<std::uint16_t>(c.name.size()));
        put16(h, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
        put16(h, 0);  // comment
        put16(h, 0);  // disk
        put16(h, 0);  // internal attributes
        put32(h, c.external);
        put32(h, c.offset >= kMax32 ? kMax32 : static_cast<std::uint32_t>(c.offset));
        h += c.name;
        if (!extra.empty()) {
            put16(h, 0x0001);
            put16(h, static_cast<std::uint16_t>(extra.size()));
            h += extra;
        }
        TRY(s.write(h));
    }
    const std::uint64_t cd_size = s.pos - cd_offset;
    const std::uint64_t count = s.entries.size();
    std::string tail;
    // 0xFFFF is itself the zip64 marker for the count. Without these records 70,000 entries would
    // wrap to 4,464 in the 16-bit field.
    const bool zip64 = count >= 0xFFFF || cd_size >= kMax32 || cd_offset >= kMax32;
    if (zip64) {
        const std::uint64_t record_at = s.pos;
        put32(tail, 0x06064b50);
        // Length of the record after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
        put64(tail, 44);
        put16(tail, kMadeByUnix);
        put16(tail, 45);
        put32(tail, 0);
        put32(tail, 0);
        put64(tail, count);
        put64(tail, count);
        put64(tail, cd_size);
        put64(tail, cd_offset);
        put32(tail, 0x07064b50);
        put32(tail, 0);
        put64(tail, record_at);
        put32(tail, 1);
    }
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
    put16(tail, zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
    put32(tail, zip64 ? kMax32 : static_cast<std::uint32_t>(cd_size));
    put32(tail, zip64 ? kMax32 : static_cast<std::uint32_t>(cd_offset));
    put16(tail, 0);
    TRY(s.write(tail));
    TRY(s.flush());
    s.finished = true;
    if (::fsync(s.fd) != 0) return Error(rt_path::last_os_error()).context("could not sync " + s.path.string());
    const int fd = s.fd;
    // Cleared before close so that ~State does not close the same number again, even when close
    // reports an error.
    s.fd = -1;
    if (::close(fd) != 0) return Error(rt_path::last_os_error()).context("could not close " + s.path.string());
    return ok();
}

}  // namespace tarnel::compression
