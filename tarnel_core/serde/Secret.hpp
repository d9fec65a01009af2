#pragma once
// A secret (token, key): no implicit conversion to text, "<redacted>" in the
// debug form, written on the wire as its value.

#include <utility>

namespace tarnel::serde {

template <class T>
class Secret {
public:
    Secret() = default;
    explicit Secret(T value) : value_(std::move(value)) {}

    // The secret itself; call sites that reveal it are easy to find.
    const T& expose() const { return value_; }
    T& expose_mut() { return value_; }

    bool operator==(const Secret&) const = default;

private:
    T value_{};
};

}  // namespace tarnel::serde

namespace tarnel {
using serde::Secret;
}  // namespace tarnel
