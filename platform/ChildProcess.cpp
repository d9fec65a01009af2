#include "platform/ChildProcess.hpp"

#include <algorithm>
#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::platform {
namespace asio = boost::asio;

namespace {

// Owns its pipe, so a cancelled reader never outlives what it reads.
rt::Task<void> read_capped(std::unique_ptr<ChildProcess::Pipe> pipe, std::shared_ptr<std::string> into,
                           std::size_t cap) {
    std::array<char, 8192> buf;
    for (;;) {
        auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        if (n > 0 && into->size() < cap) into->append(buf.data(), std::min(n, cap - into->size()));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return;
    }
}

}  // namespace

rt::Task<Result<ChildProcess::Captured>> ChildProcess::capture(std::size_t cap) {
    auto out = take_stdout();
    auto err = take_stderr();
    if (!out || !err) co_return Error::msg("the output of the process was already taken");
    auto ex = co_await asio::this_coro::executor;
    auto out_text = std::make_shared<std::string>();
    auto err_text = std::make_shared<std::string>();
    Captured done;
    {
        rt::TaskGroup readers(ex);
        readers.spawn(read_capped(std::move(out), out_text, cap), "child stdout");
        readers.spawn(read_capped(std::move(err), err_text, cap), "child stderr");
        CO_TRY(done.status, co_await wait());
        co_await readers.wait();
    }
    done.out = std::move(*out_text);
    done.err = std::move(*err_text);
    co_return done;
}

}  // namespace tarnel::platform
