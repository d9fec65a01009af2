#pragma once
// A described enum in a spelling of its own, for a record that writes one kind
// otherwise than its declaration does:
//
//   using ApiModLoaderType = serde::Spelled<domain::ModLoaderType, serde::Case::Pascal>;
//   TARNEL_SERDE_DESCRIBED_AS(tarnel::instance::ApiModLoaderType, "ApiModLoaderType")  // at global scope
//
// The member holds the enum itself (assigned from and compared with it); reading
// and writing take every enumerator's C++ name in case `C`, in place of the
// enum's own renames. Messages name it by its described name when it has one,
// else by the enum's name; the debug form is the enumerator's C++ name. Light:
// no Codec.hpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/TypeInfo.hpp"

namespace tarnel::serde {

template <class E, Case C>
struct Spelled {
    static_assert(std::is_enum_v<E> && boost::describe::has_describe_enumerators<E>::value,
                  "a spelled type is an enum described with BOOST_DESCRIBE_ENUM");
    E value{};

    constexpr Spelled() = default;
    constexpr Spelled(E v) : value(v) {}  // NOLINT: implicit by design
    constexpr operator E() const { return value; }  // NOLINT: implicit by design
    bool operator==(const Spelled&) const = default;
};

template <class T>
struct Adapter;

namespace detail {

template <class E>
const EnumInfo& enum_info();  // Codec.hpp

// The table of `declared` with every enumerator's wire name its C++ name in
// case `c`, named `name` in messages.
EnumInfo respelled_enum(const EnumInfo& declared, Case c, std::string_view name);

}  // namespace detail

template <class E, Case C>
struct Adapter<Spelled<E, C>> {
    static const EnumInfo& info() {
        static const EnumInfo table = [] {
            const EnumInfo& declared = detail::enum_info<E>();
            if constexpr (requires { DescribedAs<Spelled<E, C>>::name; })
                return detail::respelled_enum(declared, C, DescribedAs<Spelled<E, C>>::name);
            else
                return detail::respelled_enum(declared, C, declared.name);
        }();
        return table;
    }
    static bool decode(Decoder& d, Spelled<E, C>& out) {
        std::int64_t v = 0;
        if (!decode_enum(d, info(), v)) return false;
        out.value = static_cast<E>(v);
        return true;
    }
    static void encode(Encoder& e, const Spelled<E, C>& v) {
        encode_enum(e, info(), static_cast<std::int64_t>(v.value));
    }
    static void debug(std::string& out, const Spelled<E, C>& v) {
        debug_enum(out, info(), static_cast<std::int64_t>(v.value));
    }
};

}  // namespace tarnel::serde
