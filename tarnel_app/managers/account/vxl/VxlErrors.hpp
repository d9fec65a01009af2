#pragma once
// Outcomes of the account service that callers tell apart by type: a refusal
// for coming too soon, the service's own error message, a cancel with nothing
// to cancel, and a header value that cannot be sent.

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::account::clients {

// A text that is not a valid HTTP header value (a control byte other than tab).
class HeaderValueError final : public ErrorValue {
public:
    std::string display() const override { return "failed to parse header value"; }
    std::string_view type_name() const override { return "InvalidHeaderValue"; }
};

// Answer 429: the seconds to wait from Retry-After (0 when missing or unreadable).
class VxlCooldown final : public ErrorValue {
public:
    explicit VxlCooldown(std::uint32_t seconds) : seconds(seconds) {}
    std::uint32_t seconds;
    std::string display() const override { return "retry after " + std::to_string(seconds) + " seconds"; }
    std::string_view type_name() const override { return "Cooldown"; }
};

// An error answer carrying the service's error body; its message.
class VxlServiceError final : public ErrorValue {
public:
    explicit VxlServiceError(std::string message) : message(std::move(message)) {}
    std::string message;
    std::string display() const override { return message; }
    std::string_view type_name() const override { return "ServiceError"; }
};

// The cancel found no scheduled deletion (the code "NO_SCHEDULED_DELETION").
class NoScheduledDeletion final : public ErrorValue {
public:
    std::string display() const override { return "no scheduled deletion"; }
    std::string_view type_name() const override { return "NoScheduledDeletion"; }
};

// "Bearer " + token, or HeaderValueError when that is no valid header value.
Result<std::string> bearer_value(std::string_view token);
// True for a valid header value: tab, bytes 32 to 126 and 128 to 255.
bool valid_header_value(std::string_view value);
// The first Retry-After value as whole seconds: an optional "+" then digits,
// at most 2^32-1; 0 for anything else (a date, a blank, a sign alone).
std::uint32_t parse_retry_after(const std::optional<std::string>& value);

}  // namespace tarnel::account::clients
