/*
 * Wraps a libarchive read handle as a forward-only reader. The `open` functions choose the formats
 * libarchive may accept and attach the source, then `next` moves to an entry and `read` or
 * `read_all` takes its data. The handle holds the position, so data belongs to the entry that
 * `next` returned last, and an entry passed over cannot be revisited without opening again.
 * Failures come back as ArchiveError with libarchive's own detail, and with the entry's name once
 * its header was read.
 */
#include "tarnel_compression/ArchiveReader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::compression {

// Owns the libarchive handle and what it reads from. The destructor's body runs before the members
// are destroyed, so the handle is freed while `file` is still open.
struct ArchiveReader::Impl {
    // Null when the allocation fails; the open functions check it before any other use.
    archive* a = archive_read_new();
    std::optional<std::string> current;  // name of the entry being read
    rt_path::Fd file;                     // the archive file, when read from disk
    ~Impl() {
        if (a) archive_read_free(a);
    }

    // Appends libarchive's last message when there is one. `current` is empty while a header is
    // being read, so such an error names no entry.
    ArchiveError error(std::string what) const {
        const char* detail = archive_error_string(a);
        if (detail) what += ": " + std::string(detail);
        return ArchiveError(ArchiveErrorKind::Read, std::move(what), current);
    }
};

ArchiveReader::ArchiveReader(std::unique_ptr<Impl> impl, ArchiveKind kind) : impl_(std::move(impl)), kind_(kind) {}
// Destructor and moves are defined here because `Impl` is incomplete in the header. A moved-from
// reader has no `impl_` and may only be destroyed or assigned to.
ArchiveReader::~ArchiveReader() = default;
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;

Result<ArchiveReader> ArchiveReader::open(const std::filesystem::path& path) {
    // Detection reads through a descriptor of its own, so the overload below starts again at the
    // first byte.
    ArchiveKind kind = TRY(detect_archive_kind(path));
    return open(path, kind);
}

Result<ArchiveReader> ArchiveReader::open(const std::filesystem::path& path, ArchiveKind kind) {
    auto impl = std::make_unique<Impl>();
    // Built before the file is opened, so every early return below frees the handle through
    // `impl`.
    if (!impl->a) return ArchiveError(ArchiveErrorKind::Read, "out of memory");
    switch (kind) {
        case ArchiveKind::Zip:
            // The central directory is authoritative (sizes, data descriptors).
            archive_read_support_format_zip_seekable(impl->a);
            break;
        case ArchiveKind::TarGz:
            // The gzip filter unpacks the stream, the tar format then reads it; without the filter
            // the compressed bytes would not be recognised as tar.
            archive_read_support_filter_gzip(impl->a);
            archive_read_support_format_tar(impl->a);
            break;
        case ArchiveKind::Tar: archive_read_support_format_tar(impl->a); break;
    }
    // Archives come from folders a user can write: only a regular file is opened.
    auto file = rt_path::open_regular_file(path, rt_path::FinalLink::Follow);
    if (!file.ok()) return std::move(file).error().context("could not open " + path.string());
    // libarchive does not take over the descriptor, so `Impl` must keep it open for as long as the
    // handle reads.
    impl->file = std::move(file->fd);
    if (archive_read_open_fd(impl->a, impl->file.get(), 1 << 16) != ARCHIVE_OK)
        return impl->error("could not open " + path.string() + " as " + std::string(to_string(kind)));
    return ArchiveReader(std::move(impl), kind);
}

Result<ArchiveReader> ArchiveReader::open_zip_memory(std::string_view data) {
    auto impl = std::make_unique<Impl>();
    if (!impl->a) return ArchiveError(ArchiveErrorKind::Read, "out of memory");
    archive_read_support_format_zip_seekable(impl->a);
    if (archive_read_open_memory(impl->a, data.data(), data.size()) != ARCHIVE_OK)
        return impl->error("could not open the data as zip");
    return ArchiveReader(std::move(impl), ArchiveKind::Zip);
}

