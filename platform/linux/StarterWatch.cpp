#include "platform/StarterWatch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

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

void watch_parent(Watched& sign, rt::Executor ex, StarterWatch::Parent parent) {
    if (parent.pid <= 1) return;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, parent.pid, 0));
    // Asked second: a parent that is still ours now was the one the descriptor
    // names when it was opened (an orphan gets a new parent the moment the old
    // one ends, before its id can be given to another process).
    if (::getppid() != parent.pid) {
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

void watch_output(Watched& sign, rt::Executor ex) {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return;
    // A copy of its own, so that closing the watch never closes standard output.
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return;
    sign.descriptor.emplace(ex, fd);
    sign.fd = fd;
    sign.kind = Watched::Kind::Watching;
    sign.ready = POLLERR | POLLHUP;
}

}  // namespace

struct StarterWatch::State {
    Watched parent;
    Watched output;
};

StarterWatch::StarterWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
StarterWatch::~StarterWatch() = default;
StarterWatch::StarterWatch(StarterWatch&&) noexcept = default;
StarterWatch& StarterWatch::operator=(StarterWatch&&) noexcept = default;

StarterWatch::Parent StarterWatch::parent_now() { return Parent{static_cast<int>(::getppid())}; }

StarterWatch StarterWatch::open(rt::Executor ex, Parent parent) {
    auto state = std::make_unique<State>();
    watch_parent(state->parent, ex, parent);
    watch_output(state->output, ex);
    return StarterWatch(std::move(state));
}

bool StarterWatch::watching() const {
    return state_->parent.kind != Watched::Kind::Unwatched || state_->output.kind != Watched::Kind::Unwatched;
}

bool StarterWatch::gone() const { return state_->parent.seen_now() || state_->output.seen_now(); }

rt::Task<StarterWatch::Sign> StarterWatch::ended() {
    // A pipe's write end is always writable while it has room: only its error tells.
    auto parent = state_->parent.wait(asio::posix::descriptor_base::wait_read);
    auto output = state_->output.wait(asio::posix::descriptor_base::wait_error);
    auto first = co_await rt::race(std::move(parent), std::move(output));
    co_return first.index() == 0 ? Sign::ParentEnded : Sign::OutputClosed;
}

}  // namespace tarnel::platform
