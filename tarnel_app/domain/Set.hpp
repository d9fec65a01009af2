#pragma once
// The wrapper of one field of a patch-style argument: {"Set": value}. A patch
// field is an optional Set: absent or null leaves the field alone, a Set
// replaces it, and a Set of null clears a field whose type is optional.
//
//   std::optional<Set<std::optional<std::string>>> pre_launch_hook;
//   if (update.pre_launch_hook) row.pre_launch_hook = update.pre_launch_hook->value();

#include <utility>

#include <boost/describe/enum.hpp>

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::domain {

enum class SetCase { Set };
TARNEL_DESCRIBE_ENUM(SetCase, Set)

// Read only in its externally tagged form; the bare string "Set" is refused
// (the case carries a value), as is any other case name or JSON type.
template <class T>
struct Set : serde::Sum<SetCase, T> {
    using serde::Sum<SetCase, T>::Sum;
    Set() = default;
    explicit Set(T v) : serde::Sum<SetCase, T>(serde::kind<SetCase::Set>, std::move(v)) {}

    const T& value() const& { return this->template get<SetCase::Set>(); }
    T&& value() && { return std::move(this->template get<SetCase::Set>()); }
};

}  // namespace tarnel::domain
