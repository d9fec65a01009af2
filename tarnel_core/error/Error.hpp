#pragma once
// Error chain: a failure is a value; each level adds a context text or a typed
// error on top of its source. Typed errors are found by type anywhere in the chain.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "tarnel_core/ExternTemplate.hpp"

namespace tarnel {

class Error;

// Base of every typed error. `display` is this level's own message only;
// `debug` is the multi-line (alternate) description of this level only.
class ErrorValue {
public:
    virtual ~ErrorValue() = default;
    virtual std::string display() const = 0;
    virtual std::string debug() const;
    virtual std::string_view type_name() const { return "Error"; }
    // A cause kept inside the value instead of as the level's source (shown
    // by `Error::display_chain`, not by `display`).
    virtual const Error* held_cause() const { return nullptr; }
};

// A plain message with no type of its own.
class MessageError final : public ErrorValue {
public:
    explicit MessageError(std::string text) : text_(std::move(text)) {}
    std::string display() const override { return text_; }
    std::string debug() const override;

private:
    std::string text_;
};

// A context text wrapping the level below it.
class ContextError final : public ErrorValue {
public:
    explicit ContextError(std::string text) : text_(std::move(text)) {}
    std::string display() const override { return text_; }
    std::string debug() const override;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class Error {
public:
    struct Node {
        std::unique_ptr<const ErrorValue> value;
        std::shared_ptr<const Node> source;
    };

    template <class E>
        requires std::is_base_of_v<ErrorValue, std::decay_t<E>>
    Error(E&& e)  // NOLINT: implicit so that `return SomeError{...};` works
        : Error(std::make_unique<std::decay_t<E>>(std::forward<E>(e)), std::nullopt) {}

    // A message error ("Failed to read server.properties").
    static Error msg(std::string text);

    // A typed error whose source is `source` (the typed level sits on top).
    template <class E>
        requires std::is_base_of_v<ErrorValue, std::decay_t<E>>
    static Error wrap(E&& e, Error source) {
        return Error(std::make_unique<std::decay_t<E>>(std::forward<E>(e)), std::move(source));
    }

    // Adds a context level on top.
    Error context(std::string text) const&;
    Error context(std::string text) &&;

    // Finds the first level (outermost first) whose error type is E.
    template <class E>
    const E* find() const {
        for (const Node* n = head_.get(); n; n = n->source.get())
            if (auto* p = dynamic_cast<const E*>(n->value.get())) return p;
        return nullptr;
    }
    template <class E>
    bool is() const { return find<E>() != nullptr; }

    // Outermost message only.
    std::string display() const;
    // Every level's message joined by ": " (for log lines that want the whole
    // story): a cause held inside a level follows that level, and a level whose
    // text already ends with its cause's text (or its cause's whole chain) does
    // not repeat it.
    std::string display_chain() const;
    // Alternate debug form of the whole chain (context levels as `Error { context, source }`).
    std::string debug() const;
    // Captured call stack, or "disabled backtrace".
    const std::string& backtrace() const { return *backtrace_; }

    // Levels, outermost first; `debug_chain(node)` gives a level's own debug form.
    std::vector<const Node*> levels() const;
    const ErrorValue& top() const { return *head_->value; }

private:
    Error(std::unique_ptr<const ErrorValue> value, std::optional<Error> source);

    std::shared_ptr<const Node> head_;
    std::shared_ptr<const std::string> backtrace_;
};

// Debug form of one chain starting at `node` (recursive through context levels).
std::string debug_chain(const Error::Node* node);
// Indents every line after the first by `spaces`.
std::string indent_tail(std::string_view text, int spaces);

// A Result switches between its value and its error without a step that can
// fail half-way: an error is two shared pointers.
static_assert(std::is_nothrow_copy_constructible_v<Error> && std::is_nothrow_move_constructible_v<Error>);

namespace detail {
// Reading the alternative a Result does not hold: throws std::bad_variant_access.
[[noreturn]] void bad_result_access();
}  // namespace detail

// The value or the error, one at a time: a flag and a union whose copy, move,
// assignment and destruction are written here once, so that each T costs a
// handful of small functions.
template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;
    Result(T value) : value_(std::move(value)), ok_(true) {}  // NOLINT
    Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT
    template <class E>
        requires std::is_base_of_v<ErrorValue, std::decay_t<E>>
    Result(E&& e) : error_(std::forward<E>(e)), ok_(false) {}  // NOLINT
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, Error> &&
                 !std::is_base_of_v<ErrorValue, std::decay_t<U>>)
    Result(U&& value) : value_(std::forward<U>(value)), ok_(true) {}  // NOLINT

