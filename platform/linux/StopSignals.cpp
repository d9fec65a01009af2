#include "platform/StopSignals.hpp"

#include <signal.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarnel::platform {
namespace asio = boost::asio;

rt::Task<std::string> wait_for_stop_signal() {
    asio::signal_set signals(co_await asio::this_coro::executor, SIGTERM, SIGINT);
    for (;;) {
        auto [ec, number] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (!ec) co_return number == SIGINT ? "SIGINT" : "SIGTERM";
    }
}

}  // namespace tarnel::platform
