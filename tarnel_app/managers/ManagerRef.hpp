#pragma once
// A manager together with the shared state: every manager operation is called
// on one, so it can reach any other manager through `app`.

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel {

template <class M>
struct ManagerRef {
    M& manager;
    const AppHandle& app;

    M* operator->() const { return &manager; }
};

}  // namespace tarnel
