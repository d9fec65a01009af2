#pragma once
// Describes a wire type in the model of TypeDescription.hpp from the declarations
// that the serde layer reads: Boost.Describe lists, serde configs and Sum kinds.
// A named type's site is where its TARNEL_DESCRIBE_* (or TARNEL_SERDE_SITE) line
// stands, a Sum's that of its kind enum; its comments are the doc() lines of its
// serde config. A field is optional when reading fills it in when it is missing
// (use_default), when writing leaves it out when it is empty (skip_if_none), or
// when a hint says so. Included by the files that register
// procedures (RouterBuilder.hpp declares describe_procedure).
//
// Hints, specialised in the registering module's describe header:
//   template <> struct rpc::Describer<X> { static TypeDesc describe(TypeRegistry&); };  // an Adapter type
//   template <> inline constexpr bool rpc::id_tuple<X> = true;  // an id written as its one number
//   template <> inline constexpr bool rpc::adapter_keeps_form<X> = true;  // see below
//   template <> struct rpc::OptionalFields<X> { static constexpr std::string_view names[] = {"reason"}; };
//   template <> inline constexpr bool rpc::record_variant<X> = true;  // a Sum payload written as a record variant
//   template <> inline constexpr bool rpc::all_fields_optional<X> = true;
//   template <> inline constexpr std::string_view rpc::wire_name<X> = "FEX";  // described under another name
// (a type declared elsewhere that a wire header names for itself: TARNEL_SERDE_DESCRIBED_AS,
// which also gives the place)

#include <array>
#include <source_location>
#include <string_view>
#include <utility>

#include "tarnel_app/api/rpc/TypeDescription.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Spelled.hpp"

