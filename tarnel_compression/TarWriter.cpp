/*
 * Feeds entries one at a time to a libarchive writer that produces the output file.
 * TarWriter::create sets up the handle and opens the file, the add methods all go through
 * State::entry, which writes a header and then runs a callback for the content, and finish closes
 * the archive. State owns the handle, so dropping the writer also closes and frees it, but an
 * error met there is lost; call finish to learn of it.
 */
#include "tarnel_compression/TarWriter.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::compression {

struct TarWriter::State {
    archive* a = archive_write_new();
    bool open = false;
    ~State() {
        if (!a) return;
        // Skipped after finish, which has closed the archive already, and when create could not
        // open the file.
        if (open) archive_write_close(a);
        archive_write_free(a);
    }

    ArchiveError error(const std::string& what) const {
        const char* detail = archive_error_string(a);
        return ArchiveError(ArchiveErrorKind::Write, what + (detail ? ": " + std::string(detail) : ""));
    }

    // Writes one header (and `data`, when given through `write_data`).
    template <class WriteData>
    Result<void> entry(std::string_view name, unsigned type, std::uint32_t mode, std::int64_t size,
                       const char* symlink, const char* hardlink, WriteData write_data) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, std::string(name).c_str());
        // A hard link entry names its target and takes neither `type` nor `mode`, so the values
        // add_hardlink passes for them are unused.
        if (hardlink) {
            archive_entry_set_hardlink_utf8(e, hardlink);
        } else {
            archive_entry_set_filetype(e, type);
            // add_file passes a whole st_mode, file type bits included; the mask keeps permissions
            // and the setuid, setgid and sticky bits, so 0100755 becomes 0755.
            archive_entry_set_perm(e, mode & 07777);
        }
        if (symlink) archive_entry_set_symlink_utf8(e, symlink);
        archive_entry_set_size(e, size);
        // The time of writing, not the source file's own time.
        archive_entry_set_mtime(e, std::time(nullptr), 0);
        int rc = archive_write_header(a, e);
        archive_entry_free(e);
        // libarchive's codes are negative and fall with severity, so a mere warning passes and the
        // content is still written. The error text is held by the archive, not the entry, so
        // freeing the entry first loses nothing.
        if (rc < ARCHIVE_WARN) return error("could not write the header of " + std::string(name));
        return write_data();
    }

    Result<void> data(std::string_view bytes, std::string_view name) {
        while (!bytes.empty()) {
            la_ssize_t n = archive_write_data(a, bytes.data(), bytes.size());
            if (n < 0) return error("could not write " + std::string(name));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return ok();
    }
};

TarWriter::TarWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, like the moves below, because unique_ptr needs the complete State to delete it and
// the header only declares it.
TarWriter::~TarWriter() = default;
TarWriter::TarWriter(TarWriter&&) noexcept = default;
TarWriter& TarWriter::operator=(TarWriter&&) noexcept = default;

Result<TarWriter> TarWriter::create(const std::filesystem::path& path, TarCompression compression) {
    auto state = std::make_unique<State>();
    if (!state->a) return ArchiveError(ArchiveErrorKind::Write, "out of memory");
    // Format and filter must be chosen before the archive is opened. This format adds pax headers
    // just where plain ustar fields can't hold a value, such as a very long name.
    archive_write_set_format_pax_restricted(state->a);
    if (compression == TarCompression::Gzip) archive_write_add_filter_gzip(state->a);
    if (archive_write_open_filename(state->a, path.c_str()) != ARCHIVE_OK)
        return state->error("could not create " + path.string());
    state->open = true;
    return TarWriter(std::move(state));
}

Result<void> TarWriter::add_bytes(std::string_view name, std::string_view data, std::uint32_t mode) {
    return state_->entry(name, AE_IFREG, mode, static_cast<std::int64_t>(data.size()), nullptr, nullptr,
                         [&] { return state_->data(data, name); });
}

Result<void> TarWriter::add_file(std::string_view name, const std::filesystem::path& source) {
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(rt_path::last_os_error()).context("could not open " + source.string());
    struct stat st{};
    ::fstat(fd, &st);
    auto copy = [&]() -> Result<void> {
        // Copies in pieces of 64 KiB, so memory use does not grow with the file.
        std::string buffer(1 << 16, '\0');
        for (;;) {
            const ssize_t n = io::read_some(fd, buffer.data(), buffer.size());
            if (n < 0) return Error(rt_path::last_os_error()).context("could not read " + source.string());
            if (n == 0) return ok();
            TRY(state_->data(std::string_view(buffer.data(), static_cast<std::size_t>(n)), name));
        }
    };
    // The result is kept rather than returned at once, and TRY inside `copy` leaves just the
    // lambda, so the descriptor is closed on failure too.
    auto added = state_->entry(name, AE_IFREG, st.st_mode, st.st_size, nullptr, nullptr, copy);
    ::close(fd);
    return added;
}

Result<void> TarWriter::add_directory(std::string_view name, std::uint32_t mode) {
    return state_->entry(name, AE_IFDIR, mode, 0, nullptr, nullptr, [] { return ok(); });
}

Result<void> TarWriter::add_symlink(std::string_view name, std::string_view target) {
    // libarchive wants a terminated C string, which a string_view does not promise.
    const std::string t(target);
    return state_->entry(name, AE_IFLNK, 0777, 0, t.c_str(), nullptr, [] { return ok(); });
}

Result<void> TarWriter::add_hardlink(std::string_view name, std::string_view target) {
    const std::string t(target);
    return state_->entry(name, AE_IFREG, 0644, 0, nullptr, t.c_str(), [] { return ok(); });
}

Result<void> TarWriter::finish() {
    if (!state_->open) return ArchiveError(ArchiveErrorKind::Write, "the archive is already finished");
    // Cleared before closing, so that even after a failed close neither a second finish nor the
    // destructor closes again.
    state_->open = false;
    if (archive_write_close(state_->a) != ARCHIVE_OK) return state_->error("could not finish the archive");
    return ok();
}

}  // namespace tarnel::compression