    Result(const Result& other)
        requires std::is_copy_constructible_v<T>
        : ok_(other.ok_) {
        if (ok_) ::new (static_cast<void*>(&value_)) T(other.value_);
        else ::new (static_cast<void*>(&error_)) Error(other.error_);
    }
    Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        requires std::is_move_constructible_v<T>
        : ok_(other.ok_) {
        if (ok_) ::new (static_cast<void*>(&value_)) T(std::move(other.value_));
        else ::new (static_cast<void*>(&error_)) Error(std::move(other.error_));
    }
    Result& operator=(const Result& other)
        requires(std::is_copy_constructible_v<T> && std::is_copy_assignable_v<T>)
    {
        if (this != &other) assign(other);
        return *this;
    }
    Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T> &&
                                               std::is_nothrow_move_assignable_v<T>)
        requires(std::is_move_constructible_v<T> && std::is_move_assignable_v<T>)
    {
        assign(std::move(other));
        return *this;
    }
    ~Result() {
        if (ok_) value_.~T();
        else error_.~Error();
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        if (!ok_) detail::bad_result_access();
        return value_;
    }
    const T& value() const& {
        if (!ok_) detail::bad_result_access();
        return value_;
    }
    T&& value() && {
        if (!ok_) detail::bad_result_access();
        return std::move(value_);
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& {
        if (ok_) detail::bad_result_access();
        return error_;
    }
    Error&& error() && {
        if (ok_) detail::bad_result_access();
        return std::move(error_);
    }

    Result context(std::string text) && {
        if (ok()) return std::move(*this);
        return std::move(*this).error().context(std::move(text));
    }

private:
    // Same alternative: assigns it. Otherwise the old one goes and the new one
    // is built in its place; when building the value throws, the error is put back.
    template <class R>
    void assign(R&& other) {
        if (ok_ == other.ok_) {
            if (ok_) value_ = std::forward<R>(other).value_;
            else error_ = std::forward<R>(other).error_;
        } else if (ok_) {
            value_.~T();
            ::new (static_cast<void*>(&error_)) Error(std::forward<R>(other).error_);
            ok_ = false;
        } else {
            using Source = decltype((std::forward<R>(other).value_));
            if constexpr (std::is_nothrow_constructible_v<T, Source>) {
                error_.~Error();
                ::new (static_cast<void*>(&value_)) T(std::forward<R>(other).value_);
            } else {
                Error held(std::move(error_));
                error_.~Error();
                try {
                    ::new (static_cast<void*>(&value_)) T(std::forward<R>(other).value_);
                } catch (...) {
                    ::new (static_cast<void*>(&error_)) Error(std::move(held));
                    throw;
                }
            }
            ok_ = true;
        }
    }

    union {
        T value_;
        Error error_;
    };
    bool ok_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;
    Result() = default;
    Result(Error error) : e_(std::move(error)) {}  // NOLINT
    template <class E>
        requires std::is_base_of_v<ErrorValue, std::decay_t<E>>
    Result(E&& e) : e_(Error(std::forward<E>(e))) {}  // NOLINT

    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    void value() const {}
    const Error& error() const& { return *e_; }
    Error&& error() && { return std::move(*e_); }

    Result context(std::string text) && {
        if (ok()) return {};
        return std::move(*e_).context(std::move(text));
    }

private:
    std::optional<Error> e_;
};

using VoidResult = Result<void>;

inline Result<void> ok() { return {}; }

// The results that most files hold, instantiated once in Error.cpp.
TARNEL_EXTERN_TEMPLATE(class Result<std::string>)
TARNEL_EXTERN_TEMPLATE(class Result<std::optional<std::string>>)
TARNEL_EXTERN_TEMPLATE(class Result<std::vector<unsigned char>>)
TARNEL_EXTERN_TEMPLATE(class Result<std::optional<std::vector<unsigned char>>>)
TARNEL_EXTERN_TEMPLATE(class Result<std::vector<std::string>>)
TARNEL_EXTERN_TEMPLATE(class Result<bool>)
TARNEL_EXTERN_TEMPLATE(class Result<int>)
TARNEL_EXTERN_TEMPLATE(class Result<long>)
TARNEL_EXTERN_TEMPLATE(class Result<unsigned long>)
TARNEL_EXTERN_TEMPLATE(class Result<std::optional<int>>)

}  // namespace tarnel

#define TARNEL_CAT_(a, b) a##b
#define TARNEL_CAT(a, b) TARNEL_CAT_(a, b)

// TRY(expr): evaluates a Result; returns its error from the enclosing function,
// otherwise yields the value. Plain functions only.
#define TRY(...)                                                   \
    ({                                                             \
        auto tarnel_try_r_ = (__VA_ARGS__);                        \
        if (!tarnel_try_r_.ok()) return std::move(tarnel_try_r_).error(); \
        std::move(tarnel_try_r_).value();                          \
    })

// CO_TRY(decl, expr): in coroutines. `CO_TRY(auto x, co_await f());`
// Use CO_TRY_VOID(expr) for Result<void>.
#define CO_TRY(decl, ...)                                                          \
    auto TARNEL_CAT(tarnel_co_try_, __LINE__) = (__VA_ARGS__);                     \
    if (!TARNEL_CAT(tarnel_co_try_, __LINE__).ok())                                \
        co_return std::move(TARNEL_CAT(tarnel_co_try_, __LINE__)).error();         \
    decl = std::move(TARNEL_CAT(tarnel_co_try_, __LINE__)).value()

#define CO_TRY_VOID(...)                                                           \
    do {                                                                           \
        auto tarnel_co_try_v_ = (__VA_ARGS__);                                     \
        if (!tarnel_co_try_v_.ok()) co_return std::move(tarnel_co_try_v_).error(); \
    } while (0)
