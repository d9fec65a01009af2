#pragma once
// The downloader's error. Displays as "Failed to download <target path> from
// <url>: <reason>" (or "download cancelled"), words a user can read; the debug
// form adds the whole file record. The cause, when there is one (the HTTP or
// file-system error), is the next level of the chain.

#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Downloadable.hpp"

namespace tarnel::net {

enum class DownloadErrorKind {
    Transfer,          // no complete answer (connection, time-out, ...)
    Status,            // the server answered with a failure status
    ChecksumMismatch,  // the received bytes have another digest
    SizeMismatch,      // the received bytes have another length
    TooLarge,          // a file without a declared size passes the bound
    Io,                // a local file could not be read or written
    Cancelled,         // the batch was cancelled
};

std::string_view to_string(DownloadErrorKind kind);

class DownloadError final : public ErrorValue {
public:
    DownloadError(DownloadErrorKind kind, const Downloadable& file, std::string reason);
    static DownloadError cancelled() { return DownloadError(DownloadErrorKind::Cancelled); }

    DownloadErrorKind kind() const { return kind_; }
    // The file's address and target (empty for Cancelled).
    const std::string& url() const { return url_; }
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "DownloadError"; }

private:
    explicit DownloadError(DownloadErrorKind kind) : kind_(kind) {}

    DownloadErrorKind kind_;
    std::string url_;
    std::string path_;     // as UTF-8, invalid bytes replaced
    std::string subject_;  // the file's debug form
    std::string reason_;
};

}  // namespace tarnel::net
