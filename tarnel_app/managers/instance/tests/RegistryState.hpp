#pragma once
// The instance manager's guarded state (the registry, the leases, the game
// count) for the set-ups of tests of other libraries, which place entries and
// states directly. Only tests include this header; code reaches the state
// through the operations of Registry.hpp.

#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
