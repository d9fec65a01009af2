/*
 * Claims and releases share one locked map: the claim that adds an entry becomes the owner, later
 * ones copy its receiver, and a release drops the entry before it sends the outcome.
 */
#include "tarnel_app/managers/instance/InstallsInFlight.hpp"

#include <utility>

namespace tarnel::instance {
namespace {

// The newline ends the id: without it, instance 1 with "2/a" and instance 12 with "/a" would share
// the key "12/a".
std::string claim_key(domain::InstanceId id, const std::filesystem::path& path) {
    return std::to_string(id.value) + "\n" + path.string();
}

}  // namespace

InstallsInFlight::Claim InstallsInFlight::claim(domain::InstanceId id, const std::filesystem::path& path) {
    auto entries = entries_.lock();
    const auto key = claim_key(id, path);
    auto it = entries->find(key);
    if (it != entries->end()) return Claim{false, it->second->receiver};
    auto [tx, rx] = Done::channel(std::nullopt);
    auto entry = std::make_shared<Entry>(Entry{std::move(tx), rx});
    entries->emplace(key, entry);
    return Claim{true, std::move(rx)};
}

void InstallsInFlight::release(domain::InstanceId id, const std::filesystem::path& path, bool success) {
    // Keeps the sender alive past the erase, so that the send runs without the map's lock.
    std::shared_ptr<Entry> entry;
    {
        auto entries = entries_.lock();
        auto it = entries->find(claim_key(id, path));
        if (it == entries->end()) return;
        entry = std::move(it->second);
        entries->erase(it);
    }
    (void)entry->sender.send(success);
}

}  // namespace tarnel::instance
