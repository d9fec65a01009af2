#pragma once
// The downloader's error. Displays as "Failed to download <Downloadable debug
// form>: <reason>" (or "download cancelled"); the cause, when there is one
// (the HTTP or file-system error), is the next level of the chain.

#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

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
    DownloadError(DownloadErrorKind kind, std::string subject, std::string reason)
        : kind_(kind), subject_(std::move(subject)), reason_(std::move(reason)) {}
    static DownloadError cancelled() { return DownloadError(DownloadErrorKind::Cancelled, {}, {}); }

    DownloadErrorKind kind() const { return kind_; }
    // Debug form of the file concerned (empty for Cancelled).
    const std::string& subject() const { return subject_; }
    const std::string& reason() const { return reason_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "DownloadError"; }

private:
    DownloadErrorKind kind_;
    std::string subject_;
    std::string reason_;
};

}  // namespace tarnel::net
