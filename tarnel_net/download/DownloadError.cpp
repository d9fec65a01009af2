#include "tarnel_net/download/DownloadError.hpp"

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
    return "Unknown";
}

std::string DownloadError::display() const {
    if (kind_ == DownloadErrorKind::Cancelled) return "download cancelled";
    return "Failed to download " + subject_ + ": " + reason_;
}

std::string DownloadError::debug() const {
    return "DownloadError { kind: " + std::string(to_string(kind_)) + ", subject: " + subject_ + ", reason: \"" +
           reason_ + "\" }";
}

}  // namespace tarnel::net
