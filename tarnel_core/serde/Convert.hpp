#pragma once
// Building one described record from another by member name: every member of
// `To` takes the member of the same name in `From` (which may have more), and
// a member missing from `From` does not compile. A value of the same type is
// moved and a number widens (narrowing does not compile); optionals, vectors,
// sets, maps (keys and values) and nested records convert element by element, and a
// value fills an optional. Enumerations convert by enumerator name (every
// enumerator of the source must exist in the target). Leaf types that differ
// otherwise are converted by the callables passed after the source (the first
// one callable with the source leaf whose result fits the target is used, at
// any depth), or by a ConvertAdapter specialisation that holds everywhere.
//
// Sums and variants convert alternative by alternative: two serde::Sum types
// by kind enumerator name, a std::variant and a Sum (either way) by position;
// serde::Unit and an empty struct stand for each other. A Sum of one
// alternative (a patch's `Set<T>`) converts to and from its payload, and a
// record of one member (an id such as `FEServerId{value}`) to and from that
// member's value when the other side is no record, or a record without a
// member of that name. Vectors and sets convert into each other (a set drops
// the repeated elements). An owning pointer converts what it points at, an
// optional one (or an optional pointer) becoming null when absent, so a tree of
// records converts level by level.
//
// Records, enumerations, optionals and vectors of them convert at the top as
// well as inside.
//
// A rename passed among the leaves, `serde::rename<"target", "source">`, fills
// every target member of that name (at any depth) from the source member of the
// other name; `serde::rename<"target", "">` fills it from the whole source
// record, so that a record member gathers several members of a flat source. A
// leaf may take `serde::Into<T>` before the source leaf to say what it makes, so
// that leaves reading one source type into several targets stand side by side.
// A leaf may fail, answering `Result<T>` for a `T`: `serde::try_convert` then
// answers the first failure, members taken in the target's order.
//
// `serde::assign_members` fills only the members of an existing target that
// have a namesake in the source (the others stay as they are), so that a record
// gathered from several sources takes each of them in turn; `serde::apply_patch`
// does the same from a patch, whose every member is an optional that sets the
// target member of its name when it holds a value. `serde::keep<"target">`
// passed among the leaves leaves that target member to the caller (a namesake
// of another meaning).
//
//   struct FESharedMod { ... };   // the same names as account::clients::SharedMod
//   FESharedMod wire = serde::convert<FESharedMod>(std::move(mod));
//   MRFEVersion v = serde::convert<MRFEVersion>(std::move(version), [](time_point t) { return date_text(t); });
//   sm::MoveServerTarget t = serde::convert<sm::MoveServerTarget>(std::move(wire_target));  // Sum to variant
//   Result<FESettings> s = serde::try_convert<FESettings>(std::move(row), serde::rename<"vxl_account_id", "vxl_account_uuid">,
//                                                         [](serde::Into<Channel>, const std::string& t) -> Result<Channel> {...});
//   serde::assign_members(details, config.game_configuration, [](serde::Into<std::string>, const GameVersion& v) {...});
//   serde::apply_patch(config.game_configuration, update, serde::keep<"version">);

#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <algorithm>
#include <array>
#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::serde {

// `static To convert(From&&)` for a pair of leaf types that differ.
template <class To, class From>
struct ConvertAdapter;

// `from` is taken whole (pass it moved to avoid copies).
template <class To, class From, class... Leaves>
To convert(From from, const Leaves&... leaves);

// As convert, with leaves that may fail: the first failure, or the target.
template <class To, class From, class... Leaves>
Result<To> try_convert(From from, const Leaves&... leaves);

