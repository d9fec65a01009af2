#pragma once
// The one need of the instance library that a library above it answers: a
// change of version or pack prepares the game at once, without launching it.
// The launch library gives the preparation the service runs; the composition
// root sets it once (set_preparation). Where none is set (a test state
// without launches), `prepare_after_change` fails with NotAvailableError.

#include <memory>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::instance {

class Preparation {
public:
    virtual ~Preparation() = default;
    // Starts preparing instance `id` (a task of its own, with a lease of its
    // own): the visual task's id.
    virtual rt::Task<Result<domain::VisualTaskId>> start(AppHandle app, domain::InstanceId id) const = 0;
};

class InstanceManager;
void set_preparation(const ManagerRef<InstanceManager>& self, std::shared_ptr<const Preparation> preparation);

}  // namespace tarnel::instance
