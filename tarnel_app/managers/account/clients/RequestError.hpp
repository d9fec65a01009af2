#pragma once
// A failed exchange with an outside service: an unexpected status, or an answer
// whose body does not read. Sits on top of the cause when there is one.

#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::account::clients {

class RequestError final : public ErrorValue {
public:
    enum class Kind { UnexpectedStatus, Malformed };

    // An unexpected status; `url` is the request context when known.
    static RequestError from_status(int status, std::optional<std::string> url,
                                    std::optional<std::string> details = std::nullopt);
    // An answer that does not read, over the reader's error.
    static Error from_error(Error cause);
    // A malformed answer without a cause of its own.
    static RequestError malformed(std::optional<std::string> details = std::nullopt);

    Kind kind() const { return kind_; }
    std::optional<int> status() const { return status_; }
    const std::optional<std::string>& url() const { return url_; }
    const std::optional<std::string>& details() const { return details_; }

    std::string display() const override;
    std::string_view type_name() const override { return "RequestError"; }

private:
    Kind kind_ = Kind::Malformed;
    std::optional<int> status_;
    std::optional<std::string> url_;
    std::optional<std::string> details_;
};

}  // namespace tarnel::account::clients
