#pragma once
// Games that an earlier run of the service launched and that still run: a
// service killed, or stopped while the user played, leaves its games running
// and their process records in their instance folders. At start-up, once the
// library is scanned, each inactive instance whose record is proven
// (domain/ProcessRecord.hpp) is shown as running again, from the record's
// start time, holding the launch lease a game holds and marking the Java it
// runs as in use, as a launch does. Its output went to the earlier run and is
// not shown: its live log holds one launcher message.
//
// A kill request (killInstance) signals the process through its record, proven
// again first; when the process ends, however it ends, the record goes, the
// play time since the last count is added, the post-exit hook runs (the
// instance's, else the settings', as they are then) and the instance is
// inactive. Play
// time is counted from the later of the record's start and the last count of
// the earlier run (`last_played`), so no second is counted twice.

#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::launch {

// Takes over every proven game of an earlier run; returns once each is shown
// as running (its watch goes on by itself).
rt::Task<void> adopt_earlier_games(LaunchManagerRef self);

}  // namespace tarnel::launch
