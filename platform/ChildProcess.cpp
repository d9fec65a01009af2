#include "platform/ChildProcess.hpp"

#include <algorithm>
#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_scheduler/JoinHandle.hpp"

namespace tarnel::platform {
namespace asio = boost::asio;

namespace {

// Owns its pipe, so a cancelled reader never outlives what it reads.
rt::Task<std::string> read_capped(std::unique_ptr<ChildProcess::Pipe> pipe, std::size_t cap) {
    std::string into;
    std::array<char, 8192> buf;
    for (;;) {
        auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        if (n > 0 && into.size() < cap) into.append(buf.data(), std::min(n, cap - into.size()));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return into;
    }
}

}  // namespace

rt::Task<Result<ChildProcess::Captured>> ChildProcess::capture(std::size_t cap) {
    auto out = take_stdout();
    auto err = take_stderr();
    if (!out || !err) co_return Error::msg("the output of the process was already taken");
    auto ex = co_await asio::this_coro::executor;
    rt::JoinHandle<std::string> out_reader(ex, read_capped(std::move(out), cap), "child stdout");
    rt::JoinHandle<std::string> err_reader(ex, read_capped(std::move(err), cap), "child stderr");
    Captured done;
    CO_TRY(done.status, co_await wait());
    done.out = co_await out_reader.join();
    done.err = co_await err_reader.join();
    co_return done;
}

}  // namespace tarnel::platform