// The name of a member, as a template argument.
template <std::size_t N>
struct MemberName {
    char text[N]{};
    constexpr MemberName(const char (&name)[N]) {  // NOLINT: a literal stands for it
        for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// The target member `Target` takes the source member `Source`, or the whole source when `Source` is empty.
template <MemberName Target, MemberName Source>
struct Rename {
    static constexpr std::string_view target = Target.view();
    static constexpr std::string_view source = Source.view();
    void operator()(Rename) const {}  // no leaf: it stands beside them
};
template <MemberName Target, MemberName Source>
inline constexpr Rename<Target, Source> rename{};

// The target member `Target` is left as it is (by assign_members and apply_patch).
template <MemberName Target>
struct Keep {
    static constexpr std::string_view target = Target.view();
    void operator()(Keep) const {}  // no leaf: it stands beside them
};
template <MemberName Target>
inline constexpr Keep<Target> keep{};

// Fills each member of `to` that has a namesake in `from` (after the renames),
// converted as by convert; the others stay as they are.
template <class To, class From, class... Leaves>
void assign_members(To& to, From from, const Leaves&... leaves);

// Each member of `patch` (every one an optional) that holds a value sets the
// member of `to` of its name (after the renames), converted as by convert; a
// member of `to` without a namesake in the patch stays as it is.
template <class To, class Patch, class... Leaves>
void apply_patch(To& to, Patch patch, const Leaves&... leaves);

// The first argument of a leaf that names the type it makes.
template <class T>
struct Into {};

namespace convert_detail {

template <class T>
inline constexpr bool is_rename = false;
template <MemberName T, MemberName S>
inline constexpr bool is_rename<Rename<T, S>> = true;

template <class T>
inline constexpr bool is_keep = false;
template <MemberName T>
inline constexpr bool is_keep<Keep<T>> = true;

template <class L>
constexpr std::string_view renamed(std::string_view target, std::string_view found) {
    if constexpr (is_rename<L>) return L::target == target ? L::source : found;
    else return found;
}
template <class L>
constexpr bool kept(std::string_view target) {
    if constexpr (is_keep<L>) return L::target == target;
    else return false;
}

template <class... Ls>
struct Leaves : Ls... {
    using Ls::operator()...;
    // The first failure of a leaf that answers a Result.
    mutable std::optional<Error> failure;

    // The source member that fills the target member `target`; empty for the whole source.
    static constexpr std::string_view source_of(std::string_view target) {
        std::string_view found = target;
        ((found = renamed<Ls>(target, found)), ...);
        return found;
    }
    // True when the target member `target` is left to the caller.
    static constexpr bool keeps(std::string_view target) { return (kept<Ls>(target) || ...); }
};
template <class... Ls>
Leaves(Ls...) -> Leaves<Ls...>;

template <class T>
inline constexpr bool is_result = false;
template <class T>
inline constexpr bool is_result<Result<T>> = true;

// The value a leaf made; a failure is kept (the first one) and stands as the default.
template <class To, class R, class L>
To settle(R made, const L& leaves) {
    if constexpr (is_result<R>) {
        if (made.ok()) return std::move(made).value();
        if (!leaves.failure) leaves.failure.emplace(std::move(made).error());
        return To{};
    } else {
        return To(std::move(made));
    }
}

template <class To, class F, class L>
To record(F from, const L& leaves);
template <class To, class F, class L>
To alternatives(F from, const L& leaves);

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T, class A>
inline constexpr bool is_vector<std::vector<T, A>> = true;

template <class T>
inline constexpr bool is_unique_ptr = false;
template <class T>
inline constexpr bool is_unique_ptr<std::unique_ptr<T>> = true;
template <class T>
inline constexpr bool is_set = false;
template <class K, class C, class A>
inline constexpr bool is_set<std::set<K, C, A>> = true;
template <class T>
inline constexpr bool is_map = false;
template <class K, class V, class C, class A>
inline constexpr bool is_map<std::map<K, V, C, A>> = true;
template <class T>
inline constexpr bool is_variant = false;
template <class... A>
inline constexpr bool is_variant<std::variant<A...>> = true;
template <class T>
constexpr bool is_sum = std::is_base_of_v<SumBase, T>;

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

// A record of exactly one member, and the wrapping rules of that member.
template <class T>
constexpr bool one_member() {
    if constexpr (described_record<T>) return boost::mp11::mp_size<members<T>>::value == 1;
    else return false;
}
template <class T>
using only_member = boost::mp11::mp_at_c<members<T>, 0>;
// `To` wraps `F` when F is no record or has no member named like To's one.
template <class To, class F>
constexpr bool wraps() {
    if constexpr (!one_member<To>()) return false;
    else if constexpr (!described_record<F>) return true;
    else return member_index<F>(only_member<To>::name) == boost::mp11::mp_size<members<F>>::value;
}
template <class To, class F>
constexpr bool unwraps() {
    return one_member<F>() && !described_record<To>;
}

// A Sum of one alternative (a patch's `Set<T>`) and its payload.
template <class T>
constexpr bool one_alternative() {
    if constexpr (is_sum<T>) return T::size == 1;
    else return false;
}

// The position of the enumerator named `name` in E's list, or the list's size.
template <class E, std::size_t... I>
constexpr std::size_t enumerator_index(std::string_view name, std::index_sequence<I...>) {
    using List = boost::describe::describe_enumerators<E>;
    std::size_t found = sizeof...(I);
    ((found == sizeof...(I) && std::string_view(boost::mp11::mp_at_c<List, I>::name) == name ? found = I : 0), ...);
    return found;
}
template <class E>
constexpr std::size_t enumerator_index(std::string_view name) {
    return enumerator_index<E>(
        name, std::make_index_sequence<boost::mp11::mp_size<boost::describe::describe_enumerators<E>>::value>{});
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
                      { leaves(Into<To>{}, std::move(from)) } -> std::convertible_to<To>;
                  } || requires {
                      { leaves(Into<To>{}, std::move(from)) } -> std::same_as<Result<To>>;
                  }) {
        return settle<To>(leaves(Into<To>{}, std::move(from)), leaves);
    } else if constexpr (requires {
                             { leaves(std::move(from)) } -> std::convertible_to<To>;
                         }) {
        return leaves(std::move(from));
    } else if constexpr (requires {
                             { leaves(std::move(from)) } -> std::same_as<Result<To>>;
                         }) {
        return settle<To>(leaves(std::move(from)), leaves);
    } else if constexpr (requires { ConvertAdapter<To, F>::convert(std::move(from)); }) {
        return ConvertAdapter<To, F>::convert(std::move(from));
    } else if constexpr (std::is_same_v<To, F>) {
        return from;
    } else if constexpr (std::is_arithmetic_v<To> && std::is_arithmetic_v<F> && requires { To{from}; }) {
        return To{from};  // widening only: a narrowing conversion does not compile
    } else if constexpr (is_optional<To> && is_optional<F>) {
        if (!from) return To{};
        return To(value<typename To::value_type>(std::move(*from), leaves));
    } else if constexpr (is_unique_ptr<To> && (is_unique_ptr<F> || is_optional<F>)) {
        if (!from) return nullptr;
        if constexpr (is_optional<F>) return value<To>(std::move(*from), leaves);
        else return std::make_unique<typename To::element_type>(value<typename To::element_type>(std::move(*from), leaves));
    } else if constexpr (one_alternative<F>() && !is_sum<To> && !is_variant<To>) {
        return value<To>(std::move(*std::get_if<0>(&from.variant())), leaves);
    } else if constexpr (unwraps<To, F>()) {
        return value<To>(std::move(from.*only_member<F>::pointer), leaves);
    } else if constexpr (is_optional<To>) {
        return To(value<typename To::value_type>(std::move(from), leaves));
    } else if constexpr ((is_vector<To> || is_set<To>) && (is_vector<F> || is_set<F>)) {
        To out;
        if constexpr (is_vector<To>) out.reserve(from.size());
        for (auto& element : from) {
            if constexpr (is_vector<To>) out.push_back(value<typename To::value_type>(std::move(element), leaves));
            else out.insert(value<typename To::value_type>(std::move(element), leaves));
        }
        return out;
    } else if constexpr (is_map<To> && is_map<F>) {
        To out;
        for (auto& [key, element] : from)
            out.emplace(value<typename To::key_type>(key, leaves),
                        value<typename To::mapped_type>(std::move(element), leaves));
        return out;
    } else if constexpr ((is_sum<To> || is_variant<To>) && (is_sum<F> || is_variant<F>)) {
        return alternatives<To>(std::move(from), leaves);
    } else if constexpr (std::is_same_v<To, Unit> && std::is_empty_v<F>) {
        return To{};
    } else if constexpr (std::is_empty_v<To> && std::is_same_v<F, Unit>) {
        return To{};
    } else if constexpr (one_alternative<To>()) {
        To out{};
        out.variant().template emplace<0>(
            value<std::variant_alternative_t<0, typename To::storage_type>>(std::move(from), leaves));
        return out;
    } else if constexpr (wraps<To, F>()) {
        To out{};
        out.*only_member<To>::pointer =
            value<std::remove_cvref_t<decltype(out.*only_member<To>::pointer)>>(std::move(from), leaves);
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

// Fills member I of `out` from its source member, or from `whole` (a copy of
// the source taken before any member was moved) when it takes the whole source.
template <std::size_t I, class To, class F, class L>
void fill(To& out, F& from, const F* whole, const L& leaves) {
    using Target = boost::mp11::mp_at_c<members<To>, I>;
    using Member = std::remove_cvref_t<decltype(out.*Target::pointer)>;
    constexpr std::string_view source = L::source_of(Target::name);
    if constexpr (source.empty()) {
        out.*Target::pointer = value<Member>(F(*whole), leaves);
    } else {
        constexpr std::size_t index = member_index<F>(source);
        static_assert(index < boost::mp11::mp_size<members<F>>::value,
                      "a member of the target has no namesake in the source");
        out.*Target::pointer =
            value<Member>(std::move(from.*boost::mp11::mp_at_c<members<F>, index>::pointer), leaves);
    }
}

template <class To, class F, class L, std::size_t... I>
To record(F& from, const L& leaves, std::index_sequence<I...>) {
    std::optional<F> whole;
    if constexpr ((L::source_of(boost::mp11::mp_at_c<members<To>, I>::name).empty() || ...)) whole.emplace(from);
    To out{};
    (fill<I>(out, from, whole ? &*whole : nullptr, leaves), ...);
    return out;
}

template <class T>
auto& storage(T& sum_or_variant) {
    if constexpr (is_sum<T>) return sum_or_variant.variant();
    else return sum_or_variant;
}

// Where the alternative at position I of F goes in To: by kind name between
// two Sums, by position otherwise.
template <class To, class F, std::size_t I>
constexpr std::size_t target_alternative() {
    if constexpr (is_sum<To> && is_sum<F>) {
        using Kinds = boost::describe::describe_enumerators<typename F::kind_type>;
        return enumerator_index<typename To::kind_type>(boost::mp11::mp_at_c<Kinds, I>::name);
    } else {
        return I;
    }
}

template <class To, class F, class L, std::size_t... I>
To alternatives(F& from, const L& leaves, std::index_sequence<I...>) {
    using Target = std::remove_cvref_t<decltype(storage(std::declval<To&>()))>;
    constexpr std::size_t targets[] = {target_alternative<To, F, I>()..., 0};
    static_assert(is_sum<To> && is_sum<F> ? ((targets[I] < std::variant_size_v<Target>) && ...)
                                          : std::variant_size_v<Target> == sizeof...(I),
                  "an alternative of the source has no counterpart in the target");
    To out{};
    auto& held = storage(from);
    // GCC 12 takes the alternatives the index rules out for uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    ((held.index() == I
          ? (void)storage(out).template emplace<targets[I]>(
                value<std::variant_alternative_t<targets[I], Target>>(std::move(*std::get_if<I>(&held)), leaves))
          : void()),
     ...);
#pragma GCC diagnostic pop
    return out;
}

template <class To, class F, class L>
To alternatives(F from, const L& leaves) {
    using Source = std::remove_cvref_t<decltype(storage(from))>;
    return alternatives<To>(from, leaves, std::make_index_sequence<std::variant_size_v<Source>>{});
}

template <class To, class F, class L>
To record(F from, const L& leaves) {
    static_assert(described_record<To> && described_record<F>, "convert joins two described records");
    return record<To>(from, leaves, std::make_index_sequence<boost::mp11::mp_size<members<To>>::value>{});
}

// Member I of `out` from its namesake in `from`, when there is one and it is not kept.
template <bool Patch, std::size_t I, class To, class F, class L>
void assign_member(To& out, F& from, const L& leaves) {
    using Target = boost::mp11::mp_at_c<members<To>, I>;
    using Member = std::remove_cvref_t<decltype(out.*Target::pointer)>;
    constexpr std::string_view source = L::source_of(Target::name);
    constexpr std::size_t index = member_index<F>(source);
    if constexpr (L::keeps(Target::name)) {
        return;
    } else if constexpr (source.empty()) {
        static_assert(unsupported<To>, "assign_members and apply_patch take no whole-source member");
    } else if constexpr (index < boost::mp11::mp_size<members<F>>::value) {
        auto& given = from.*boost::mp11::mp_at_c<members<F>, index>::pointer;
        if constexpr (Patch) {
            static_assert(is_optional<std::remove_cvref_t<decltype(given)>>, "a member of a patch is an optional");
            if (given) out.*Target::pointer = value<Member>(std::move(*given), leaves);
        } else {
            out.*Target::pointer = value<Member>(std::move(given), leaves);
        }
    }
}

template <bool Patch, class To, class F, class L, std::size_t... I>
void assign_members(To& out, F& from, const L& leaves, std::index_sequence<I...>) {
    static_assert(described_record<To> && described_record<F>, "assign_members joins two described records");
    (assign_member<Patch, I>(out, from, leaves), ...);
}

}  // namespace convert_detail

template <class To, class F, class... Leaves>
To convert(F from, const Leaves&... leaves) {
    return convert_detail::value<To>(std::move(from), convert_detail::Leaves{leaves...});
}

template <class To, class F, class... Leaves>
void assign_members(To& to, F from, const Leaves&... leaves) {
    convert_detail::assign_members<false>(to, from, convert_detail::Leaves{leaves...},
                                          std::make_index_sequence<boost::mp11::mp_size<convert_detail::members<To>>::value>{});
}

template <class To, class Patch, class... Leaves>
void apply_patch(To& to, Patch patch, const Leaves&... leaves) {
    convert_detail::assign_members<true>(to, patch, convert_detail::Leaves{leaves...},
                                         std::make_index_sequence<boost::mp11::mp_size<convert_detail::members<To>>::value>{});
}

template <class To, class F, class... Leaves>
Result<To> try_convert(F from, const Leaves&... leaves) {
    const convert_detail::Leaves all{leaves...};
    To out = convert_detail::value<To>(std::move(from), all);
    if (all.failure) return std::move(*all.failure);
    return out;
}

}  // namespace tarnel::serde
