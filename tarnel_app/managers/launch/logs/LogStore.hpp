#pragma once
// The entries of a live game log with bounded memory: the newest ones in a
// window in memory, the older ones written to an unnamed spill file (gone
// with the store, or with the process). Appends and reads may come from any
// thread.
//
// - `append` adds an entry; once the window holds more than `window_bytes`,
//   its older half is written to the spill file in one write and dropped.
// - A spill file that cannot be made or written keeps the entries in memory
//   (logged once): the output is never lost for want of disk space.
// - Readers go from a cursor: entries still in the window are copied under
//   the lock, spilled ones are read from the file without it, so a reader on
//   the disk never holds up an append. A visit hands spilled entries on as
//   views of the bytes read, with no copy of their own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/launch/GameLog.hpp"
#include "tarnel_rt_path/Fd.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::launch {

class LogStore {
public:
    static constexpr std::size_t kWindowBytes = 4 << 20;

    // No `spill_dir`: memory only.
    explicit LogStore(std::optional<std::filesystem::path> spill_dir, std::size_t window_bytes = kWindowBytes);

    void append(LogEntry entry);
    std::size_t size() const;
    // Writes the whole window to the spill file (when it takes it).
    void seal();

    // Where a reader is: the next entry's index and its place in the spill file.
    struct Cursor {
        std::size_t index = 0;
        std::uint64_t offset = 0;
    };
    // Entries from the cursor, before `end`, about `max_bytes` of them (at
    // least one when any is there); moves the cursor past them.
    std::vector<LogEntry> read(Cursor& cursor, std::size_t end, std::size_t max_bytes) const;
    // The same entries handed to `visit` as views valid during its call;
    // false when there was none.
    bool visit(Cursor& cursor, std::size_t end, std::size_t max_bytes, const LogReader::Visitor& visit) const;
    // Whether the entry at the cursor has left the window.
    bool spilled_at(const Cursor& cursor) const;

    // What an entry is reckoned to take in memory.
    static std::size_t cost(const LogEntryView& entry);
    static std::size_t cost(const LogEntry& entry) { return cost(LogEntryView::of(entry)); }

private:
    struct Slot {
        LogEntry entry;
        std::uint64_t offset;  // where it goes (or went) in the spill file
    };
    struct State {
        std::deque<Slot> window;         // entries [spilled, spilled + window.size())
        std::size_t held_bytes = 0;      // cost of the window
        std::size_t spilled = 0;         // entries in the spill file
        std::uint64_t spill_size = 0;    // bytes in the spill file
        std::uint64_t next_offset = 0;   // spill offset of the next appended entry
        rt_path::Fd spill;
        bool spill_failed = false;
    };
    void spill_until(State& state, std::size_t window_bytes) const;
    bool open_spill(State& state) const;

    const std::optional<std::filesystem::path> spill_dir_;
    const std::size_t window_bytes_;
    rt::Locked<State> state_;
};

}  // namespace tarnel::launch
