#include "tarnel_app/api/rpc/rspc.hpp"

#include <limits>

#include "tarnel_app/http/WebSocket.hpp"
#include "tarnel_core/serde/CompactJson.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::api {
namespace {

using rpc::CallOutcome;
using rpc::ProcedureKind;
using rpc::RpcError;

std::string compact(const Json& j) { return serde::compact_json(j); }

// Every carrier parses with the service's JSON reader: nesting is limited (128
// levels) and members are indexed by hash, so no input costs a deep recursion
// or quadratic time. Where a procedure may refuse input that repeats a key, the
// reader notes the repeats, which it finds while building each object anyway.
std::optional<serde::JsonWithRepeats> parse_json(std::string_view text) {
    auto parsed = serde::parse_json_with_repeats(text);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed).value();
}
std::optional<serde::JsonWithRepeats> parse_json_for(const rpc::Procedure* proc, std::string_view text) {
    if (proc && proc->repeated_keys == rpc::RepeatedKeys::Refused) return parse_json(text);
    auto parsed = serde::parse_json(text);
    if (!parsed.ok()) return std::nullopt;
    return serde::JsonWithRepeats{std::move(parsed).value(), {}};
}

enum class InputText { Decodable, RepeatsAKey };

// Which requests of a message repeat a key inside their input. A key repeated
// in an envelope itself keeps its last value, like any other parsed member.
std::vector<InputText> input_texts(const Json& message, const std::vector<serde::JsonPath>& repeats) {
    const bool batch = message.is_array();
    std::vector<InputText> out(batch ? message.size() : 1, InputText::Decodable);
    const std::size_t at = batch ? 1 : 0;
    for (const auto& path : repeats) {
        if (path.size() < at + 3) continue;  // params.input.<member>, at least
        const auto& params = path[at];
        const auto& input = path[at + 1];
        if (params.element || params.key != "params" || input.element || input.key != "input") continue;
        out[batch ? path[0].index : 0] = InputText::RepeatsAKey;
    }
    return out;
}

// A request id: null, an unsigned 32-bit integer, or a string.
bool valid_id(const Json& id) {
    if (id.is_null() || id.is_string()) return true;
    if (id.is_number_unsigned()) return id.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    return false;
}

struct Envelope {
    Json id;
    std::optional<Json> jsonrpc;
    std::string method;
    std::string path;
    Json input;  // null when absent
    Json stop_id;
};

// Takes the parts out of `j` (moved, never copied).
std::optional<Envelope> parse_envelope(Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id");
    auto method = j.find("method");
    auto params = j.find("params");
    if (id == j.end() || method == j.end() || params == j.end()) return std::nullopt;
    if (!valid_id(*id) || !method->is_string() || !params->is_object()) return std::nullopt;
    Envelope env;
    env.id = std::move(*id);
    env.method = method->get<std::string>();
    if (auto v = j.find("jsonrpc"); v != j.end()) {
        if (!v->is_string()) return std::nullopt;
        env.jsonrpc = std::move(*v);
    }
    Json& p = *params;
    auto input = p.find("input");
    if (env.method == "query" || env.method == "mutation" || env.method == "subscription") {
        auto path = p.find("path");
        if (path == p.end() || !path->is_string()) return std::nullopt;
        env.path = path->get<std::string>();
        if (env.method == "subscription") {
            if (input == p.end() || !input->is_array() || input->size() != 2 || !valid_id((*input)[0]))
                return std::nullopt;
            env.input = std::move((*input)[1]);
        } else if (input != p.end()) {
            env.input = std::move(*input);
        }
    } else if (env.method == "subscriptionStop") {
        if (input == p.end() || !valid_id(*input)) return std::nullopt;
        env.stop_id = std::move(*input);
    } else {
        return std::nullopt;
    }
    return env;
}

rt::Task<CallOutcome> call(const rpc::RouterBuilder& router, ProcedureKind kind, const std::string& key, AppHandle ctx,
                           Json input, InputText text) {
    const rpc::Procedure* proc = router.find(kind, key);
    if (!proc) co_return CallOutcome::failure(RpcError::not_found(rpc::kNotSupported));
    // The parsed value kept the last of the repeated members; procedures that
    // refuse repeats refuse the arguments as a reader of the text would.
    if (text == InputText::RepeatsAKey && proc->repeated_keys == rpc::RepeatedKeys::Refused) {
        auto refused = rpc::refuse_arguments({}, key, "the input repeats a member");
        co_return co_await std::move(refused);
    }
    co_return co_await proc->handler(std::move(ctx), std::move(input));
}

