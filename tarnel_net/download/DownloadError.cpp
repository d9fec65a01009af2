/*
 * Builds the downloader's error and its two texts. The constructor copies what it needs from the
 * file record, so the error stays usable after the record is gone, and the user text and debug
 * text are put together only when asked for.
 */
#include "tarnel_net/download/DownloadError.hpp"

#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::net {

std::string_view to_string(DownloadErrorKind kind) {
    switch (kind) {
        case DownloadErrorKind::Transfer: return "Transfer";
        case DownloadErrorKind::Status: return "Status";
        case DownloadErrorKind::ChecksumMismatch: return "ChecksumMismatch";
        case DownloadErrorKind::SizeMismatch: return "SizeMismatch";
        case DownloadErrorKind::TooLarge: return "TooLarge";
        case DownloadErrorKind::Io: return "Io";
        case DownloadErrorKind::Cancelled: return "Cancelled";
    }
    // Reached only by a value outside the enum; without a `default`, compilers can warn about an
    // enumerator left out above.
    return "Unknown";
}

DownloadError::DownloadError(DownloadErrorKind kind, const Downloadable& file, std::string reason)
    : kind_(kind),
      url_(file.url),
      path_(text::utf8_lossy(file.path.native())),
      subject_(file.debug_string()),
      reason_(std::move(reason)) {}

std::string DownloadError::display() const {
    // A cancelled error holds nothing but its kind, so the sentence below would have blanks for
    // path and reason.
    if (kind_ == DownloadErrorKind::Cancelled) return "download cancelled";
    return "Failed to download " + path_ + " from " + (url_.empty() ? std::string("an empty address") : url_) + ": " +
           reason_;
}

std::string DownloadError::debug() const {
    return "DownloadError { kind: " + std::string(to_string(kind_)) + ", subject: " + subject_ + ", reason: \"" +
           reason_ + "\" }";
}

}  // namespace tarnel::net
