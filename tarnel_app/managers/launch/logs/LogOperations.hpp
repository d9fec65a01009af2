#pragma once
// Searching, deleting and locating one game log.

#include <string>
#include <vector>

#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/launch/logs/LogSearch.hpp"

namespace tarnel::launch {

class InvalidGameLogIdError final : public ErrorValue {
public:
    std::string display() const override { return "log id does not refer to a valid game log"; }
    std::string debug() const override { return "InvalidGameLogIdError"; }
    std::string_view type_name() const override { return "InvalidGameLogIdError"; }
};

// Searches the entries the log holds when the call starts, on a thread of its
// own at the usual priority (not a blocking thread of bulk work), one search
// at a time, reading them in bounded visits: the capture's appends never wait
// for it.
rt::Task<Result<std::vector<LogSearchMatch>>> search_in_log(LaunchManagerRef self, GameLogId id, std::string query,
                                                            LogSearchOptions options);

// Removes a closed log: its file (to the trash when the settings say so),
// then its entry in the table; publishes `instance.getLogs`. A file that
// cannot be removed fails the call and the log stays.
rt::Task<Result<void>> delete_log(LaunchManagerRef self, GameLogId id);

// The path of the log's file under `instance`'s log folder, or the folder
// itself when no such file is there.
rt::Task<Result<std::string>> get_log_file_path(LaunchManagerRef self, InstanceId instance, GameLogId id);

}  // namespace tarnel::launch