namespace tarnel::rpc {

// Specialised with `static TypeDesc describe(TypeRegistry&)`.
template <class T>
struct Describer {};

// Fields the bindings may leave out besides those read with a default or
// written only when present, by wire name.
template <class T>
struct OptionalFields {
    static constexpr std::array<std::string_view, 0> names{};
};

template <class T>
inline constexpr bool record_variant = false;

// Every field of T may be left out.
template <class T>
inline constexpr bool all_fields_optional = false;

// The name a type is described under when it is not its C++ name.
template <class T>
inline constexpr std::string_view wire_name{};

// A struct of one integer `value` with an Adapter writing that number: a named
// one-element tuple in the model.
template <class T>
inline constexpr bool id_tuple = false;

// A described type whose Adapter reads and writes the declared form (it only
// reads more leniently or prints another debug form).
template <class T>
inline constexpr bool adapter_keeps_form = false;

// A fixed 64-bit identity of the type named by `signature`.
std::uint64_t type_identity(std::string_view signature);

template <class T>
std::uint64_t identity_of() {
    return type_identity(__PRETTY_FUNCTION__);
}

template <class T>
TypeDesc describe(TypeRegistry& types);

namespace detail {

std::string site_text(const std::source_location& where);

// Where T is declared, or empty when its declaration does not say.
template <class T>
std::string site_of() {
    if constexpr (requires { serde::DescribedAs<T>::site(); }) {
        return site_text(serde::DescribedAs<T>::site());
    } else if constexpr (requires { serde_site(static_cast<T*>(nullptr)); }) {
        return site_text(serde_site(static_cast<T*>(nullptr)));
    } else if constexpr (serde::detail::SumType<T>) {
        return site_of<typename T::kind_type>();
    } else {
        return {};
    }
}

template <class T>
std::vector<std::string> comments_of() {
    if constexpr (serde::detail::Configurable<T>) {
        serde::Config<T> c;
        serde_configure(c);
        return std::move(c.cfg.docs);
    } else {
        return {};
    }
}

template <class T>
std::string name_of() {
    if constexpr (requires { serde::DescribedAs<T>::name; }) return std::string(serde::DescribedAs<T>::name);
    else if constexpr (!wire_name<T>.empty()) return std::string(wire_name<T>);
    else return serde::detail::type_name<T>();
}

using DescribeFn = TypeDesc (*)(TypeRegistry&);
using FillFn = void (*)(TypeRegistry&, NamedType&);

// Enters a named type once under `id`, `fill` completing the placeholder.
TypeDesc named(TypeRegistry& types, std::uint64_t id, std::string name, std::string (*site)(),
               std::vector<std::string> (*comments)(), serde::FnRef<void(TypeRegistry&, NamedType&)> fill);

template <class T>
TypeDesc named(TypeRegistry& types, FillFn fill) {
    return named(types, identity_of<T>(), name_of<T>(), &site_of<T>, &comments_of<T>, fill);
}
// For describers of their own: `fill(NamedType&)` completes the placeholder.
template <class T, class Fill>
TypeDesc named(TypeRegistry& types, std::uint64_t id, std::string name, Fill fill) {
    auto adapted = [&fill](TypeRegistry&, NamedType& t) { fill(t); };
    return named(types, id, std::move(name), &site_of<T>, &comments_of<T>, adapted);
}
template <class T, class Fill>
TypeDesc named(TypeRegistry& types, std::string name, Fill fill) {
    return named<T>(types, identity_of<T>(), std::move(name), std::move(fill));
}

template <class T>
bool marked_optional(std::string_view wire) {
    if (all_fields_optional<T>) return true;
    for (std::string_view n : OptionalFields<T>::names)
        if (n == wire) return true;
    return false;
}

// The description of each described member of T, in declaration order (one
// more entry, null, so that a record without members has a table too).
template <class T, std::size_t... I>
const DescribeFn* member_describers(std::index_sequence<I...>) {
    using Members = serde::detail::described_members<T>;
    static constexpr DescribeFn table[] = {
        &describe<serde::detail::member_type<T, boost::mp11::mp_at_c<Members, I>>>..., nullptr};
    return table;
}
template <class T>
const DescribeFn* member_describers() {
    return member_describers<T>(
        std::make_index_sequence<boost::mp11::mp_size<serde::detail::described_members<T>>::value>{});
}

// The fields of a described struct that are read and written, in order.
std::vector<FieldDesc> record_fields(TypeRegistry& types, const serde::StructInfo& info, const DescribeFn* members,
                                     bool (*marked_optional)(std::string_view));
template <class T>
std::vector<FieldDesc> record_fields(TypeRegistry& types) {
    return record_fields(types, serde::detail::struct_info<T>(), member_describers<T>(), &marked_optional<T>);
}

template <class T, std::size_t I>
VariantDesc variant(TypeRegistry& types, const serde::SumInfo& info) {
    using P = std::variant_alternative_t<I, typename T::storage_type>;
    VariantDesc v;
    v.name = info.wire[I];
    if constexpr (std::is_same_v<P, serde::Unit>) {
        v.form = VariantDesc::Form::Unit;
    } else if constexpr (record_variant<P>) {
        v.form = VariantDesc::Form::Record;
        v.fields = record_fields<P>(types);
    } else {
        v.form = VariantDesc::Form::Payload;
        v.payload = describe<P>(types);
    }
    return v;
}

template <class T, std::size_t... I>
std::vector<VariantDesc> variants(TypeRegistry& types, const serde::SumInfo& info, std::index_sequence<I...>) {
    std::vector<VariantDesc> out;
    (out.push_back(variant<T, I>(types, info)), ...);
    return out;
}

const char* representation_name(serde::Tagging t);

template <class... A>
std::vector<TypeDesc> each(TypeRegistry& types) {
    std::vector<TypeDesc> out;
    (out.push_back(describe<A>(types)), ...);
    return out;
}
template <class T>
struct TupleOf;
template <class... A>
struct TupleOf<std::tuple<A...>> {
    static TypeDesc describe(TypeRegistry& types) { return TypeDesc::tuple(each<A...>(types)); }
};
template <class A, class B>
struct TupleOf<std::pair<A, B>> {
    static TypeDesc describe(TypeRegistry& types) { return TypeDesc::tuple(each<A, B>(types)); }
};

}  // namespace detail

namespace detail {

template <class T>
void fill_id_tuple(TypeRegistry& types, NamedType& t) {
    t.shape = NamedType::Shape::Tuple;
    t.elements = {describe<decltype(T::value)>(types)};
}

template <class T>
void fill_enum(TypeRegistry&, NamedType& t) {
    t.shape = NamedType::Shape::Union;
    t.representation = "external";
    for (const auto& w : serde::detail::enum_info<T>().wire)
        t.variants.push_back(VariantDesc{w, VariantDesc::Form::Unit, {}, {}});
}

// A spelled enum: its enumerators as its spelling writes them.
template <class T>
void fill_spelled(TypeRegistry&, NamedType& t) {
    t.shape = NamedType::Shape::Union;
    t.representation = "external";
    for (const auto& w : serde::Adapter<T>::info().wire)
        t.variants.push_back(VariantDesc{w, VariantDesc::Form::Unit, {}, {}});
}

template <class T>
void fill_sum(TypeRegistry& types, NamedType& t) {
    const serde::SumInfo& info = serde::detail::sum_info<T>();
    t.shape = NamedType::Shape::Union;
    t.representation = representation_name(info.tagging);
    t.tag = info.tag;
    t.content = info.content;
    t.variants = variants<T>(types, info, std::make_index_sequence<T::size>{});
}

// A wrapper written as its one field is a named one-element tuple.
template <class T>
void fill_transparent(TypeRegistry& types, NamedType& t) {
    t.shape = NamedType::Shape::Tuple;
    t.elements = {member_describers<T>()[serde::detail::struct_info<T>().active[0]](types)};
}

template <class T>
void fill_record(TypeRegistry& types, NamedType& t) {
    t.shape = NamedType::Shape::Record;
    t.fields = record_fields<T>(types);
}

}  // namespace detail

template <class T>
TypeDesc describe(TypeRegistry& types) {
    using namespace serde::detail;
    if constexpr (requires { Describer<T>::describe(types); }) {
        return Describer<T>::describe(types);
    } else if constexpr (id_tuple<T>) {
        return rpc::detail::named<T>(types, &rpc::detail::fill_id_tuple<T>);
    } else if constexpr (std::is_same_v<T, serde::Unit> || std::is_same_v<T, std::monostate>) {
        return TypeDesc::null();
    } else if constexpr (std::is_same_v<T, bool>) {
        return TypeDesc::primitive("bool");
    } else if constexpr (std::is_same_v<T, std::string>) {
        return TypeDesc::primitive("string");
    } else if constexpr (Integer<T>) {
        return TypeDesc::primitive(std::string(int_spec<T>().name));
    } else if constexpr (std::is_same_v<T, float>) {
        return TypeDesc::primitive("f32");
    } else if constexpr (std::is_same_v<T, double>) {
        return TypeDesc::primitive("f64");
    } else if constexpr (std::is_same_v<T, serde::TimePoint>) {
        return TypeDesc::primitive("string");  // RFC 3339 text
    } else if constexpr (std::is_same_v<T, Json>) {
        return TypeDesc::primitive("json");  // any JSON value
    } else if constexpr (is_spec_v<T, std::optional>) {
        return TypeDesc::nullable(describe<typename T::value_type>(types));
    } else if constexpr (is_spec_v<T, std::unique_ptr>) {
        return describe<typename T::element_type>(types);
    } else if constexpr (Sequence<T>) {
        return TypeDesc::list(describe<typename T::value_type>(types));
    } else if constexpr (StringMap<T>) {
        return TypeDesc::map(describe<typename T::key_type>(types), describe<typename T::mapped_type>(types));
    } else if constexpr (TupleLike<T>) {
        return rpc::detail::TupleOf<T>::describe(types);
    } else if constexpr (DescribedEnum<T>) {
        static_assert(!HasAdapter<T> || adapter_keeps_form<T>,
                      "an Adapter may write another form than the declaration: specialise rpc::Describer, "
                      "or rpc::adapter_keeps_form when it does not");
        return rpc::detail::named<T>(types, &rpc::detail::fill_enum<T>);
    } else if constexpr (SumType<T>) {
        return rpc::detail::named<T>(types, &rpc::detail::fill_sum<T>);
    } else if constexpr (DescribedStruct<T>) {
        static_assert(!HasAdapter<T> || adapter_keeps_form<T>,
                      "an Adapter may write another form than the declaration: specialise rpc::Describer, "
                      "or rpc::adapter_keeps_form when it does not");
        if (struct_info<T>().transparent) return rpc::detail::named<T>(types, &rpc::detail::fill_transparent<T>);
        return rpc::detail::named<T>(types, &rpc::detail::fill_record<T>);
    } else {
        static_assert(always_false<T>, "no description for this type: specialise rpc::Describer");
    }
}

// A spelled enum is described under the name its wire gives it, which tells it
// from the enum in its own spelling.
template <class E, serde::Case C>
struct Describer<serde::Spelled<E, C>> {
    static TypeDesc describe(TypeRegistry& types) {
        using S = serde::Spelled<E, C>;
        static_assert(requires { serde::DescribedAs<S>::name; },
                      "name a spelled enum for the descriptions with TARNEL_SERDE_DESCRIBED_AS");
        return rpc::detail::named<S>(types, &rpc::detail::fill_spelled<S>);
    }
};

// The description of a procedure taking `Arg` (std::monostate: none) and answering `Result`.
template <class Arg, class Result>
void describe_procedure(TypeRegistry& types, ProcedureDescription& out) {
    out.argument = describe<Arg>(types);
    out.result = describe<Result>(types);
}

}  // namespace tarnel::rpc
