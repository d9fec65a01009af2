#pragma once
// Sharing an instance: the own pack of its game directory (filtered by the
// share filter) is written into a temporary folder, checked against the size
// limits, checksummed (SHA-256, Base64), and uploaded to the storage address
// the account service hands out for the linked product account; the result is
// the upload's file key. `wait_for_share_instance` then completes the share
// into a share code.
//
// Progress: whole percentages on a channel of capacity 1, starting with 0:
// export 0-25 (the export's own visual task), checksum 25-50, upload address
// 60, upload 60-100. The token is checked between the phases and by the export
// and the upload themselves ("Share cancelled", "Export cancelled", "Upload
// cancelled"); destroying the task's handle stops it at its next suspension
// point. The temporary folder goes with the task, however it ends.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_app/managers/account/vxl/ShareRecords.hpp"
#include "tarnel_app/managers/exports/InstanceExportManager.hpp"
#include "tarnel_app/managers/exports/ShareFilter.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Mpsc.hpp"

namespace tarnel::exports {

struct ShareRequest {
    InstanceId id;
    std::optional<std::string> title;
    std::optional<std::int32_t> expiration_days;
    std::optional<std::int32_t> max_downloads;
    SharedSaves saves = SharedSaves::Excluded;
};

using ShareProgress = std::int32_t;

struct StartedShare {
    rt::Mpsc<ShareProgress>::Receiver progress;
    rt::JoinHandle<Result<std::string>> task;  // the file key
};

// Prepares the share on the caller's task (temporary folder, lookup, share
// filter; each failure returned before any task exists) and starts it.
rt::Task<Result<StartedShare>> share_instance(ExportManagerRef self, ShareRequest request, rt::CancellationToken cancel);

// Completes an uploaded share for the linked product account; with an
// instance id its custom icon becomes the share's background, and a share
// whose background the moderation refuses is deleted again.
rt::Task<Result<account::clients::WaitForShareInstanceResponse>> wait_for_share_instance(
    ExportManagerRef self, std::string file_key, std::optional<InstanceId> id);

// Completions by file key, the latest 256 kept. Completing is a query the UI
// may ask again: a key completed before answers with its share instead of
// asking the account service a second time, and calls for one key wait for one
// another.
class ShareCompletions {
public:
    struct Entry {
        rt::AsyncRwLock lock;
        std::optional<account::clients::WaitForShareInstanceResponse> done;
    };

    std::shared_ptr<Entry> entry(const std::string& file_key);

private:
    static constexpr std::size_t kKept = 256;
    struct Kept {
        std::map<std::string, std::shared_ptr<Entry>> entries;
        std::deque<std::string> order;
    };
    rt::Locked<Kept> kept_;
};

// wait_for_share_instance, answered from the manager's completions when the
// key completed before.
rt::Task<Result<account::clients::WaitForShareInstanceResponse>> complete_share(ExportManagerRef self,
                                                                            std::string file_key,
                                                                            std::optional<InstanceId> id);

}  // namespace tarnel::exports
