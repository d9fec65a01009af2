#pragma once
// The typed error of the database start-up and the seeding.

#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::repos {

class DatabaseError final : public ErrorValue {
public:
    enum class Kind { Client, EnsureProfiles, BackwardsMigration };

    // The query client could not be built; `cause` stays the source of the chain.
    static Error client(Error cause);
    // The system Java profile step failed; the chain is kept inside the value.
    static Error ensure_profiles(Error cause);
    // The file was written by a newer release.
    static Error backwards_migration();

    Kind kind() const { return kind_; }
    const std::optional<Error>& held() const { return held_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "DatabaseError"; }
    // EnsureProfiles keeps its chain inside (Client's cause is its source).
    const Error* held_cause() const override {
        return kind_ == Kind::EnsureProfiles && held_ ? &*held_ : nullptr;
    }

private:
    DatabaseError(Kind kind, std::optional<Error> held) : kind_(kind), held_(std::move(held)) {}
    Kind kind_;
    std::optional<Error> held_;
};

}  // namespace tarnel::repos
