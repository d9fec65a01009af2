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

template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
    template <class E>
        requires std::is_base_of_v<ErrorValue, std::decay_t<E>>
    Result(E&& e) : v_(std::in_place_index<1>, Error(std::forward<E>(e))) {}  // NOLINT
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, Error> &&
                 !std::is_base_of_v<ErrorValue, std::decay_t<U>>)
    Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }

    Result context(std::string text) && {
        if (ok()) return std::move(*this);
        return std::move(*this).error().context(std::move(text));
    }

private:
    std::variant<T, Error> v_;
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
