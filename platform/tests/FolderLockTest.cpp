#include "platform/FolderLock.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/Process.hpp"
#include "platform/tests/FdListing.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "testkit/TempDir.hpp"

extern char** environ;

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }

// A record as a holder writes it.
std::string record_of(std::uint32_t pid, const std::string& state = "running") {
    return std::to_string(pid) + "\n" + state + "\n" + boot_id().value_or("") + "\n";
}
const std::string kOwnRecord = record_of(static_cast<std::uint32_t>(::getpid()));

// A folder with its record, as a service uses them.
struct Folder {
    testkit::TempDir dir;
    fs::path path = dir.path();
    fs::path record = path / "tarnel.lock";

    Result<FolderLockTaken> take() const { return lock_folder_for_process_life(path, record); }
    // The holder a second taker learns; fails the test when it is not refused.
    std::optional<std::uint32_t> refused_holder() const {
        auto second = take();
        if (second.ok()) {
            ADD_FAILURE() << "a second taker got the lock";
            return std::nullopt;
        }
        const auto* locked = second.error().find<FolderLockedError>();
        if (!locked) {
            ADD_FAILURE() << second.error().display();
            return std::nullopt;
        }
        return locked->holder() ? std::optional<std::uint32_t>(locked->holder()->pid) : std::nullopt;
    }
    // The state a second taker learns of a named holder.
    std::optional<HolderState> refused_state() const {
        auto second = take();
        const auto* locked = second.ok() ? nullptr : second.error().find<FolderLockedError>();
        if (!locked || !locked->holder()) return std::nullopt;
        return locked->holder()->state;
    }
    // The descriptors of this process on the folder.
    std::size_t descriptors() const {
        std::size_t n = 0;
        for (const auto& [fd, target] : test::fds_of(::getpid()))
            if (target == path.string()) ++n;
        return n;
    }
};

const std::optional<std::uint32_t> kThisProcess = static_cast<std::uint32_t>(::getpid());

// A second taker is refused while the lock is held, whatever the descriptor
// (another process's, or this one's opened again), learns the holder from the
// record, writes nothing, and keeps nothing of the folder open.
TEST(FolderLock, ASecondTakerIsRefusedAndNamesTheHolder) {
    const Folder f;
    auto taken = f.take();
    ASSERT_TRUE(taken.ok()) << taken.error().display();
    EXPECT_FALSE(taken->record_failure);
    EXPECT_EQ(file_text(f.record), kOwnRecord);

    EXPECT_EQ(f.refused_holder(), kThisProcess);
    EXPECT_EQ(file_text(f.record), kOwnRecord) << "a refused taker writes nothing";
    EXPECT_EQ(f.descriptors(), 1u) << "only the holder's descriptor stays";
}

