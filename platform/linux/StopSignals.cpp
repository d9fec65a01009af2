/*
 * Turns SIGTERM and SIGINT into names that a coroutine awaits one at a time through next().
 * Constructing the object registers both signals, so from then on they no longer end the process
 * by themselves; one that arrives while nobody waits is queued for the next call.
 */
#include "platform/StopSignals.hpp"

#include <signal.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarnel::platform {
namespace asio = boost::asio;

struct StopSignals::State {
    explicit State(rt::Executor ex) : signals(ex, SIGTERM, SIGINT) {}
    asio::signal_set signals;
};

StopSignals::StopSignals(rt::Executor ex) : state_(std::make_unique<State>(ex)) {}
StopSignals::~StopSignals() = default;
StopSignals::StopSignals(StopSignals&&) noexcept = default;
StopSignals& StopSignals::operator=(StopSignals&&) noexcept = default;

rt::Task<std::string> StopSignals::next() {
    for (;;) {
        auto [ec, number] = co_await state_->signals.async_wait(asio::as_tuple(asio::use_awaitable));
        // A cancelled wait leaves the loop by throwing; after another error the wait simply starts
        // again.
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (!ec) co_return number == SIGINT ? "SIGINT" : "SIGTERM";
    }
}

}  // namespace tarnel::platform
