/*
 * Builds the start-up errors and renders them as text; the private constructor leaves the
 * factories to pair each kind with its cause.
 */
#include "tarnel_repos/DatabaseError.hpp"

namespace tarnel::repos {

Error DatabaseError::client(Error cause) {
    // Copies the cause, which the next line still needs to move into the chain.
    DatabaseError e(Kind::Client, cause);
    return Error::wrap(std::move(e), std::move(cause));
}

Error DatabaseError::ensure_profiles(Error cause) { return DatabaseError(Kind::EnsureProfiles, std::move(cause)); }

Error DatabaseError::backwards_migration() { return DatabaseError(Kind::BackwardsMigration, std::nullopt); }

std::string DatabaseError::display() const {
    switch (kind_) {
        // held_ is read unchecked: client() always fills it.
        case Kind::Client: return "error raised while trying to build the client for DB: " + held_->display();
        // Omits the cause, which held_cause() exposes for this kind.
        case Kind::EnsureProfiles: return "error while ensuring java profiles in db";
        case Kind::BackwardsMigration: return "database version is newer than app version (backwards migration)";
    }
    return {};
}

std::string DatabaseError::debug() const {
    switch (kind_) {
        case Kind::Client: return "Client(" + held_->debug() + ")";
        case Kind::EnsureProfiles: return "EnsureProfiles(" + held_->debug() + ")";
        case Kind::BackwardsMigration: return "BackwardsMigration";
    }
    return {};
}

}  // namespace tarnel::repos
