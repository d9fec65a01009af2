/*
 * Keeps a log's entries in order across two places, a deque in memory and the spill file, under
 * one running index. Each entry is given its file offset when appended, so a cursor's index and
 * offset stay right when the entry later moves to the file. `append` and `seal` move entries from
 * the front through `spill_until`, which encodes them in one batch, while `visit` decodes them
 * again or copies from the deque. The locked state is shared by all of these, and the helpers that
 * take a `State&` expect the lock to be held already.
 */
#include "tarnel_app/managers/launch/logs/LogStore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_core/io/WriteAll.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::launch {
namespace {

constexpr std::string_view kStoreLog = "tarnel_app::managers::instance::log";
// An entry in the spill file: its size (this field excluded), the kind, the
// level, the timestamp, the sizes of the logger and the thread, then the
// logger, the thread and the message. Native byte order: the file lives and
// dies with the process.
constexpr std::size_t kHeader = 4 + 1 + 1 + 8 + 4 + 4;
constexpr std::size_t kReadBlock = 64 << 10;

std::size_t encoded_size(const LogEntryView& e) {
    return kHeader + e.logger.size() + e.thread.size() + e.message.size();
}

template <class T>
void put(std::string& out, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    out.append(raw, sizeof(T));
}

// Copies the bytes out because fields sit at unaligned places, such as the 8-byte timestamp at
// offset 6, where a cast pointer could not be read portably.
template <class T>
T get(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

std::size_t encoded_size(const LogEntry& e) { return encoded_size(LogEntryView::of(e)); }

void encode(std::string& out, const LogEntry& e) {
    // Must match `decode` field for field. A logger of 4 bytes, a thread of 2 and a message of 5
    // make 22 + 11 = 33 bytes, so 29 is stored here.
    put(out, static_cast<std::uint32_t>(encoded_size(e) - 4));
    put(out, static_cast<std::uint8_t>(e.source_kind));
    put(out, static_cast<std::uint8_t>(e.level));
    put(out, e.timestamp);
    put(out, static_cast<std::uint32_t>(e.logger.size()));
    put(out, static_cast<std::uint32_t>(e.thread.size()));
    out += e.logger;
    out += e.thread;
    out += e.message;
}

// The entry at the start of `bytes`, which holds it whole, as views of them.
LogEntryView decode(std::string_view bytes) {
    const char* p = bytes.data();
    LogEntryView e;
    e.source_kind = static_cast<LogSourceKind>(get<std::uint8_t>(p + 4));
    e.level = static_cast<LogEntryLevel>(get<std::uint8_t>(p + 5));
    e.timestamp = get<std::uint64_t>(p + 6);
    const auto logger = get<std::uint32_t>(p + 14);
    const auto thread = get<std::uint32_t>(p + 18);
    // The message has no size field of its own: it is what remains. With 29 stored, the total is
    // 33, and 33 - 22 - 4 - 2 leaves 5 bytes.
    const std::size_t total = 4 + get<std::uint32_t>(p);
    e.logger = std::string_view(p + kHeader, logger);
    e.thread = std::string_view(p + kHeader + logger, thread);
    e.message = std::string_view(p + kHeader + logger + thread, total - kHeader - logger - thread);
    return e;
}

// Reads `size` bytes at `at` into `out`; false on a read error or a short file.
bool pread_exact(int fd, std::string& out, std::size_t size, std::uint64_t at) {
    out.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = io::pread_some(fd, out.data() + done, size - done, at + done);
        // Zero means the file ended early, which fails like an error; a partial read just goes
        // round again.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

LogStore::LogStore(std::optional<std::filesystem::path> spill_dir, std::size_t window_bytes)
    : spill_dir_(std::move(spill_dir)), window_bytes_(window_bytes) {}

std::size_t LogStore::cost(const LogEntryView& e) {
    return sizeof(Slot) + e.logger.size() + e.thread.size() + e.message.size();
}

void LogStore::append(LogEntry entry) {
    auto state = state_.lock();
    const std::uint64_t offset = state->next_offset;
    // Reserves exactly the bytes `encode` will write. As entries leave only from the front and in
    // order, the front entry's offset equals `spill_size` whenever the window is not empty.
    state->next_offset += encoded_size(entry);
    state->held_bytes += cost(entry);
    state->window.push_back(Slot{std::move(entry), offset});
    // Goes down to half the limit rather than just below it, so that a full window causes one
    // large write now and then instead of one for each append.
    if (state->held_bytes > window_bytes_ && spill_dir_ && !state->spill_failed) spill_until(*state, window_bytes_ / 2);
}

std::size_t LogStore::size() const {
    auto state = state_.lock();
    return state->spilled + state->window.size();
}

void LogStore::seal() {
    auto state = state_.lock();
    // A target of 0 empties the window, since each entry costs at least `sizeof(Slot)`.
    if (spill_dir_ && !state->spill_failed) spill_until(*state, 0);
}

bool LogStore::open_spill(State& state) const {
    if (state.spill) return true;
    int fd = ::open(spill_dir_->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = (*spill_dir_ / "game-log-XXXXXX").string();
        // `mkostemp` fills in the X's in place, hence the mutable string. The data outlives the
        // removed name for as long as the descriptor is open.
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) (void)rt_path::remove_entry(name);
    }
    if (fd < 0) return false;
    state.spill = rt_path::Fd(fd);
    return true;
}

void LogStore::spill_until(State& state, std::size_t window_bytes) const {
    std::size_t count = 0, freed = 0;
    std::string bytes;
    // `freed` sums costs already counted in `held_bytes`, so the subtraction cannot wrap. The
    // state itself is not touched until the write has succeeded.
    while (count < state.window.size() && state.held_bytes - freed > window_bytes) {
        encode(bytes, state.window[count].entry);
        freed += cost(state.window[count].entry);
        ++count;
    }
    if (count == 0) return;
    if (!open_spill(state) || io::pwrite_all(state.spill.get(), bytes, state.spill_size) != 0) {
        // Ends spilling for good, as `append` and `seal` both check this flag. The window and the
        // counters are unchanged, so indexes still hold, and entries spilled earlier can still be
        // read.
        state.spill_failed = true;
        TLOG_WARN(kStoreLog, "Failed to write a game log's older entries to {}: {}; they stay in memory",
                  spill_dir_->string(), std::strerror(errno));
        return;
    }
    state.spill_size += bytes.size();
    state.spilled += count;
    state.held_bytes -= freed;
    state.window.erase(state.window.begin(), state.window.begin() + static_cast<std::ptrdiff_t>(count));
}

bool LogStore::spilled_at(const Cursor& cursor) const {
    auto state = state_.lock();
    return cursor.index < state->spilled;
}

std::vector<LogEntry> LogStore::read(Cursor& cursor, std::size_t end, std::size_t max_bytes) const {
    std::vector<LogEntry> out;
    // The views end with each call, so entries that outlive the visit have to be made into owned
    // ones.
    visit(cursor, end, max_bytes, [&out](const LogEntryView& e) { out.push_back(e.owned()); });
    return out;
}

bool LogStore::visit(Cursor& cursor, std::size_t end, std::size_t max_bytes, const LogReader::Visitor& visit) const {
    std::size_t last = 0;  // entries before this index are in the spill file
    std::uint64_t spill_size = 0;
    int fd = -1;
    {
        auto state = state_.lock();
        end = std::min(end, state->spilled + state->window.size());
        if (cursor.index >= end) return false;
        if (cursor.index >= state->spilled) {
            // Copied under the lock, handed on without it.
            std::vector<LogEntry> copies;
            std::size_t bytes = 0;
            // The budget is checked before an entry is added, so the last one may overshoot: with
            // costs of 600 and a `max_bytes` of 1000, two entries are taken.
            for (auto i = cursor.index - state->spilled; cursor.index < end && (copies.empty() || bytes < max_bytes); ++i) {
                const Slot& slot = state->window[i];
                copies.push_back(slot.entry);
                bytes += cost(slot.entry);
                ++cursor.index;
                cursor.offset = slot.offset + encoded_size(slot.entry);
            }
            // Lets the visitor take its time, or call the store again, without holding the lock.
            state.unlock();
            for (const auto& e : copies) visit(LogEntryView::of(e));
            return true;
        }
        // One call never crosses from the file into the window; a caller that wants more calls
        // again with the moved cursor.
        last = std::min(end, state->spilled);
        spill_size = state->spill_size;
        fd = state->spill.get();
    }
    // The spilled part is never written again: it is read without the lock
    // (the store, and so the file, lives as long as its readers).
    std::string block;
    std::size_t at = 0, bytes = 0;
    bool any = false;
    while (cursor.index < last && (!any || bytes < max_bytes)) {
        const std::size_t have = block.size() - at;
        // Until 4 bytes are at hand, only the size field is asked for. An entry of 100000 bytes
        // may thus take two reads: a first block that shows its size, then one large enough to
        // hold it.
        const std::size_t need = have < 4 ? 4 : 4 + get<std::uint32_t>(block.data() + at);
        if (have < need) {
            const std::uint64_t left = spill_size - cursor.offset;
            // An entry cut off at the block's end is read again from its start, at
            // `cursor.offset`. The minimum keeps the read inside the bytes known to be written
            // when the lock was held.
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max({kReadBlock, max_bytes, need}), left));
            if (want < need || !pread_exact(fd, block, want, cursor.offset)) {
                TLOG_WARN(kStoreLog, "Failed to read a game log's older entries: {}", std::strerror(errno));
                break;
            }
            at = 0;
            continue;
        }
        const LogEntryView e = decode(std::string_view(block).substr(at, need));
        bytes += cost(e);
        at += need;
        // The cursor moves before the visitor is called, and `block` is not refilled until it
        // returns, so the views stay valid throughout.
        ++cursor.index;
        cursor.offset += need;
        any = true;
        visit(e);
    }
    return any;
}

}  // namespace tarnel::launch
