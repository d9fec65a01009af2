#include "tarnel_app/managers/instance/InstanceManager.hpp"

namespace tarnel {

InstanceManager::InstanceManager() : op_locks_(std::make_shared<OpLocks>()) {}

std::shared_ptr<rt::AsyncMutex> InstanceManager::op_lock(InstanceId id) {
    std::lock_guard lock(op_locks_->mutex);
    auto& slot = op_locks_->locks[id];
    if (!slot) slot = std::make_shared<rt::AsyncMutex>();
    return slot;
}

void InstanceManager::remove_op_lock(InstanceId id) {
    std::lock_guard lock(op_locks_->mutex);
    op_locks_->locks.erase(id);
}

bool InstanceManager::has_op_lock(InstanceId id) const {
    std::lock_guard lock(op_locks_->mutex);
    return op_locks_->locks.contains(id);
}

Result<Instance*> find_instance(InstanceMap& map, InstanceId id) {
    auto it = map.find(id);
    if (it == map.end()) return InvalidInstanceIdError(id);
    return &it->second;
}

Result<InstanceData*> find_instance_data(InstanceMap& map, InstanceId id) {
    auto it = map.find(id);
    if (it == map.end()) return InvalidInstanceIdError(id);
    auto* data = it->second.data();
    if (!data) return InvalidInstanceDataError();
    return data;
}

}  // namespace tarnel
