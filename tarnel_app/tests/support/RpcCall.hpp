#pragma once
// One procedure call over the RPC WebSocket, for tests.

#include <string>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"

namespace tarnel::testing {

// Sends `method` ("query", "mutation") of `path` with `input` (none when null)
// and returns the "result" member of the answer; null when none comes.
inline nlohmann::ordered_json rpc_call(WsClient& rpc, const std::string& method, const std::string& path,
                                       nlohmann::ordered_json input = nullptr) {
    using Json = nlohmann::ordered_json;
    Json params = {{"path", path}};
    if (!input.is_null()) params["input"] = std::move(input);
    rpc.send_text(Json{{"id", 1}, {"method", method}, {"params", params}}.dump());
    auto answer = rpc.read();
    if (!answer) return nullptr;
    return Json::parse(*answer)["result"];
}

}  // namespace tarnel::testing
