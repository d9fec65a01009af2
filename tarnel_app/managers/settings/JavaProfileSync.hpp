#pragma once
// What the settings need from the Java manager above them: a patch that turns
// the management of the system Java profiles on synchronises those profiles
// with the recorded runtimes. The composition root gives the Java manager's
// (`java::system_profile_sync`); in a state without one that patch is stored
// and then fails with NotAvailableError.

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::repos {
class DbClient;
}

namespace tarnel::settings {

class JavaProfileSync {
public:
    virtual ~JavaProfileSync() = default;
    virtual rt::Task<Result<void>> sync(repos::DbClient db) const = 0;
};

}  // namespace tarnel::settings
