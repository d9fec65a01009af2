#pragma once
// The answer of a manager operation in its wire form: a procedure body that is
// one call into a manager and a serde::convert of its result.
//
//   r.mutation("createServer", [](AppHandle app, CreateServer args) {
//       return rpc::converted<FEServerId>(sm::create_requested_server(app->server_manager(app), ...));
//   });
//
// A failed operation's error passes unchanged. `task` is awaited in the
// returned coroutine's frame, which owns it and the leaves.

#include <utility>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rpc {

template <class Wire, class T, class... Leaves>
rt::Task<Result<Wire>> converted(rt::Task<Result<T>> task, Leaves... leaves) {
    CO_TRY(auto value, co_await std::move(task));
    co_return serde::convert<Wire>(std::move(value), leaves...);
}

template <class Wire, class T, class... Leaves>
rt::Task<Wire> converted(rt::Task<T> task, Leaves... leaves) {
    auto value = co_await std::move(task);
    co_return serde::convert<Wire>(std::move(value), leaves...);
}

}  // namespace tarnel::rpc
