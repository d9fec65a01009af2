#pragma once
// The order the managers are installed in, written once for the start-up and
// every test state. An installation places its own manager only; the seams
// between managers are set once every manager is in place
// (startup/AppBuilder.cpp install_managers; a test state sets those its tests
// need, each by its setter).
// A test state installs the subset it links, in the same order.

#include <algorithm>
#include <functional>
#include <vector>

#include "tarnel_app/managers/app/AppHandle.hpp"

namespace tarnel {

enum class ManagerSlot {
    Settings,
    Java,
    Minecraft,
    Account,
    Instance,
    Importer,
    Launch,
    Exports,
    Server,
    Metadata,
    SystemInfo,
    Metrics,
    Modplatforms,
    VisualTasks,
};

struct ManagerInstall {
    ManagerSlot slot;
    std::function<void(const AppHandle&)> install;
};

// Runs `installs` in their slots' order, whatever order they are given in.
inline void install_in_order(const AppHandle& app, std::vector<ManagerInstall> installs) {
    std::stable_sort(installs.begin(), installs.end(),
                     [](const ManagerInstall& a, const ManagerInstall& b) { return a.slot < b.slot; });
    for (const auto& m : installs) m.install(app);
}

}  // namespace tarnel