Result<std::optional<ArchiveEntry>> ArchiveReader::next() {
    archive_entry* e = nullptr;
    // Cleared first, so that a failure to read this header is not blamed on the previous entry.
    impl_->current.reset();
    int rc = archive_read_next_header(impl_->a, &e);
    if (rc == ARCHIVE_EOF) return std::optional<ArchiveEntry>();
    // libarchive's codes fall with severity: a warning still leaves a usable entry, anything below
    // it ends the reading.
    if (rc < ARCHIVE_WARN) return impl_->error("could not read the next entry");

    ArchiveEntry out;
    const char* name = archive_entry_pathname_utf8(e);
    // The UTF-8 form is null when the stored name cannot be converted; the raw bytes are used
    // then, and an empty name if there are none either.
    if (!name) name = archive_entry_pathname(e);
    out.name = name ? name : "";
    // Asked before the file type, since a hard link can carry the type of a regular file and would
    // pass for one with no data.
    if (const char* hard = archive_entry_hardlink(e)) {
        out.type = EntryType::Hardlink;
        out.link_target = hard;
    } else {
        switch (archive_entry_filetype(e)) {
            case AE_IFREG: out.type = EntryType::File; break;
            case AE_IFDIR: out.type = EntryType::Directory; break;
            case AE_IFLNK:
                out.type = EntryType::Symlink;
                if (const char* target = archive_entry_symlink(e)) out.link_target = target;
                break;
            default: out.type = EntryType::Other;
        }
    }
    // A size that was not recorded stays empty, which differs from a size of 0; a negative one
    // becomes 0.
    if (archive_entry_size_is_set(e)) out.size = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
    // A mode of 0 counts as not recorded, so the user of the entry picks a default.
    if (archive_entry_mode(e) != 0) out.mode = static_cast<std::uint32_t>(archive_entry_perm(e));
    // Copied before `out` is moved away below; later data errors take the name from here.
    impl_->current = out.name;
    return std::optional<ArchiveEntry>(std::move(out));
}

Result<std::size_t> ArchiveReader::read(char* buffer, std::size_t size) {
    la_ssize_t n = archive_read_data(impl_->a, buffer, size);
    if (n < 0) return impl_->error("could not read the entry's data");
    return static_cast<std::size_t>(n);
}

Result<std::string> ArchiveReader::read_all(std::size_t limit) {
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        std::size_t n = TRY(read(buffer, sizeof buffer));
        if (n == 0) return out;
        // Checked before appending, so the result never grows past `limit`; exactly `limit` bytes
        // pass. With a limit of 100000, a first chunk of 65536 is kept and a second of 65536
        // fails, as 131072 is over.
        if (out.size() + n > limit)
            return ArchiveError(ArchiveErrorKind::TooLarge, "longer than " + std::to_string(limit) + " bytes",
                                impl_->current);
        out.append(buffer, n);
    }
}

Result<std::optional<std::string>> ArchiveReader::read_entry(const std::filesystem::path& path, std::string_view name,
                                                             std::size_t limit) {
    ArchiveReader reader = TRY(open(path));
    for (;;) {
        std::optional<ArchiveEntry> entry = TRY(reader.next());
        if (!entry) return std::optional<std::string>();
        // The first regular file of that name wins; a folder or link of the same name is passed
        // over. The data of passed entries is skipped by the following `next`.
        if (entry->name == name && entry->type == EntryType::File)
            return std::optional<std::string>(TRY(reader.read_all(limit)));
    }
}

Result<std::string> ArchiveReader::read_named_entry(const std::filesystem::path& path, std::string_view name,
                                                    std::size_t limit) {
    // Read errors pass through unchanged; only a missing entry gets the message below.
    std::optional<std::string> content = TRY(read_entry(path, name, limit));
    if (!content) return Error::msg("the archive has no entry " + std::string(name));
    return std::move(*content);
}

}  // namespace tarnel::compression
