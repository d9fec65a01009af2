#include "platform/StarterWatch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/FolderLock.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Race.hpp"

namespace tarnel::platform {
namespace asio = boost::asio;

namespace {

// What `fd` polls as now, asking for `events` (errors and hang-ups are always told).
short poll_now(int fd, short events) {
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, 0) <= 0) return 0;
    return p.revents;
}

// Between two line feeds to a watched standard output.
constexpr auto kLineFeedEvery = std::chrono::seconds(2);
// When another start asks, how long a wrapper gets to take a line feed, and
// once it has, to fail at passing it on; between two looks meanwhile.
constexpr auto kTakePatience = std::chrono::milliseconds(500);
constexpr auto kFailPatience = std::chrono::milliseconds(100);
constexpr auto kLookEvery = std::chrono::milliseconds(5);

// Returns only when the caller's wait is cancelled.
rt::Task<void> never() {
    const rt::CancellationToken token;
    co_await token.cancelled();
}

// One sign of the starter's end: a descriptor that tells by polling as `ready`.
struct Watched {
    enum class Kind { Unwatched, Watching, Seen };
    Kind kind = Kind::Unwatched;
    std::optional<asio::posix::stream_descriptor> descriptor;  // while watching
    int fd = -1;                                                // the descriptor's, while watching
    short ready = 0;

    bool seen_now() const {
        return kind == Kind::Seen || (kind == Kind::Watching && (poll_now(fd, ready & POLLIN) & ready));
    }

    rt::Task<void> wait(asio::posix::descriptor_base::wait_type type) {
        if (kind == Kind::Unwatched) co_await never();
        while (!seen_now()) {
            auto [ec] = co_await descriptor->async_wait(type, asio::as_tuple(asio::use_awaitable));
            if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
            if (ec) {
                // The descriptor failed, not the starter: nothing to tell from it any more.
                kind = Kind::Unwatched;
                descriptor.reset();
                fd = -1;
                co_await never();
            }
        }
        kind = Kind::Seen;
    }
};

void watch_parent(Watched& sign, rt::Executor ex, int parent) {
    if (parent <= 1) return;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
    // Asked second: a parent that is still ours now was the one the descriptor
    // names when it was opened (an orphan gets a new parent the moment the old
    // one ends, before its id can be given to another process).
    if (::getppid() != parent) {
        if (fd >= 0) ::close(fd);
        sign.kind = Watched::Kind::Seen;
        return;
    }
    if (fd < 0) return;  // no process descriptors here: nothing to watch with
    sign.descriptor.emplace(ex, fd);
    sign.fd = fd;
    sign.kind = Watched::Kind::Watching;
    sign.ready = POLLIN;
}

// The leader of this process's group or session: its id names it, or no
// process, while the group or session lives (this one is in it). One that has
// ended already (gone, or not reaped yet) counts as ended when
// `gone_is_ended`, else it is not watched.
void watch_leader(Watched& sign, rt::Executor ex, int leader, bool gone_is_ended) {
    if (leader <= 1 || leader == ::getpid()) return;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, leader, 0));
    if (fd < 0 || (poll_now(fd, POLLIN) & POLLIN)) {
        if (fd >= 0) ::close(fd);
        if ((fd >= 0 || errno == ESRCH) && gone_is_ended) sign.kind = Watched::Kind::Seen;
        return;
    }
    sign.descriptor.emplace(ex, fd);
    sign.fd = fd;
    sign.kind = Watched::Kind::Watching;
    sign.ready = POLLIN;
}

void watch_output(Watched& sign, bool& socket, rt::Executor ex) {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return;
    socket = S_ISSOCK(st.st_mode);
    // A copy of its own, so that closing the watch never closes standard output.
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return;
    sign.descriptor.emplace(ex, fd);
    sign.fd = fd;
    sign.kind = Watched::Kind::Watching;
    sign.ready = POLLERR | POLLHUP;
}

rt::Task<void> check_asked(asio::signal_set& signals) {
    for (;;) {
        auto [ec, number] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (!ec) co_return;
    }
}

// A bare line feed to standard output (`fd`, a copy of it), when it has room
// now: a reader that has stopped reading never holds the watch.
bool line_feed(int fd) {
    if (!(poll_now(fd, POLLOUT) & POLLOUT)) return false;
    (void)io::print_line("");
    return true;
}

// Every few seconds a line feed: a wrapper between this process and the
// starter fails at its next write once the starter's end is gone. Returns
// only when cancelled.
rt::Task<void> line_feeds(int fd) {
    for (;;) {
        co_await rt::sleep(kLineFeedEvery);
        line_feed(fd);
    }
}

// Bytes written to standard output that its reader has not taken yet; none
// when that cannot be told.
int unread(int fd, bool socket) {
    int n = 0;
    if (::ioctl(fd, socket ? TIOCOUTQ : FIONREAD, &n) != 0) return 0;
    return n;
}

