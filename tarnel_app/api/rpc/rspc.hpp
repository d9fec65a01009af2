#pragma once
// The remote-procedure endpoint: `/rspc/:id` over HTTP (GET query, POST mutation)
// and `/rspc/ws` as a WebSocket carrying JSON-RPC-like envelopes.

#include <memory>
#include <optional>

#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_core/serde/JsonRepeats.hpp"

namespace tarnel::api {

using SharedRouter = std::shared_ptr<const rpc::RouterBuilder>;
using ContextFn = std::function<AppHandle()>;

// Handles `/rspc/:id` for GET and POST.
http::Handler rspc_endpoint(SharedRouter router, ContextFn context);

// The text of the answer envelope for one request; `id` is null for HTTP calls.
std::string answer_envelope(const Json& id, rpc::CallOutcome outcome);

// Handles one parsed WebSocket message (a request or a batch); returns the texts
// of the answers in order. Malformed messages yield no answer at all. The message's parts move
// into the calls. `repeats` lists the keys that the message's text repeated: one
// inside a request's input refuses that request's arguments when its procedure
// refuses repeats; elsewhere the last occurrence stands.
rt::Task<std::vector<std::string>> handle_ws_message(const rpc::RouterBuilder& router, const ContextFn& context,
                                                     Json message, std::vector<serde::JsonPath> repeats = {});

// Form-decodes a query string and returns the first value named `name`.
std::optional<std::string> form_value(std::string_view query, std::string_view name);

}  // namespace tarnel::api
