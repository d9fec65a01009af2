#pragma once
// Whether a run may have left copies beside the files it changed: a kept,
// removed or temporary copy (`*.__vxl_kept~`, `*.__vxl_removed~`,
// `*.__vxl_tmp~`) that a kill strands. One marker file in the runtime folder,
// made and synced before the run's first such copy and removed at its clean
// end, so that the start walks the library for stranded copies only after a
// run that did not end cleanly, instead of at every start.
//
//   rt_path::track_unsettled_copies(layout.get_unsettled_copies());  // once, at start-up
//   TRY(rt_path::note_copy_made());                                  // before each copy
//   rt_path::settle_unsettled_copies();                              // at a clean end

#include <filesystem>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

// From here on, copies are noted at `marker`. Before it (tests, tools), nothing is noted.
void track_unsettled_copies(std::filesystem::path marker);
// Makes the marker once per run, synced, before the caller makes a copy.
Result<void> note_copy_made();
// A clean end: the copies of this run are settled, the marker goes.
void settle_unsettled_copies();
// Whether an earlier run left the marker at `marker`.
bool copies_may_remain(const std::filesystem::path& marker);

}  // namespace tarnel::rt_path
