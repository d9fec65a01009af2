#pragma once
// Builds the procedure router: typed registration of queries and mutations,
// module conventions (span, entry line, FeError on failure) and prefix merges.

#include <map>
#include <string>
#include <tuple>
#include <type_traits>

#include "tarnel_app/api/rpc/Procedure.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::rpc {

namespace detail {
template <class T>
struct TaskValue;
template <class T>
struct TaskValue<rt::Task<T>> {
    using type = T;
};
template <class T>
struct ResultValue {
    using type = T;
    static constexpr bool fallible = false;
};
template <class T>
struct ResultValue<Result<T>> {
    using type = T;
    static constexpr bool fallible = true;
};
// No value and success answer as a unit value does.
template <>
struct ResultValue<void> {
    using type = serde::Unit;
    static constexpr bool fallible = false;
};
template <>
struct ResultValue<Result<void>> {
    using type = serde::Unit;
    static constexpr bool fallible = true;
};

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
    using ret = R;
    using args = std::tuple<std::decay_t<A>...>;
    static constexpr size_t arity = sizeof...(A);
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (C::*)(A...) const> {};

#ifdef TARNEL_RESULT_SAMPLES
// A sample result as the serde layer reads it and writes it again.
template <class T>
bool rewrite_result(const Json& sample, std::string& out) {
    auto value = serde::from_written_json<T>(sample);
    if (!value.ok()) {
        out = value.error().display();
        return false;
    }
    out = serde::to_json_text(*value);
    return true;
}
#endif

// Formats the debug form of an argument for the entry log line.
template <class T>
std::string debug_arg(const T& value) {
    return serde::debug_string(value);
}
}  // namespace detail

// Every registration keeps the description of its argument and result
// (TypeDescription.hpp); the registering file includes rpc/Describe.hpp,
// which defines this.
template <class Arg, class Result>
void describe_procedure(TypeRegistry& types, ProcedureDescription& out);

// How a registered body's failure is handled.
enum class Conventions {
    Root,    // no span, no entry line, no FeError path
    Module,  // the whole body inside span "api::<key>", "Running endpoint" line, FeError on failure
};

class RouterBuilder {
public:
    // `body` is `(AppHandle) -> Task<R>` or `(AppHandle, Arg) -> Task<R>`, R being a
    // value or a Result of one; void and Result<void> answer as a unit value.
    template <class F>
    RouterBuilder& query(std::string key, F body) {
        return add(ProcedureKind::Query, std::move(key), std::move(body));
    }
    template <class F>
    RouterBuilder& mutation(std::string key, F body) {
        return add(ProcedureKind::Mutation, std::move(key), std::move(body));
    }

    // Moves every procedure of `module` into this builder under `prefix`.
    RouterBuilder& merge(std::string_view prefix, RouterBuilder module);

    // Sets how later registrations behave and the log target of module procedures.
    RouterBuilder& conventions(Conventions c, std::string log_target = {}) {
        conventions_ = c;
        log_target_ = std::move(log_target);
        return *this;
    }
    // What later registrations make of input that repeats a key (by default
    // the last occurrence counts).
    RouterBuilder& repeated_keys(RepeatedKeys rule) {
        repeated_keys_ = rule;
        return *this;
    }

    const std::map<std::string, Procedure>& store(ProcedureKind kind) const { return stores_[index(kind)]; }
    const Procedure* find(ProcedureKind kind, std::string_view key) const;
    // The description of a procedure, its named types entered into `types`;
    // false when there is no such procedure.
    bool describe(ProcedureKind kind, std::string_view key, TypeRegistry& types, ProcedureDescription& out) const;

private:
    static size_t index(ProcedureKind k) { return static_cast<size_t>(k); }
    void insert(ProcedureKind kind, std::string key, Procedure proc);

    template <class F>
    RouterBuilder& add(ProcedureKind kind, std::string key, F body);

    std::map<std::string, Procedure> stores_[3];
    Conventions conventions_ = Conventions::Root;
    std::string log_target_;
    RepeatedKeys repeated_keys_ = RepeatedKeys::LastWins;
};

