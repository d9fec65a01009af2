#include "tarnel_app/api/rpc/RouterBuilder.hpp"

#include <cstdio>
#include <cstdlib>

#include "tarnel_app/error/FeError.hpp"
#include "tarnel_core/log/InSpan.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/log/Span.hpp"

namespace tarnel::rpc {
namespace {

// Where the lines of procedures registered with the root conventions go.
constexpr std::string_view kRootLogTarget = "tarnel_app::api";

const char* store_name(ProcedureKind k) {
    switch (k) {
        case ProcedureKind::Query: return "query";
        case ProcedureKind::Mutation: return "mutation";
        case ProcedureKind::Subscription: return "subscription";
    }
    return "?";
}

[[noreturn]] void registration_fault(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(101);
}

// The display text of a procedure key wrapped as an endpoint.
class Endpoint final : public ErrorValue {
public:
    explicit Endpoint(std::string key) : key_(std::move(key)) {}
    std::string display() const override { return "endpoint " + key_; }

private:
    std::string key_;
};

}  // namespace

namespace detail {
std::shared_ptr<const void> handler_state(Conventions conv, std::string target, std::shared_ptr<std::string> full_key,
                                          std::shared_ptr<const void> body) {
    return std::make_shared<const HandlerState>(HandlerState{conv, std::move(target), std::move(full_key), std::move(body)});
}

rt::Task<CallOutcome> run_under_conventions(const HandlerState& s, std::string args_debug,
                                            rt::Task<Result<std::string>> run) {
    if (s.conv == Conventions::Root) return run_root_body(std::move(run));
    return run_module_body(s.target, *s.full_key, std::move(args_debug), std::move(run));
}
}  // namespace detail

void RouterBuilder::insert(ProcedureKind kind, std::string key, Procedure proc) {
    if (key.empty() || key == "ws" || key.starts_with("rpc."))
        registration_fault(std::string("invalid procedure key in store ") + store_name(kind) + ": '" + key + "'");
    auto& store = stores_[index(kind)];
    if (store.contains(key))
        registration_fault(std::string("duplicate procedure key in store ") + store_name(kind) + ": '" + key + "'");
    store.emplace(std::move(key), std::move(proc));
}

RouterBuilder& RouterBuilder::merge(std::string_view prefix, RouterBuilder module) {
    if (prefix.empty() || prefix.starts_with("rpc."))
        registration_fault("invalid merge prefix '" + std::string(prefix) + "'");
    for (size_t k = 0; k < 3; ++k) {
        for (auto& [key, proc] : module.stores_[k]) {
            std::string full = std::string(prefix) + key;
            if (proc.full_key) *proc.full_key = full;
            insert(static_cast<ProcedureKind>(k), std::move(full), std::move(proc));
        }
    }
    return *this;
}

const Procedure* RouterBuilder::find(ProcedureKind kind, std::string_view key) const {
    const auto& store = stores_[index(kind)];
    auto it = store.find(std::string(key));
    return it == store.end() ? nullptr : &it->second;
}

bool RouterBuilder::describe(ProcedureKind kind, std::string_view key, TypeRegistry& types,
                             ProcedureDescription& out) const {
    const Procedure* proc = find(kind, key);
    if (!proc || !proc->describe) return false;
    proc->describe(types, out);
    return true;
}

namespace {

// The body of a module procedure inside its span: the entry line, the body and
// the failure line all carry it.
rt::Task<CallOutcome> run_in_procedure_span(std::string target, std::string key, std::string args_debug,
                                            rt::Task<Result<std::string>> body) {
    TLOG_DYN(log::Level::Trace, target, "Running endpoint \"{}\" with args: {}", key, args_debug);
    Result<std::string> result = Error::msg("unreachable");
    try {
        result = co_await std::move(body);
    } catch (const EncodeFailure&) {
        co_return CallOutcome::failure(RpcError::internal(kBadResult));
    }
    if (result.ok()) co_return CallOutcome::success(std::move(result).value());
    FeError fe = FeError::from_error_chain(result.error());
    fe.cause.push_back(CauseSegment{Endpoint(key).display(), "", std::nullopt, std::nullopt});
    TLOG_DYN_EVENT(log::Level::Debug, target,
                   {log::message("Returning error to frontend from \"" + key + "\""),
                    log::Field("error", log::Display{fe.debug_string()})});
    co_return CallOutcome::failure(RpcError::internal(fe.to_pretty_json()));
}

}  // namespace

rt::Task<CallOutcome> run_root_body(rt::Task<Result<std::string>> body) {
    Result<std::string> result = Error::msg("unreachable");
    try {
        result = co_await std::move(body);
    } catch (const EncodeFailure&) {
        co_return CallOutcome::failure(RpcError::internal(kBadResult));
    }
    if (!result.ok()) co_return CallOutcome::failure(RpcError::internal(FeError::display_of(result.error())));
    co_return CallOutcome::success(std::move(result).value());
}

rt::Task<CallOutcome> refuse_call(RpcError error) { co_return CallOutcome::failure(std::move(error)); }

rt::Task<CallOutcome> refuse_arguments(std::string_view log_target, std::string_view key, std::string_view reason) {
    TLOG_DYN(log::Level::Debug, log_target.empty() ? kRootLogTarget : log_target,
             "Refusing the arguments of \"{}\": {}", key, reason);
    return refuse_call(RpcError::bad_request(kBadArguments));
}

rt::Task<CallOutcome> run_module_body(std::string_view log_target, std::string_view full_key, std::string args_debug,
                                      rt::Task<Result<std::string>> body) {
    auto span = log::Span(log_target, "api::" + std::string(full_key));
    auto running = run_in_procedure_span(std::string(log_target), std::string(full_key), std::move(args_debug),
                                         std::move(body));
    co_return co_await log::in_span(std::move(span), std::move(running));
}

}  // namespace tarnel::rpc
