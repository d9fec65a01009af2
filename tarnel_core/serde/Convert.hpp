#pragma once
// Building one described record from another by member name: every member of
// `To` takes the member of the same name in `From` (which may have more), and
// a member missing from `From` does not compile. A value of the same type is
// moved and a number widens (narrowing does not compile); optionals, vectors and nested records convert element by element;
// enumerations convert by enumerator name (every enumerator of the source must
// exist in the target). Leaf types that differ otherwise are converted by the
// callables passed after the source (the first one callable with the source
// leaf whose result fits the target is used, at any depth), or by a
// ConvertAdapter specialisation that holds everywhere.
//
// Records, enumerations, optionals and vectors of them convert at the top as
// well as inside.
//
//   struct FESharedMod { ... };   // the same names as account::api::SharedMod
//   FESharedMod wire = serde::convert<FESharedMod>(std::move(mod));
//   MRFEVersion v = serde::convert<MRFEVersion>(std::move(version), [](time_point t) { return date_text(t); });

#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <algorithm>
#include <array>
#include <concepts>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnel::serde {

// `static To convert(From&&)` for a pair of leaf types that differ.
template <class To, class From>
struct ConvertAdapter;

// `from` is taken whole (pass it moved to avoid copies).
template <class To, class From, class... Leaves>
To convert(From from, const Leaves&... leaves);

namespace convert_detail {

template <class... Ls>
struct Leaves : Ls... {
    using Ls::operator()...;
};
template <class... Ls>
Leaves(Ls...) -> Leaves<Ls...>;

template <class To, class F, class L>
To record(F from, const L& leaves);

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T, class A>
inline constexpr bool is_vector<std::vector<T, A>> = true;

template <class T>
using members = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;

template <class T>
constexpr bool described_record = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;
template <class T>
constexpr bool described_enum = std::is_enum_v<T> && boost::describe::has_describe_enumerators<T>::value;

// The position of the member named `name` in T's list, or the list's size.
template <class T, std::size_t... I>
constexpr std::size_t member_index(std::string_view name, std::index_sequence<I...>) {
    std::size_t found = sizeof...(I);
    ((found == sizeof...(I) && std::string_view(boost::mp11::mp_at_c<members<T>, I>::name) == name ? found = I : 0),
     ...);
    return found;
}
template <class T>
constexpr std::size_t member_index(std::string_view name) {
    return member_index<T>(name, std::make_index_sequence<boost::mp11::mp_size<members<T>>::value>{});
}

// For each enumerator of From, in order, its namesake's value in To.
template <class To, class From, std::size_t... I>
constexpr auto enumerator_map(std::index_sequence<I...>) {
    using FromList = boost::describe::describe_enumerators<From>;
    using ToList = boost::describe::describe_enumerators<To>;
    struct Pair {
        From from;
        To to;
        bool found;
    };
    constexpr auto target = [](std::string_view name) {
        Pair p{From{}, To{}, false};
        boost::mp11::mp_for_each<ToList>([&](auto T) {
            if (!p.found && std::string_view(decltype(T)::name) == name) {
                p.to = decltype(T)::value;
                p.found = true;
            }
        });
        return p;
    };
    std::array<Pair, sizeof...(I)> out{};
    ((out[I] = target(boost::mp11::mp_at_c<FromList, I>::name), out[I].from = boost::mp11::mp_at_c<FromList, I>::value),
     ...);
    return out;
}

template <class>
inline constexpr bool unsupported = false;

template <class To, class F, class L>
To value(F from, const L& leaves) {
    if constexpr (requires {
                      { leaves(std::move(from)) } -> std::convertible_to<To>;
                  }) {
        return leaves(std::move(from));
    } else if constexpr (requires { ConvertAdapter<To, F>::convert(std::move(from)); }) {
        return ConvertAdapter<To, F>::convert(std::move(from));
    } else if constexpr (std::is_same_v<To, F>) {
        return from;
    } else if constexpr (std::is_arithmetic_v<To> && std::is_arithmetic_v<F> && requires { To{from}; }) {
        return To{from};  // widening only: a narrowing conversion does not compile
    } else if constexpr (is_optional<To> && is_optional<F>) {
        if (!from) return To{};
        return To(value<typename To::value_type>(std::move(*from), leaves));
    } else if constexpr (is_vector<To> && is_vector<F>) {
        To out;
        out.reserve(from.size());
        for (auto& element : from) out.push_back(value<typename To::value_type>(std::move(element), leaves));
        return out;
    } else if constexpr (described_enum<To> && described_enum<F>) {
        static constexpr auto map = enumerator_map<To, F>(
            std::make_index_sequence<boost::mp11::mp_size<boost::describe::describe_enumerators<F>>::value>{});
        static_assert(std::all_of(map.begin(), map.end(), [](const auto& p) { return p.found; }),
                      "an enumerator of the source has no namesake in the target");
        for (const auto& p : map)
            if (p.from == from) return p.to;
        return To{};
    } else if constexpr (described_record<To> && described_record<F>) {
        return record<To>(std::move(from), leaves);
    } else {
        static_assert(unsupported<To>, "no conversion between these types: specialise serde::ConvertAdapter");
    }
}

template <class To, class F, class L, std::size_t... I>
To record(F& from, const L& leaves, std::index_sequence<I...>) {
    constexpr std::size_t sources[] = {member_index<F>(boost::mp11::mp_at_c<members<To>, I>::name)..., 0};
    static_assert(((sources[I] < boost::mp11::mp_size<members<F>>::value) && ...),
                  "a member of the target has no namesake in the source");
    To out{};
    ((out.*boost::mp11::mp_at_c<members<To>, I>::pointer =
          value<std::remove_cvref_t<decltype(out.*boost::mp11::mp_at_c<members<To>, I>::pointer)>>(
              std::move(from.*boost::mp11::mp_at_c<members<F>, sources[I]>::pointer), leaves)),
     ...);
    return out;
}

template <class To, class F, class L>
To record(F from, const L& leaves) {
    static_assert(described_record<To> && described_record<F>, "convert joins two described records");
    return record<To>(from, leaves, std::make_index_sequence<boost::mp11::mp_size<members<To>>::value>{});
}

}  // namespace convert_detail

template <class To, class F, class... Leaves>
To convert(F from, const Leaves&... leaves) {
    return convert_detail::value<To>(std::move(from), convert_detail::Leaves{leaves...});
}

}  // namespace tarnel::serde
