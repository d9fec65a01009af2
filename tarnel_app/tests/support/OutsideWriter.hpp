#pragma once
// Another program's write transaction on a service's database (a database
// browser the user has open): BEGIN IMMEDIATE on a connection of its own,
// begun before the constructor returns and rolled back once `hold` has passed
// (or `release` was called), on a thread of its own. Also the service's
// shorter wait for a lock that the tests whose writes wait it out give the
// service, and the rows a test reads back from the file.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnel::testing {

// How long each statement of the service waits for a lock, given to a service
// whose writes are to wait out another program's transaction and fail: a
// second instead of the default five for every write that fails.
inline constexpr std::chrono::milliseconds kServiceLockWait{1000};
inline std::pair<std::string, std::string> service_lock_wait() {
    return {"TARNEL_DB_BUSY_TIMEOUT_MS", std::to_string(kServiceLockWait.count())};
}
// A hold past the waits of `writes` writes of such a service, one after the
// other on its writing connection, with a margin for a loaded machine.
constexpr std::chrono::milliseconds past_the_waits(int writes) {
    return writes * kServiceLockWait + std::chrono::seconds(4);
}

class OutsideWriter {
public:
    OutsideWriter(const std::filesystem::path& db_file, std::chrono::milliseconds hold) {
        std::promise<std::string> began;
        auto beginning = began.get_future();
        thread_ = std::thread([path = db_file.string(), hold, began = std::move(began), release = release_]() mutable {
            sqlite3* db = nullptr;
            std::string failure;
            if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) failure = "cannot open " + path;
            sqlite3_busy_timeout(db, 10000);
            if (failure.empty() && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                failure = sqlite3_errmsg(db);
            began.set_value(failure);
            if (failure.empty()) {
                std::unique_lock lock(release->mutex);
                release->changed.wait_for(lock, hold, [&] { return release->released; });
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_close(db);
        });
        const std::string failure = beginning.get();
        EXPECT_EQ(failure, "") << "the outside write transaction did not begin";
    }
    OutsideWriter(const OutsideWriter&) = delete;
    OutsideWriter& operator=(const OutsideWriter&) = delete;
    // Waits for the end of the hold.
    ~OutsideWriter() { join(); }
    // Ends the hold now.
    void release() {
        {
            std::lock_guard lock(release_->mutex);
            release_->released = true;
        }
        release_->changed.notify_all();
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Release {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<Release> release_ = std::make_shared<Release>();
    std::thread thread_;
};

// The first column of every row `sql` gives, as text.
inline std::vector<std::string> query_texts(const std::filesystem::path& db_file, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(db_file.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

}  // namespace tarnel::testing
