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

template <class T>
constexpr bool has_member(std::string_view name) {
    bool found = false;
    boost::mp11::mp_for_each<members<T>>([&](auto D) { found = found || std::string_view(decltype(D)::name) == name; });
    return found;
}

template <class To, class From>
constexpr bool enumerators_fit() {
    bool all = true;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<From>>([&](auto F) {
        bool found = false;
        boost::mp11::mp_for_each<boost::describe::describe_enumerators<To>>(
            [&](auto T) { found = found || std::string_view(decltype(T)::name) == std::string_view(decltype(F)::name); });
        all = all && found;
    });
    return all;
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
        static_assert(enumerators_fit<To, F>(), "an enumerator of the source has no namesake in the target");
        To out{};
        boost::mp11::mp_for_each<boost::describe::describe_enumerators<F>>([&](auto DF) {
            if (from != DF.value) return;
            boost::mp11::mp_for_each<boost::describe::describe_enumerators<To>>([&](auto DT) {
                if (std::string_view(decltype(DT)::name) == std::string_view(decltype(DF)::name)) out = DT.value;
            });
        });
        return out;
    } else if constexpr (described_record<To> && described_record<F>) {
        return record<To>(std::move(from), leaves);
    } else {
        static_assert(unsupported<To>, "no conversion between these types: specialise serde::ConvertAdapter");
    }
}

template <class To, class F, class L>
To record(F from, const L& leaves) {
    static_assert(described_record<To> && described_record<F>, "convert joins two described records");
    To out{};
    boost::mp11::mp_for_each<members<To>>([&](auto DT) {
        constexpr std::string_view name = decltype(DT)::name;
        static_assert(has_member<F>(name), "a member of the target has no namesake in the source");
        boost::mp11::mp_for_each<members<F>>([&](auto DF) {
            if constexpr (std::string_view(decltype(DF)::name) == name) {
                using Member = std::remove_cvref_t<decltype(out.*DT.pointer)>;
                out.*DT.pointer = value<Member>(std::move(from.*DF.pointer), leaves);
            }
        });
    });
    return out;
}

}  // namespace convert_detail

template <class To, class F, class... Leaves>
To convert(F from, const Leaves&... leaves) {
    return convert_detail::value<To>(std::move(from), convert_detail::Leaves{leaves...});
}

}  // namespace tarnel::serde
