#include "tarnel_app/managers/instance/InstanceLeases.hpp"

#include <utility>

namespace tarnel::instance {

namespace {

std::string_view asked_text(const InstanceBusyError::Asked& asked) {
    if (const auto* change = std::get_if<InstanceChange>(&asked)) {
        switch (*change) {
            case InstanceChange::Rename: return "renamed";
            case InstanceChange::GameVersion: return "given another game version or mod loader";
            case InstanceChange::Pack: return "given another pack version or reinstalled";
            case InstanceChange::Deletion: return "deleted";
        }
    }
    switch (std::get<InstanceWork>(asked)) {
        case InstanceWork::Launch: return "prepared or launched";
        case InstanceWork::PackInstall: return "given its pack";
        case InstanceWork::ContentInstall: return "given new content";
        case InstanceWork::Export: return "exported";
        case InstanceWork::Duplication: return "duplicated";
        case InstanceWork::Brief: return "used";
    }
    return "used";
}

std::string_view running_text(InstanceWork work) {
    switch (work) {
        case InstanceWork::Launch: return "it is being prepared or running";
        case InstanceWork::PackInstall: return "its pack is being installed";
        case InstanceWork::ContentInstall: return "content is being installed into it";
        case InstanceWork::Export: return "it is being exported";
        case InstanceWork::Duplication: return "it is being duplicated";
        case InstanceWork::Brief: return "the service works on its folder";
    }
    return "it is in use";
}

constexpr std::size_t kInstanceChangeKinds = 4;

// The table of the header, one row per held kind, the changes' column spread
// over the four changes. Work that excludes other work does so both ways: a
// copy sees a folder that nothing writes into, and a pack's install changes
// the game version that a content install resolves against and an export names.
rt::LeaseMatrix instance_matrix() {
    using rt::LeaseRule;
    constexpr LeaseRule A = LeaseRule::Allow, R = LeaseRule::Refuse, W = LeaseRule::Wait;
    // clang-format off
    return rt::LeaseMatrix{kInstanceWorkKinds, kInstanceChangeKinds, {
    //  launch pack content export copy brief | rename version pack deletion   (asked)
        A,     A,   A,      A,     R,   A,      R,     R,      R,   R,       // launch
        A,     A,   R,      R,     R,   A,      R,     R,      R,   R,       // pack install
        A,     R,   A,      A,     R,   A,      R,     R,      R,   R,       // content install
        A,     R,   A,      A,     A,   A,      R,     R,      R,   R,       // export
        R,     R,   R,      A,     A,   A,      R,     R,      R,   R,       // duplication
        A,     A,   A,      A,     A,   A,      W,     W,      W,   W,       // brief work
        W,     W,   W,      W,     W,   W,      W,     W,      W,   W,       // rename
        W,     W,   W,      W,     W,   W,      W,     W,      W,   W,       // game version
        W,     W,   W,      W,     W,   W,      W,     W,      W,   W,       // pack
        W,     W,   W,      W,     W,   W,      W,     W,      W,   W,       // deletion
    }};
    // clang-format on
}

}  // namespace

std::string InstanceBusyError::display() const {
    return "Instance " + domain::to_string(id) + " cannot be " + std::string(asked_text(asked)) + " while " +
           std::string(running_text(running)) + "; try again once that has ended";
}

std::string InstanceBusyError::debug() const {
    return "InstanceBusyError(" + domain::debug_string(id) + ", " + std::string(asked_text(asked)) + ", " +
           std::string(running_text(running)) + ")";
}

InstanceLeases::InstanceLeases()
    : table_(std::make_unique<rt::LeaseTable<domain::InstanceId, InstanceWork, InstanceChange>>(instance_matrix())) {}
InstanceLeases::~InstanceLeases() = default;

namespace {
// The held kind that refused is always work: a held change makes asks wait.
InstanceWork refusing_work(const std::variant<InstanceWork, InstanceChange>& held) {
    if (const auto* work = std::get_if<InstanceWork>(&held)) return *work;
    return InstanceWork::Brief;
}
}  // namespace

rt::Task<Result<InstanceLeases::Lease>> InstanceLeases::hold(domain::InstanceId id, InstanceWork work) {
    auto holding = table_->hold(id, work);
    auto outcome = co_await std::move(holding);
    if (auto* lease = std::get_if<Lease>(&outcome)) co_return std::move(*lease);
    co_return InstanceBusyError(id, work, refusing_work(std::get<1>(outcome)));
}

rt::Task<Result<InstanceLeases::Lease>> InstanceLeases::change(domain::InstanceId id, InstanceChange change) {
    auto changing = table_->change(id, change);
    auto outcome = co_await std::move(changing);
    if (auto* lease = std::get_if<Lease>(&outcome)) co_return std::move(*lease);
    co_return InstanceBusyError(id, change, refusing_work(std::get<1>(outcome)));
}

bool InstanceLeases::idle(domain::InstanceId id) const { return table_->idle(id); }

}  // namespace tarnel::instance
