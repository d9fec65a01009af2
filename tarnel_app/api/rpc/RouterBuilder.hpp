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

namespace detail {
// The types of a procedure body F.
template <class F>
struct BodyTypes {
    using Sig = Signature<F>;
    using Ret = typename TaskValue<typename Sig::ret>::type;
    using RV = ResultValue<Ret>;
    using Value = typename RV::type;
    static constexpr bool has_arg = Sig::arity == 2;
    using Arg = std::conditional_t<has_arg, std::tuple_element_t<has_arg ? 1 : 0, typename Sig::args>, std::monostate>;
    // A body without data is made where it is called instead of kept.
    static constexpr bool stateless = std::is_empty_v<F> && std::is_default_constructible_v<F>;
};

// What a registration's handler reads; `body` is null for a stateless body.
struct HandlerState {
    Conventions conv = Conventions::Root;
    std::string target;
    std::shared_ptr<std::string> full_key;
    std::shared_ptr<const void> body;
};
std::shared_ptr<const void> handler_state(Conventions conv, std::string target, std::shared_ptr<std::string> full_key,
                                          std::shared_ptr<const void> body);

// The text of a body's answer, or the body's error. One per answer type,
// shared by the procedures that answer with it.
template <class Ret>
Result<std::string> answer_text(Ret& out) {
    using RV = ResultValue<Ret>;
    if constexpr (RV::fallible) {
        if (!out.ok()) return std::move(out).error();
    }
    try {
        if constexpr (std::is_same_v<Ret, Result<void>>) return serde::to_json_text(serde::Unit{});
        else if constexpr (RV::fallible) return serde::to_json_text(out.value());
        else return serde::to_json_text(out);
    } catch (...) {
        throw EncodeFailure{};
    }
}

// The body's call and the text of its result, as one coroutine that holds its
// own copy of the body; starts when awaited.
template <class F>
rt::Task<Result<std::string>> run_body(F f, AppHandle app, typename BodyTypes<F>::Arg arg) {
    using B = BodyTypes<F>;
    using Ret = typename B::Ret;
    // The body's call and its await are one expression: bodies may hand
    // out references to their own parameters (a manager reference holds
    // the app handle it was given), which live until that expression ends.
    if constexpr (std::is_void_v<Ret>) {
        if constexpr (B::has_arg) co_await f(std::move(app), std::move(arg));
        else co_await f(std::move(app));
        co_return serde::to_json_text(serde::Unit{});
    } else {
        std::optional<Ret> got;
        if constexpr (B::has_arg) got.emplace(co_await f(std::move(app), std::move(arg)));
        else got.emplace(co_await f(std::move(app)));
        co_return answer_text(*got);
    }
}

// Runs a body's coroutine under the registration's conventions.
rt::Task<CallOutcome> run_under_conventions(const HandlerState& s, std::string args_debug,
                                            rt::Task<Result<std::string>> run);

// A registration's call: decodes the argument, then runs the body.
template <class F>
rt::Task<CallOutcome> handle(const void* state, AppHandle app, Json input) {
    using B = BodyTypes<F>;
    using Arg = typename B::Arg;
    const auto& s = *static_cast<const HandlerState*>(state);
    Arg arg{};
    if constexpr (B::has_arg) {
        auto decoded = serde::from_json<Arg>(input);
        if (!decoded.ok()) return refuse_arguments(s.target, *s.full_key, decoded.error().display_chain());
        arg = std::move(decoded).value();
    } else {
        if (!input.is_null()) return refuse_arguments(s.target, *s.full_key, "the procedure takes no input");
    }
    std::string args_debug = "()";
    if constexpr (B::has_arg) {
        if (s.conv == Conventions::Module) args_debug = debug_arg(arg);
    }
    if constexpr (B::stateless)
        return run_under_conventions(s, std::move(args_debug), run_body<F>(F{}, std::move(app), std::move(arg)));
    else
        return run_under_conventions(s, std::move(args_debug),
                                     run_body<F>(*static_cast<const F*>(s.body.get()), std::move(app), std::move(arg)));
}
}  // namespace detail

template <class F>
RouterBuilder& RouterBuilder::add(ProcedureKind kind, std::string key, F body) {
    using B = detail::BodyTypes<F>;
    Procedure proc;
    proc.describe = &describe_procedure<typename B::Arg, typename B::Value>;
#ifdef TARNEL_RESULT_SAMPLES
    proc.rewrite_result = &detail::rewrite_result<typename B::Value>;
#endif
    proc.repeated_keys = repeated_keys_;
    // The key stored here is the short key; `merge` rewrites `full_key` via the shared cell.
    auto full_key = std::make_shared<std::string>(key);
    std::shared_ptr<const void> kept;
    if constexpr (!B::stateless) kept = std::make_shared<const F>(std::move(body));
    proc.handler = ProcedureHandler(&detail::handle<F>, detail::handler_state(conventions_, log_target_, full_key,
                                                                              std::move(kept)));
    proc.full_key = std::move(full_key);
    insert(kind, std::move(key), std::move(proc));
    return *this;
}

}  // namespace tarnel::rpc
