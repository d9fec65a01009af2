#pragma once
// Import by share code: the pack's download address from the account service,
// the download into a temporary folder, then the own-pack importer on that one
// file. Progress goes out as whole percentages: 0, 5, the download's values
// (5 to 90, only when the length is known), 90, 95, 100.
//
// Cancelling the token ends the import with "Import cancelled" at any point
// before the instance's creation begins (the last check follows the read of
// the downloaded pack); dropping the task does the same before that point. The
// temporary folder goes with the task whatever its end. Once the creation has
// begun it runs to its end on a task of its own, so an instance is made whole
// or not at all. Download values never wait for the reader: a full channel
// drops them; the phase values wait for room.

#include <cstdint>
#include <string>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Mpsc.hpp"

namespace tarnel::importer {

using ImportShareCodeProgress = std::int32_t;

// Largest shared pack downloaded.
inline constexpr std::uint64_t kMaxSharedPackBytes = 1ull << 30;

// The download value of `received` bytes of `total`: 5 to 90.
ImportShareCodeProgress download_progress(std::uint64_t received, std::uint64_t total);

rt::Task<Result<void>> import_instance_share_code_with_progress(AppHandle app, std::string share_code,
                                                                rt::Mpsc<ImportShareCodeProgress>::Sender progress,
                                                                rt::CancellationToken cancel);

}  // namespace tarnel::importer
