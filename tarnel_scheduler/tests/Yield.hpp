#pragma once
// Lets the other ready tasks of the executor run before the caller goes on.

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt::test {

inline Task<void> yield() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

}  // namespace tarnel::rt::test