// Runs a module procedure's body with the module conventions; `full_key` is known
// only after merging, so the wrapper reads it from the registration.
rt::Task<CallOutcome> run_module_body(std::string_view log_target, std::string_view full_key, std::string args_debug,
                                      rt::Task<Result<std::string>> body);
// Runs a root procedure's body: its error becomes an internal error with the
// error's text; exceptions pass through.
rt::Task<CallOutcome> run_root_body(rt::Task<Result<std::string>> body);
// The outcome of a call that failed before its body ran.
rt::Task<CallOutcome> refuse_call(RpcError error);
// Refuses input the procedure `key` cannot take: the answer is the fixed text,
// `reason` (the decoder's message) goes to the debug log with the key.
rt::Task<CallOutcome> refuse_arguments(std::string_view log_target, std::string_view key, std::string_view reason);

// A registration compiles to one coroutine: its body's call and the text of its
// result. The conventions and the errors are shared by every procedure.
template <class F>
RouterBuilder& RouterBuilder::add(ProcedureKind kind, std::string key, F body) {
    using Sig = detail::Signature<F>;
    using Ret = typename detail::TaskValue<typename Sig::ret>::type;
    using RV = detail::ResultValue<Ret>;
    using Value = typename RV::type;
    constexpr bool has_arg = Sig::arity == 2;
    using Arg = std::conditional_t<has_arg, std::tuple_element_t<has_arg ? 1 : 0, typename Sig::args>, std::monostate>;

    const Conventions conv = conventions_;
    const std::string target = log_target_;
    Procedure proc;
    proc.describe = &describe_procedure<Arg, Value>;
#ifdef TARNEL_RESULT_SAMPLES
    proc.rewrite_result = &detail::rewrite_result<Value>;
#endif
    proc.repeated_keys = repeated_keys_;
    // The key stored here is the short key; `merge` rewrites `full_key` via the shared cell.
    auto full_key = std::make_shared<std::string>(key);
    proc.handler = [body = std::move(body), conv, target, full_key](AppHandle app, Json input) -> rt::Task<CallOutcome> {
        Arg arg{};
        if constexpr (has_arg) {
            auto decoded = serde::from_json<Arg>(input);
            if (!decoded.ok()) return refuse_arguments(target, *full_key, decoded.error().display_chain());
            arg = std::move(decoded).value();
        } else {
            if (!input.is_null()) return refuse_arguments(target, *full_key, "the procedure takes no input");
        }
        std::string args_debug = "()";
        if constexpr (has_arg) {
            if (conv == Conventions::Module) args_debug = detail::debug_arg(arg);
        }
        // Starts when awaited; it holds its own copy of the body.
        auto run = [](F f, AppHandle app, Arg arg) -> rt::Task<Result<std::string>> {
            // The body's call and its await are one expression: bodies may hand
            // out references to their own parameters (a manager reference holds
            // the app handle it was given), which live until that expression ends.
            if constexpr (std::is_void_v<Ret>) {
                if constexpr (has_arg) co_await f(std::move(app), std::move(arg));
                else co_await f(std::move(app));
                co_return serde::to_json_text(serde::Unit{});
            } else {
                std::optional<Ret> got;
                if constexpr (has_arg) got.emplace(co_await f(std::move(app), std::move(arg)));
                else got.emplace(co_await f(std::move(app)));
                Ret& out = *got;
                if constexpr (RV::fallible) {
                    if (!out.ok()) co_return std::move(out).error();
                }
                std::string text;
                try {
                    if constexpr (std::is_same_v<Ret, Result<void>>) text = serde::to_json_text(serde::Unit{});
                    else if constexpr (RV::fallible) text = serde::to_json_text(out.value());
                    else text = serde::to_json_text(out);
                } catch (...) {
                    throw EncodeFailure{};
                }
                co_return std::move(text);
            }
        }(body, std::move(app), std::move(arg));
        if (conv == Conventions::Root) return run_root_body(std::move(run));
        return run_module_body(target, *full_key, std::move(args_debug), std::move(run));
    };
    proc.full_key = full_key;
    insert(kind, std::move(key), std::move(proc));
    return *this;
}

}  // namespace tarnel::rpc
