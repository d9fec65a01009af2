#pragma once
// The content files being installed into instances right now, across install
// runs: the first run to claim a file downloads it, the others wait for its
// outcome (ResourceInstaller.hpp in the installer library).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::instance {

class InstallsInFlight {
public:
    using Done = rt::Watch<std::optional<bool>>;  // set to success once the install ends
    struct Claim {
        bool owner = false;
        Done::Receiver done;  // for a non-owner: the owner's outcome
    };
    // The first claimant of (instance, path) owns it until `release`.
    Claim claim(domain::InstanceId id, const std::filesystem::path& path);
    void release(domain::InstanceId id, const std::filesystem::path& path, bool success);

private:
    struct Entry {
        Done::Sender sender;
        Done::Receiver receiver;
    };
    rt::Locked<std::unordered_map<std::string, std::shared_ptr<Entry>>> entries_;
};

}  // namespace tarnel::instance
