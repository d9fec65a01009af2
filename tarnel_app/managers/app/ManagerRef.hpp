#pragma once
// A manager together with the shared state: every manager operation is called
// on one, so it can reach any other manager through `app`. It owns its handle,
// so a copy stays valid wherever it goes (a spawned task, a stored callback):
// the shared state, and with it the manager, lives at least as long.
// g++ 12 releases a temporary one built inside an awaited call's arguments
// twice: name it as a local first (scripts/check_awaits.py finds them).

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel {

template <class M>
struct ManagerRef {
    M& manager;
    AppHandle app;

    M* operator->() const { return &manager; }
};

}  // namespace tarnel