// A line feed, then the time for a wrapper to take it and, once it has, to
// fail at passing it on (or until the output shows its reader gone).
rt::Task<void> let_a_wrapper_fail(const Watched& output, bool socket) {
    if (output.kind != Watched::Kind::Watching || !line_feed(output.fd)) co_return;
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> taken;
    while (!output.seen_now()) {
        const auto now = std::chrono::steady_clock::now();
        if (!taken && unread(output.fd, socket) == 0) taken = now;
        if (taken ? now - *taken >= kFailPatience : now - start >= kTakePatience) co_return;
        co_await rt::sleep(kLookEvery);
    }
}

}  // namespace

struct StarterWatch::State {
    explicit State(rt::Executor ex) : asked(ex, SIGWINCH) {}
    Watched parent;
    Watched group_leader;
    Watched session_leader;
    Watched output;
    bool output_is_socket = false;
    // Another start's requests, taken from the open on, so that none is lost
    // before a wait.
    asio::signal_set asked;
};

StarterWatch::StarterWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
StarterWatch::~StarterWatch() = default;
StarterWatch::StarterWatch(StarterWatch&&) noexcept = default;
StarterWatch& StarterWatch::operator=(StarterWatch&&) noexcept = default;

StarterWatch::Starter StarterWatch::starter_now() {
    return Starter{static_cast<int>(::getppid()), static_cast<int>(::getpgrp()), static_cast<int>(::getsid(0))};
}

StarterWatch StarterWatch::open(rt::Executor ex, Starter starter) {
    auto state = std::make_unique<State>(ex);
    watch_parent(state->parent, ex, starter.parent);
    // Only this process's own group and session: one it left since names nothing of its starter.
    // A group whose leader had ended before the start tells the starter's end, unless a
    // process of the group started this one and runs (a UI whose launcher script has ended).
    const bool started_from_the_group = starter.parent > 1 && ::getppid() == starter.parent &&
                                        ::getpgid(starter.parent) == starter.group_leader;
    if (starter.group_leader == ::getpgrp())
        watch_leader(state->group_leader, ex, starter.group_leader, !started_from_the_group);
    if (starter.session_leader == ::getsid(0) && starter.session_leader != starter.group_leader)
        watch_leader(state->session_leader, ex, starter.session_leader, false);
    watch_output(state->output, state->output_is_socket, ex);
    return StarterWatch(std::move(state));
}

bool StarterWatch::watching() const {
    return watches_starter() || state_->session_leader.kind != Watched::Kind::Unwatched;
}

bool StarterWatch::watches_starter() const {
    return state_->parent.kind != Watched::Kind::Unwatched || state_->group_leader.kind != Watched::Kind::Unwatched ||
           state_->output.kind != Watched::Kind::Unwatched;
}

bool StarterWatch::gone() const { return sign_now().has_value(); }

namespace {

using Sign = StarterWatch::Sign;
using WaitType = asio::posix::descriptor_base::wait_type;

rt::Task<Sign> tell(Watched& watched, WaitType type, Sign sign) {
    co_await watched.wait(type);
    co_return sign;
}

rt::Task<Sign> first_of(rt::Task<Sign> a, rt::Task<Sign> b) {
    auto first = co_await rt::race(std::move(a), std::move(b));
    co_return first.index() == 0 ? std::get<0>(first) : std::get<1>(first);
}

rt::Task<Sign> output_closed(Watched& output) {
    // A pipe's write end is always writable while it has room: only its error tells.
    auto closed = tell(output, asio::posix::descriptor_base::wait_error, Sign::OutputClosed);
    if (output.kind != Watched::Kind::Watching) co_return co_await std::move(closed);
    auto feeding = line_feeds(output.fd);
    auto first = co_await rt::race(std::move(closed), std::move(feeding));
    co_return std::get<0>(first);
}

}  // namespace

std::optional<StarterWatch::Sign> StarterWatch::sign_now() const {
    if (state_->parent.seen_now()) return Sign::ParentEnded;
    if (state_->group_leader.seen_now() || state_->session_leader.seen_now()) return Sign::LeaderEnded;
    if (state_->output.seen_now()) return Sign::OutputClosed;
    return std::nullopt;
}

rt::Task<StarterWatch::Sign> StarterWatch::ended(CheckAnswer answer) {
    for (;;) {
        auto parent = tell(state_->parent, asio::posix::descriptor_base::wait_read, Sign::ParentEnded);
        auto group = tell(state_->group_leader, asio::posix::descriptor_base::wait_read, Sign::LeaderEnded);
        auto session = tell(state_->session_leader, asio::posix::descriptor_base::wait_read, Sign::LeaderEnded);
        auto output = output_closed(state_->output);
        auto leaders = first_of(std::move(group), std::move(session));
        auto processes = first_of(std::move(parent), std::move(leaders));
        auto signs = first_of(std::move(processes), std::move(output));
        auto asked = check_asked(state_->asked);
        auto first = co_await rt::race(std::move(signs), std::move(asked));
        if (first.index() == 0) co_return std::get<0>(first);
        // Asked: every sign now, the output's after a wrapper had its chance to fail.
        const auto looked = boot_time_now();
        if (auto sign = sign_now()) co_return *sign;
        co_await let_a_wrapper_fail(state_->output, state_->output_is_socket);
        if (auto sign = sign_now()) co_return *sign;
        if (answer) co_await answer(looked);
    }
}

}  // namespace tarnel::platform
