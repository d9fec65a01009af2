#pragma once
// A remote procedure: decodes its JSON input, runs its body, writes its result.

#include <functional>
#include <memory>
#include <string>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rpc {

enum class ProcedureKind { Query, Mutation, Subscription };

// An error of the RPC layer: one of the HTTP-like codes and a message.
struct RpcError {
    int code = 500;
    std::string message;

    static RpcError bad_request(std::string m) { return {400, std::move(m)}; }
    static RpcError not_found(std::string m) { return {404, std::move(m)}; }
    static RpcError internal(std::string m) { return {500, std::move(m)}; }
};

inline constexpr const char* kNotSupported = "the requested operation is not supported by this server";
inline constexpr const char* kBadArguments = "error deserializing procedure arguments";
inline constexpr const char* kBadResult = "error serializing procedure result";

// Either the result, as its compact JSON text, or an RPC error.
struct CallOutcome {
    bool ok = true;
    std::string text;
    RpcError error;

    static CallOutcome success(std::string text) { return {true, std::move(text), {}}; }
    static CallOutcome failure(RpcError e) { return {false, {}, std::move(e)}; }
};

class TypeRegistry;
struct ProcedureDescription;

// What a procedure's decoder makes of input that repeats a key anywhere in it:
// the parsed value keeps the last occurrence, or the input is refused as not
// decodable. Each module states its rule (RouterBuilder::repeated_keys).
enum class RepeatedKeys { LastWins, Refused };

// Calls a procedure: one function per registration over the state the
// registration keeps (its conventions, its key, its body when that holds data),
// so that a registration adds no machinery of its own to store and copy it.
class ProcedureHandler {
public:
    using Call = rt::Task<CallOutcome> (*)(const void* state, AppHandle app, Json input);
    ProcedureHandler() = default;
    ProcedureHandler(Call call, std::shared_ptr<const void> state) : call_(call), state_(std::move(state)) {}
    rt::Task<CallOutcome> operator()(AppHandle app, Json input) const {
        return call_(state_.get(), std::move(app), std::move(input));
    }

private:
    Call call_ = nullptr;
    std::shared_ptr<const void> state_;
};

struct Procedure {
    ProcedureHandler handler;
    // Enters the description of the argument and the result (Describe.hpp).
    void (*describe)(TypeRegistry&, ProcedureDescription&) = nullptr;
    // Test builds only: reads `sample` as a result and writes it again into
    // `out` (false, with the reason in `out`, when it does not read), so a
    // test can hold what is written against the description.
    bool (*rewrite_result)(const Json& sample, std::string& out) = nullptr;
    RepeatedKeys repeated_keys = RepeatedKeys::LastWins;
    std::shared_ptr<std::string> full_key;  // the key under which the router stores it
};

// Thrown inside a body wrapper when a result cannot be encoded.
struct EncodeFailure {};

}  // namespace tarnel::rpc