// A record is believed only for a process that holds the folder: an earlier
// holder's, another program's and a damaged one name nobody, and the taker
// that meets them (while the lock is held) changes none of them.
TEST(FolderLock, ARecordNamesOnlyAProcessHoldingTheFolder) {
    const Folder f;
    ASSERT_TRUE(f.take().ok());
    pid_t other = 0;
    char name[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {name, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ), 0);
    const fs::path target = f.path / "notes.txt";
    put(target, "12345\n");

    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<std::uint32_t> holder;
    } cases[] = {
        {"the holder's own", [&] { put(f.record, kOwnRecord); }, kThisProcess},
        {"a running process that does not hold it", [&] { put(f.record, record_of(other)); }, std::nullopt},
        {"init", [&] { put(f.record, record_of(1)); }, std::nullopt},
        {"a process that no longer runs", [&] { put(f.record, record_of(4194304)); }, std::nullopt},
        {"the holder's id alone", [&] { put(f.record, std::to_string(::getpid()) + "\n"); }, std::nullopt},
        {"an unknown state", [&] { put(f.record, record_of(::getpid(), "asleep")); }, std::nullopt},
        {"running, with when it looked", [&] { put(f.record, kOwnRecord + "12345\n"); }, kThisProcess},
        {"stopping, with when it looked", [&] { put(f.record, record_of(::getpid(), "stopping") + "12345\n"); },
         std::nullopt},
        {"a look time that is no number", [&] { put(f.record, kOwnRecord + "soon\n"); }, std::nullopt},
        {"a look time before the boot", [&] { put(f.record, kOwnRecord + "-5\n"); }, std::nullopt},
        {"a look time and more", [&] { put(f.record, kOwnRecord + "12345\n6\n"); }, std::nullopt},
        {"truncated", [&] { put(f.record, kOwnRecord.substr(0, kOwnRecord.size() - 1)); }, std::nullopt},
        {"empty", [&] { put(f.record, ""); }, std::nullopt},
        {"binary", [&] { put(f.record, std::string("\0\xff\x01\n", 4)); }, std::nullopt},
        {"text", [&] { put(f.record, "not a process id\n"); }, std::nullopt},
        {"the id and more", [&] { put(f.record, kOwnRecord + "junk\n"); }, std::nullopt},
        {"huge", [&] { put(f.record, kOwnRecord + std::string(8 << 20, '7')); }, std::nullopt},
        {"a link to the holder's record", [&] {
             put(target, kOwnRecord);
             fs::create_symlink(target, f.record);
         }, std::nullopt},
        {"a directory", [&] { fs::create_directory(f.record); }, std::nullopt},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(f.record.c_str(), 0600), 0); }, std::nullopt},
        {"missing", [] {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(f.record);
        c.make();
        const auto status = fs::symlink_status(f.record);
        const std::string before = fs::is_regular_file(status) ? file_text(f.record) : "";
        EXPECT_EQ(f.refused_holder(), c.holder);
        EXPECT_EQ(fs::symlink_status(f.record).type(), status.type());
        if (fs::is_regular_file(status)) {
            EXPECT_EQ(file_text(f.record), before);
        }
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

// Whatever is in the record's place, the lock is taken. The entry is replaced
// by a record of this process and never written into: a file linked elsewhere,
// a link's target and a file of another user keep what they held. A directory
// stays, and the lock is held without a record.
TEST(FolderLock, WhateverIsInTheRecordsPlaceTheLockIsTakenAndNothingIsWrittenInto) {
    struct Case {
        const char* name;
        std::function<void(const Folder&)> make;
        bool recorded = true;
    } cases[] = {
        {"missing", [](const Folder&) {}},
        {"an earlier holder's", [](const Folder& f) { put(f.record, record_of(4194304)); }},
        {"truncated", [](const Folder& f) { put(f.record, "41"); }},
        {"empty", [](const Folder& f) { put(f.record, ""); }},
        {"binary", [](const Folder& f) { put(f.record, std::string("\0\xff\x01", 3)); }},
        {"text", [](const Folder& f) { put(f.record, "a user's notes\n"); }},
        {"huge", [](const Folder& f) { put(f.record, std::string(8 << 20, 'x')); }},
        {"a file linked elsewhere too", [](const Folder& f) {
             put(f.path / "notes.txt", "a user's notes\n");
             fs::create_hard_link(f.path / "notes.txt", f.record);
         }},
        {"a link to a file", [](const Folder& f) {
             put(f.path / "notes.txt", "a user's notes\n");
             fs::create_symlink(f.path / "notes.txt", f.record);
         }},
        {"a link to nothing", [](const Folder& f) { fs::create_symlink(f.path / "nothing", f.record); }},
        {"a named pipe", [](const Folder& f) { ASSERT_EQ(::mkfifo(f.record.c_str(), 0600), 0); }},
        {"a file of another user", [](const Folder& f) {
             put(f.record, "theirs\n");
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(f.record.c_str(), 65534, 65534), 0);
             }
         }},
        {"a directory", [](const Folder& f) {
             fs::create_directory(f.record);
             put(f.record / "kept", "x");
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder f;
        c.make(f);
        // A regular file there, read again through its own descriptor afterwards.
        int old = -1;
        if (fs::is_regular_file(fs::symlink_status(f.record)))
            old = ::open(f.record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const auto through_old = [&] { return file_text("/proc/self/fd/" + std::to_string(old)); };
        const std::string before = old >= 0 ? through_old() : "";
        const fs::path linked = f.path / "notes.txt";
        const std::string linked_before = fs::exists(linked) ? file_text(linked) : "";

        auto taken = f.take();
        ASSERT_TRUE(taken.ok()) << taken.error().display();
        if (old >= 0) {
            EXPECT_EQ(through_old(), before) << "written into";
            ::close(old);
        }
        if (fs::exists(linked)) {
            EXPECT_EQ(file_text(linked), linked_before);
        }
        EXPECT_EQ(taken->record_failure.has_value(), !c.recorded) << taken->record_failure.value_or("");
        if (c.recorded) {
            struct stat st {};
            ASSERT_EQ(::lstat(f.record.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(file_text(f.record), kOwnRecord);
        } else {
            EXPECT_TRUE(fs::is_directory(f.record));
            EXPECT_EQ(file_text(f.record / "kept"), "x");
        }
        EXPECT_EQ(f.refused_holder(), c.recorded ? kThisProcess : std::nullopt);
        for (const auto& e : fs::directory_iterator(f.path))
            EXPECT_TRUE(e.path() == f.record || e.path() == linked) << "left behind: " << e.path();
    }
}

// The holder's record tells how it stands: as it took the lock, then as it
// records again (its stop begun). The record is replaced each time, never
// written into.
TEST(FolderLock, TheRecordTellsHowTheHolderStands) {
    const Folder f;
    ASSERT_TRUE(lock_folder_for_process_life(f.path, f.record, HolderState::Unwatched).ok());
    EXPECT_EQ(file_text(f.record), record_of(::getpid(), "unwatched"));
    EXPECT_EQ(f.refused_state(), HolderState::Unwatched);
    const int old = ::open(f.record.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(record_holder_state(f.record, HolderState::Stopping).ok());
    EXPECT_EQ(f.refused_state(), HolderState::Stopping);
    EXPECT_EQ(file_text("/proc/self/fd/" + std::to_string(old)), record_of(::getpid(), "unwatched"));
    ::close(old);
    // Only another holder that can see no sign of its starter is asked to stop: never this process.
    for (const auto request : {HolderRequest::Stop, HolderRequest::Check}) {
        auto asked = ask_holder(f.path, f.record, request);
        ASSERT_TRUE(asked.ok()) << asked.error().display();
        EXPECT_FALSE(*asked);
    }
}

// A holder that runs normally adds when it looked for its starter; a holder
// that stops says so to the end, and one that cannot see its starter is never
// made one that runs normally by a look.
TEST(FolderLock, OnlyAHolderThatRunsNormallyRecordsALookAndAStopIsFinal) {
    const BootTime looked = boot_time_now();
    const std::string stamp = std::to_string(looked.count()) + "\n";
    struct Case {
        const char* name;
        HolderState taken_as;
        std::function<void(const fs::path&)> then;
        std::string record;
        std::optional<BootTime> checked;
    } cases[] = {
        {"running, looked", HolderState::Running,
         [&](const fs::path& r) { ASSERT_TRUE(record_holder_looked(r, looked).ok()); }, record_of(::getpid()) + stamp,
         looked},
        {"running, looked twice", HolderState::Running,
         [&](const fs::path& r) {
             ASSERT_TRUE(record_holder_looked(r, looked - 5s).ok());
             ASSERT_TRUE(record_holder_looked(r, looked).ok());
         },
         record_of(::getpid()) + stamp, looked},
        {"unwatched, looked", HolderState::Unwatched,
         [&](const fs::path& r) { ASSERT_TRUE(record_holder_looked(r, looked).ok()); },
         record_of(::getpid(), "unwatched"), std::nullopt},
        {"stopping, then looked", HolderState::Running,
         [&](const fs::path& r) {
             ASSERT_TRUE(record_holder_state(r, HolderState::Stopping).ok());
             ASSERT_TRUE(record_holder_looked(r, looked).ok());
         },
         record_of(::getpid(), "stopping"), std::nullopt},
        {"stopping, then running", HolderState::Running,
         [&](const fs::path& r) {
             ASSERT_TRUE(record_holder_state(r, HolderState::Stopping).ok());
             ASSERT_TRUE(record_holder_state(r, HolderState::Running).ok());
         },
         record_of(::getpid(), "stopping"), std::nullopt},
        {"looked, then stopping", HolderState::Running,
         [&](const fs::path& r) {
             ASSERT_TRUE(record_holder_looked(r, looked).ok());
             ASSERT_TRUE(record_holder_state(r, HolderState::Stopping).ok());
         },
         record_of(::getpid(), "stopping"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder f;
        ASSERT_TRUE(lock_folder_for_process_life(f.path, f.record, c.taken_as).ok());
        c.then(f.record);
        EXPECT_EQ(file_text(f.record), c.record);
        auto second = f.take();
        const auto* locked = second.ok() ? nullptr : second.error().find<FolderLockedError>();
        ASSERT_TRUE(locked && locked->holder());
        EXPECT_EQ(locked->holder()->checked, c.checked);
        for (const auto& e : fs::directory_iterator(f.path)) EXPECT_EQ(e.path(), f.record) << "left behind";
    }
}

// The lock is the folder's, not the record's: a record removed, replaced or
// made a directory while the lock is held lets no second taker in.
TEST(FolderLock, ARecordRemovedOrReplacedLeavesTheLockHeld) {
    struct Case {
        const char* name;
        std::function<void(const Folder&)> change;
    } cases[] = {
        {"removed", [](const Folder& f) { fs::remove(f.record); }},
        {"replaced", [](const Folder& f) {
             put(f.path / "new", "1\n");
             fs::rename(f.path / "new", f.record);
         }},
        {"a directory instead", [](const Folder& f) {
             fs::remove(f.record);
             fs::create_directory(f.record);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder f;
        ASSERT_TRUE(f.take().ok());
        c.change(f);
        EXPECT_EQ(f.refused_holder(), std::nullopt);
    }
}

// A start asks the holder of a folder to stop or to check its starter only
// once the holder is proven: another program holding the folder, a record of
// another boot, or a state the request does not fit gets no signal.
TEST(FolderLock, OnlyAProvenHolderIsAskedAnything) {
    const Folder f;
    pid_t other = 0;
    char name[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {name, seconds, nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 3, f.path.c_str(), O_RDONLY | O_DIRECTORY, 0);
    ASSERT_EQ(posix_spawnp(&other, "sleep", &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    const auto pid = static_cast<std::uint32_t>(other);
    struct Case {
        const char* name;
        std::string record;
        HolderRequest request;
    } cases[] = {
        {"another program, unwatched", record_of(pid, "unwatched"), HolderRequest::Stop},
        {"another program, running", record_of(pid, "running"), HolderRequest::Check},
        {"another boot", std::to_string(pid) + "\nunwatched\nanother-boot\n", HolderRequest::Stop},
        {"stopping already", record_of(pid, "stopping"), HolderRequest::Stop},
        {"running, asked to stop", record_of(pid, "running"), HolderRequest::Stop},
        {"damaged", std::to_string(pid) + "\nunwatched\n", HolderRequest::Stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(f.record, c.record);
        auto asked = ask_holder(f.path, f.record, c.request);
        ASSERT_TRUE(asked.ok()) << asked.error().display();
        EXPECT_FALSE(*asked);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other program got a signal";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST(FolderLock, AFolderThatCannotBeOpenedIsAnIoError) {
    const testkit::TempDir dir;
    put(dir.path() / "afile", "x");
    for (const fs::path& folder : {dir.path() / "missing", dir.path() / "afile"}) {
        SCOPED_TRACE(folder.filename().string());
        auto taken = lock_folder_for_process_life(folder, folder / "tarnel.lock");
        ASSERT_FALSE(taken.ok());
        EXPECT_NE(taken.error().find<rt_path::IoError>(), nullptr) << taken.error().display();
    }
}

// A program started afterwards by any means holds no descriptor of the lock,
// so that it never keeps the folder locked after the service has ended.
TEST(FolderLock, ProgramsStartedAfterwardsDoNotHoldIt) {
    const Folder f;
    ASSERT_TRUE(f.take().ok());
    pid_t pid = 0;
    char name[] = "sleep";
    char seconds[] = "5";
    char* argv[] = {name, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    const auto fds = test::settled_fds(pid, {}, 2s);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (const auto& [fd, target] : fds) {
        EXPECT_NE(target, f.path.string()) << fd;
        EXPECT_NE(target, f.record.string()) << fd;
    }
}

}  // namespace
}  // namespace tarnel::platform
