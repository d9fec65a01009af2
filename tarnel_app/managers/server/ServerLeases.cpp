/*
 * Decides which work may run side by side on one server by feeding a fixed matrix of rules to a
 * generic lease table, which does the waiting and cancelling. Each request comes back as a lease
 * or as the kind of work that blocked it, and the latter is turned into the text the UI shows.
 */
#include "tarnel_app/managers/server/ServerLeases.hpp"

#include <string>
#include <utility>
#include <variant>

namespace tarnel::server {
namespace {

// The table of the header, one row per held kind.
rt::LeaseMatrix server_matrix() {
    using rt::LeaseRule;
    // Rows and columns follow the order of the ServerWork enumerators, with the deletion last, so
    // a new kind needs a row, a column and a new count. The matrix is not symmetric: a file edit
    // asked for during an install is refused (row 1, column 3), while an install asked for during
    // an edit waits (row 3, column 1).
    constexpr LeaseRule A = LeaseRule::Allow, R = LeaseRule::Refuse, W = LeaseRule::Wait, C = LeaseRule::Cancel;
    // clang-format off
    return rt::LeaseMatrix{5, 1, {
    //  install download edit folder start | deletion   (asked)
        R,      R,       R,   A,     R,      C,        // install
        R,      A,       A,   A,     A,      C,        // add-on download
        W,      W,       W,   W,     W,      W,        // file edit
        W,      W,       W,   W,     W,      W,        // folder use
        R,      A,       A,   A,     R,      C,        // start
        R,      R,       R,   R,     R,      W,        // deletion
    }};
    // clang-format on
}

using HeldKind = std::variant<ServerWork, ServerChange>;

// Chosen by what is held, not by what was asked. The download text can speak of reinstalling
// because an install is the one request that a held download refuses. File edits and folder use
// make others wait, so their rows hold no refusal and they share the general text.
std::string refusal_text(const HeldKind& held) {
    if (std::holds_alternative<ServerChange>(held)) return "Server is being deleted";
    switch (std::get<ServerWork>(held)) {
        case ServerWork::Install: return "Server is currently installing \u2014 wait for install to finish";
        case ServerWork::AddonDownload: return "Cannot reinstall while content is being downloaded into the server";
        case ServerWork::Start: return "Server is already starting";
        case ServerWork::FileEdit:
        case ServerWork::FolderUse: break;
    }
    return "Server is busy";
}

Result<ServerLeases::Lease> lease_or_refusal(std::variant<ServerLeases::Lease, HeldKind> outcome) {
    if (auto* lease = std::get_if<ServerLeases::Lease>(&outcome)) return std::move(*lease);
    return Error::msg(refusal_text(std::get<HeldKind>(outcome)));
}

}  // namespace

ServerLeases::ServerLeases()
    : table_(std::make_unique<rt::LeaseTable<domain::server::ServerId, ServerWork, ServerChange>>(server_matrix())) {}
ServerLeases::~ServerLeases() = default;

// A wait happens inside this await; the caller sees only the final lease or refusal.
rt::Task<Result<ServerLeases::Lease>> ServerLeases::hold(domain::server::ServerId id, ServerWork work) {
    auto holding = table_->hold(id, work);
    co_return lease_or_refusal(co_await std::move(holding));
}

rt::Task<Result<ServerLeases::Lease>> ServerLeases::change(domain::server::ServerId id, ServerChange change) {
    auto changing = table_->change(id, change);
    co_return lease_or_refusal(co_await std::move(changing));
}

bool ServerLeases::idle(domain::server::ServerId id) const { return table_->idle(id); }

// Asks one kind of work to end without waiting for it; released_all is the wait that follows.
void ServerLeases::cancel_all(ServerWork work) { table_->cancel_all(work); }

rt::Task<void> ServerLeases::released_all(ServerWork work) const { return table_->released_all(work); }

}  // namespace tarnel::server
