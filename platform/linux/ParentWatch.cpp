#include "platform/ParentWatch.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::platform {
namespace asio = boost::asio;

struct ParentWatch::State {
    enum class Kind { Unwatched, Watching, Ended };
    Kind kind = Kind::Unwatched;
    std::optional<asio::posix::stream_descriptor> descriptor;  // while watching
};

ParentWatch::ParentWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
ParentWatch::~ParentWatch() = default;
ParentWatch::ParentWatch(ParentWatch&&) noexcept = default;
ParentWatch& ParentWatch::operator=(ParentWatch&&) noexcept = default;

ParentWatch ParentWatch::open(rt::Executor ex) {
    auto state = std::make_unique<State>();
    const pid_t parent = ::getppid();
    if (parent <= 1) return ParentWatch(std::move(state));
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
    // Asked second: a parent that is still ours now was the one the descriptor
    // names when it was opened (an orphan gets a new parent the moment the old
    // one ends, before its id can be given to another process).
    if (::getppid() != parent) {
        if (fd >= 0) ::close(fd);
        state->kind = State::Kind::Ended;
        return ParentWatch(std::move(state));
    }
    if (fd < 0) return ParentWatch(std::move(state));  // no process descriptors here: nothing to watch with
    state->descriptor.emplace(ex, fd);
    state->kind = State::Kind::Watching;
    return ParentWatch(std::move(state));
}

bool ParentWatch::watching() const { return state_->kind != State::Kind::Unwatched; }

rt::Task<void> ParentWatch::ended() {
    if (state_->kind == State::Kind::Ended) co_return;
    if (state_->kind == State::Kind::Unwatched) {
        // Never cancelled: returns only when this wait is.
        const rt::CancellationToken never;
        co_await never.cancelled();
        co_return;
    }
    auto [ec] = co_await state_->descriptor->async_wait(asio::posix::descriptor_base::wait_read,
                                                        asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) {
        // The descriptor failed, not the parent: the service goes on serving.
        state_->kind = State::Kind::Unwatched;
        state_->descriptor.reset();
        auto waiting = ended();
        co_await std::move(waiting);
        co_return;
    }
    state_->kind = State::Kind::Ended;
}

}  // namespace tarnel::platform