http::Response envelope_response(std::string env) { return http::Response::json(200, std::move(env)); }

rt::Task<void> ws_session(SharedRouter router, ContextFn context, http::WebSocket ws) {
    for (;;) {
        auto msg = co_await ws.read();
        if (!msg.ok()) break;
        auto parsed = parse_json(msg->data);
        if (!parsed) continue;
        auto answers = co_await handle_ws_message(*router, context, std::move(parsed->value), std::move(parsed->repeats));
        for (auto& a : answers) {
            auto sent = co_await ws.send_text(std::move(a));
            (void)sent;  // a failed send shows up as the end of the next read
        }
    }
}

}  // namespace

std::optional<std::string> form_value(std::string_view query, std::string_view name) {
    size_t start = 0;
    for (;;) {
        size_t amp = query.find('&', start);
        std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            std::string key = text::form_decode(piece.substr(0, eq));
            if (key == name) return text::form_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        start = amp + 1;
    }
}

std::string answer_envelope(const Json& id, CallOutcome outcome) {
    std::string data;
    if (outcome.ok) {
        data = std::move(outcome.text);
    } else {
        Json err = Json::object();
        err["code"] = outcome.error.code;
        err["message"] = outcome.error.message;
        err["data"] = nullptr;
        data = compact(err);
    }
    const std::string id_text = compact(id);
    const std::string_view head = R"({"jsonrpc":"2.0","id":)";
    const std::string_view type = outcome.ok ? R"(,"result":{"type":"response","data":)"
                                             : R"(,"result":{"type":"error","data":)";
    std::string env;
    env.reserve(head.size() + id_text.size() + type.size() + data.size() + 2);
    env.append(head).append(id_text).append(type).append(data).append("}}");
    return env;
}

rt::Task<std::vector<std::string>> handle_ws_message(const rpc::RouterBuilder& router, const ContextFn& context,
                                                     Json message, std::vector<serde::JsonPath> repeats) {
    const auto texts = input_texts(message, repeats);
    std::vector<Envelope> requests;
    if (message.is_array()) {
        for (auto& element : message) {
            auto env = parse_envelope(element);
            if (!env) co_return std::vector<std::string>{};
            requests.push_back(std::move(*env));
        }
    } else {
        auto env = parse_envelope(message);
        if (!env) co_return std::vector<std::string>{};
        requests.push_back(std::move(*env));
    }
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto& req = requests[i];
        if (req.jsonrpc && *req.jsonrpc != "2.0") {
            answers.push_back(answer_envelope(req.id, CallOutcome::failure(RpcError::bad_request("invalid JSON-RPC version"))));
            continue;
        }
        if (req.method == "subscriptionStop") continue;  // no subscription is ever running
        ProcedureKind kind = req.method == "query"      ? ProcedureKind::Query
                             : req.method == "mutation" ? ProcedureKind::Mutation
                                                        : ProcedureKind::Subscription;
        auto outcome = co_await call(router, kind, req.path, context(), std::move(req.input), texts[i]);
        answers.push_back(answer_envelope(req.id, std::move(outcome)));
    }
    co_return answers;
}

http::Handler rspc_endpoint(SharedRouter router, ContextFn context) {
    return [router, context](http::Request& req) -> rt::Task<http::Reply> {
        const std::string& key = req.params["id"];
        if (req.method == "GET" && key == "ws") {
            co_return http::Reply::upgrade([router, context](http::WebSocket ws) -> rt::Task<void> {
                co_await ws_session(router, context, std::move(ws));
            });
        }
        auto kind = req.method == "GET" ? ProcedureKind::Query : ProcedureKind::Mutation;
        const rpc::Procedure* proc = router->find(kind, key);
        Json input = nullptr;
        InputText text = InputText::Decodable;
        auto take = [&](std::optional<serde::JsonWithRepeats> parsed) {
            if (!parsed) return false;
            input = std::move(parsed->value);
            if (!parsed->repeats.empty()) text = InputText::RepeatsAKey;
            return true;
        };
        if (req.method == "GET") {
            if (req.query) {
                if (auto given = form_value(*req.query, "input")) {
                    if (!take(parse_json_for(proc, *given))) co_return http::Reply(http::Response::json(404, "[]"));
                }
            }
        } else if (!req.body.empty()) {
            if (!take(parse_json_for(proc, req.body))) co_return http::Reply(http::Response::json(404, "[]"));
        }
        auto outcome = co_await call(*router, kind, key, context(), std::move(input), text);
        co_return http::Reply(envelope_response(answer_envelope(nullptr, std::move(outcome))));
    };
}

}  // namespace tarnel::api
