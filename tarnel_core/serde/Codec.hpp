/*
 * Turns C++ values into encoder calls, decoder input into values, and values into debug text,
 * choosing the treatment of a type at compile time. Three templates, decode, encode and debug,
 * each walk an if-constexpr ladder and call themselves for the parts of containers. Described
 * structs, enums and sums instead go through tables made by struct_info, enum_info and sum_info;
 * the function pointers for members and alternatives lead back into the same three templates. A
 * failed decode is a false return passed straight up, except where salvaging leaves out a bad
 * element or entry.
 */
#pragma once
// The generic part: encode, decode and debug for every supported type, written
// once against Encoder/Decoder. Declared types are described by run-time tables
// (TypeInfo.hpp) built on first use; the work on them is non-template code.

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Decoder.hpp"
#include "tarnel_core/serde/Encoder.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_core/ExternTemplate.hpp"
#include "tarnel_core/serde/Secret.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_core/serde/TypeInfo.hpp"

#include <array>
#include <chrono>
#include <concepts>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace tarnel::serde {

// Customisation point for a type that is neither described nor built in:
//   template <> struct serde::Adapter<X> {
//       static bool decode(Decoder&, X&);
//       static void encode(Encoder&, const X&);
//       static void debug(std::string&, const X&);   // optional
//   };
template <class T>
struct Adapter;

// Declared ahead of detail because the thunks there call serde::decode and its two siblings by
// qualified name, and such a name is looked up where the template is written, not where it is
// used.
template <class T>
bool decode(Decoder& d, T& out);
template <class T>
void encode(Encoder& e, const T& v);
template <class T>
void debug(std::string& out, const T& v);

using TimePoint = std::chrono::system_clock::time_point;
// RFC 3339 text: written in UTC with "Z" and 0, 3, 6 or 9 fraction digits.
bool decode_time(Decoder& d, TimePoint& out);
std::string format_time(TimePoint t);
// Compact JSON text of a raw value, for debug forms.
std::string json_debug(const Json& v);

namespace detail {

template <class T, template <class...> class Tpl>
struct is_spec : std::false_type {};
template <template <class...> class Tpl, class... A>
struct is_spec<Tpl<A...>, Tpl> : std::true_type {};
template <class T, template <class...> class Tpl>
inline constexpr bool is_spec_v = is_spec<std::remove_cv_t<T>, Tpl>::value;

template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

// Depends on a template parameter, so a static_assert on it fires only when its branch is
// instantiated for a type that nothing above it accepted.
template <class>
inline constexpr bool always_false = false;

std::string msg_invalid_length(std::size_t len, std::string_view expected);
std::string tuple_expecting(std::size_t n);  // "a tuple of size 2"
std::string array_expecting(std::size_t n);  // "an array of length 2"
bool int_from_key(Decoder& d, std::string_view key, const IntSpec& spec, std::int64_t& si, std::uint64_t& ui);

// Adapter is only declared in general, so this holds just for types with a specialisation. The
// specialisation must be visible before the type is first encoded or decoded, as the answer is
// settled at first use. debug is not demanded here; the debug template checks for it separately.
template <class T>
concept HasAdapter = requires(Decoder& d, Encoder& e, T& t, const T& ct) {
    { Adapter<T>::decode(d, t) } -> std::same_as<bool>;
    Adapter<T>::encode(e, ct);
};
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> &&
                  !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;
template <class T>
concept DescribedEnum = std::is_enum_v<T> && boost::describe::has_describe_enumerators<T>::value;
template <class T>
concept DescribedStruct = std::is_class_v<T> && boost::describe::has_describe_members<T>::value;
template <class T>
concept SumType = std::is_base_of_v<SumBase, T>;
// serde_configure is found through the argument's type, so an overload in the namespace of T is
// enough. A type without one keeps the configuration that Config<T> starts with.
template <class T>
concept Configurable = requires(Config<T>& c) { serde_configure(c); };
template <class T>
concept Sequence = is_spec_v<T, std::vector> || is_spec_v<T, std::set> || is_spec_v<T, std::unordered_set>;
template <class T>
concept StringMap = is_spec_v<T, std::map> || is_spec_v<T, std::unordered_map>;
template <class T>
concept TupleLike = is_spec_v<T, std::pair> || is_spec_v<T, std::tuple>;

template <class T>
constexpr bool object_like() {
    return DescribedStruct<T> || StringMap<T> || std::is_same_v<T, Json>;
}

// Bounds travel as a signed minimum and an unsigned maximum, which between them fit every width:
// std::int8_t gives i8, -128 and 127, and std::uint64_t gives u64, 0 and 18446744073709551615. The
// name comes from the size, so long and long long share i64 where both have 8 bytes.
template <class I>
constexpr IntSpec int_spec() {
    constexpr bool s = std::is_signed_v<I>;
    constexpr std::string_view name = sizeof(I) == 1   ? (s ? "i8" : "u8")
                                      : sizeof(I) == 2 ? (s ? "i16" : "u16")
                                      : sizeof(I) == 4 ? (s ? "i32" : "u32")
                                                       : (s ? "i64" : "u64");
    return IntSpec{name, s, s ? static_cast<std::int64_t>(std::numeric_limits<I>::min()) : 0,
                   static_cast<std::uint64_t>(std::numeric_limits<I>::max())};
}

template <class T>
std::string type_name() {
    return short_type_name(__PRETTY_FUNCTION__);
}

template <class T>
TypeConfig config_of() {
    Config<T> c;
    if constexpr (Configurable<T>) serde_configure(c);
    // GCC 12 takes the moved optional members of the configuration for uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    return std::move(c.cfg);
#pragma GCC diagnostic pop
}

template <class T>
using described_members =
    boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
// The type of the member that descriptor D of T names.
template <class T, class D>
using member_type = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;

// The thunks are functions of the member type alone, so every field of one type
// shares them; a field adds only its accessor.
template <class M>
struct MemberOpsOf {
    // The qualified call is needed: inside this struct a plain decode would name the thunk itself.
    // The pointer must be to an M exactly, since nothing checks the cast.
    static bool decode(Decoder& d, void* m) { return serde::decode(d, *static_cast<M*>(m)); }
    static void encode(Encoder& e, const void* m) { serde::encode(e, *static_cast<const M*>(m)); }
    static void debug(std::string& out, const void* m) { serde::debug(out, *static_cast<const M*>(m)); }
    // Constrained to the member types they apply to, so that the class can be
    // instantiated whole for any M (once, for the common ones: see the end).
    static void set_none(void* m)
        requires is_spec_v<M, std::optional>
    {
        static_cast<M*>(m)->reset();
    }
    static bool is_none(const void* m)
        requires(is_spec_v<M, std::optional> || std::is_same_v<M, Json>)
    {
        if constexpr (std::is_same_v<M, Json>) return static_cast<const M*>(m)->is_null();
        else return !static_cast<const M*>(m)->has_value();
    }
    static bool is_empty(const void* m)
        requires requires(const M& v) {
            { v.empty() } -> std::convertible_to<bool>;
        }
    {
        return static_cast<const M*>(m)->empty();
    }
    static void move_from(void* m, void* source)
        requires std::is_move_assignable_v<M>
    {
        *static_cast<M*>(m) = std::move(*static_cast<M*>(source));
    }

    // Each optional thunk is named only under the condition it is constrained by, as taking its
    // address otherwise would not compile. A std::string field gets is_empty and move_from; a
    // std::optional<int> gets set_none, is_none and move_from; a Json gets is_none, is_empty and
    // move_from.
    static constexpr MemberOps make() {
        MemberOps ops{&decode, &encode, &debug};
        if constexpr (is_spec_v<M, std::optional>) {
            ops.set_none = &set_none;
            ops.is_none = &is_none;
        } else if constexpr (std::is_same_v<M, Json>) {
            ops.is_none = &is_none;
        }
        if constexpr (requires(const M& m) {
                          { m.empty() } -> std::convertible_to<bool>;
                      }) {
            ops.is_empty = &is_empty;
        }
        if constexpr (std::is_move_assignable_v<M>) ops.move_from = &move_from;
        return ops;
    }
};
template <class M>
inline constexpr MemberOps member_ops = MemberOpsOf<M>::make();

// obj must be the address of the T itself, not of a base: the cast from void* makes no adjustment.
// The member pointer may belong to a base, in which case ->* does the conversion.
template <class T, class D>
void* member_at(void* obj) {
    return &(static_cast<T*>(obj)->*D::pointer);
}

// Puts the member `f` back to the value a new T holds. One instance per T
// serves all its fields: the member is moved by the thunk of its type.
template <class T>
void reset_member(const FieldInfo& f, void* obj) {
    // Builds a whole T for one member, so that a default given in the struct, such as int port =
    // 80, comes back rather than a zero.
    T fresh{};
    f.take_member(obj, &fresh);
}
// A null result means the field cannot be reset this way: either T has no default constructor or
// the member cannot be move-assigned.
template <class T, class D>
constexpr void (*member_reset())(const FieldInfo&, void*) {
    if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<member_type<T, D>>)
        return &reset_member<T>;
    else
        return nullptr;
}

template <class T, class Members, std::size_t... I>
void add_fields(StructInfo& s, std::index_sequence<I...>) {
    s.fields.reserve(sizeof...(I));
    (s.fields.emplace_back(boost::mp11::mp_at_c<Members, I>::name, &member_at<T, boost::mp11::mp_at_c<Members, I>>,
                           &member_ops<member_type<T, boost::mp11::mp_at_c<Members, I>>>,
                           member_reset<T, boost::mp11::mp_at_c<Members, I>>()),
     ...);
}

// While salvaging: the element `index` or the entry `key` failed; true when it is left out.
bool element_failed(Decoder& d, std::size_t index);
bool entry_failed(Decoder& d, std::string_view key);
std::string element_name(std::size_t index);  // "[3]"
std::string entry_name(std::string_view key);   // "[key]", the key capped

// d carries the path and the salvage state, while element is the decoder that reads. The path step
// is made and undone only when salvaging, which spares ordinary decoding a string per element.
// leave runs on failure too, so element_failed is called with the path back at the container.
template <class E>
bool decode_element(Decoder& d, Decoder& element, E& out, std::size_t index) {
    if (!d.salvaging()) return serde::decode(element, out);
    d.enter(element_name(index));
    const bool read = serde::decode(element, out);
    d.leave();
    return read;
}
template <class V>
bool decode_entry(Decoder& d, Decoder& value, V& out, std::string_view key) {
    if (!d.salvaging()) return serde::decode(value, out);
    d.enter(entry_name(key));
    const bool read = serde::decode(value, out);
    d.leave();
    return read;
}

// The table is built on the first call and shared from then on; C++ makes concurrent first calls
// wait for the one that builds. Fields hold function pointers, not the tables of their types, so a
// struct that contains a vector of itself does not re-enter its own initialisation.
template <class T>
const StructInfo& struct_info() {
    static const StructInfo info = [] {
        StructInfo s;
        using Members = described_members<T>;
        add_fields<T, Members>(s, std::make_index_sequence<boost::mp11::mp_size<Members>::value>{});
        finish_struct(s, config_of<T>(), type_name<T>());
        return s;
    }();
    return info;
}

// Names and values are parallel: entry i of each describes the same enumerator. Values are kept as
// signed 64 bits, so an unsigned one above the signed maximum wraps, 18446744073709551615 being
// stored as -1; the cast back to the enum type restores it.
template <class L, std::size_t... I>
void add_enumerators(EnumInfo& s, std::index_sequence<I...>) {
    s.cpp_names = {std::string(boost::mp11::mp_at_c<L, I>::name)...};
    s.values = {static_cast<std::int64_t>(boost::mp11::mp_at_c<L, I>::value)...};
}

template <class E>
const EnumInfo& enum_info() {
    static const EnumInfo info = [] {
        EnumInfo s;
        using L = boost::describe::describe_enumerators<E>;
        add_enumerators<L>(s, std::make_index_sequence<boost::mp11::mp_size<L>::value>{});
        s.repr = int_spec<std::underlying_type_t<E>>();
        finish_enum(s, config_of<E>(), type_name<E>());
        return s;
    }();
    return info;
}

template <class T, std::size_t I>
struct AltOps {
    using P = std::variant_alternative_t<I, typename T::storage_type>;
    static void emplace(void* o) { static_cast<T*>(o)->variant().template emplace<I>(); }
    // The alternative is made active with a fresh value before it is read, so a failed read leaves
    // the sum on alternative I, not on what it held before.
    static bool decode(Decoder& d, void* o) {
        return serde::decode(d, static_cast<T*>(o)->variant().template emplace<I>());
    }
    static void encode(Encoder& e, const void* o) { serde::encode(e, std::get<I>(static_cast<const T*>(o)->variant())); }
    static void debug(std::string& out, const void* o) {
        serde::debug(out, std::get<I>(static_cast<const T*>(o)->variant()));
    }
    static SumInfo::Alt make() {
        SumInfo::Alt a;
        a.unit = std::is_same_v<P, Unit>;
        a.optional_payload = is_spec_v<P, std::optional>;
        a.object_payload = object_like<P>();
        a.emplace = &emplace;
        a.decode = &decode;
        a.encode = &encode;
        a.debug = &debug;
        return a;
    }
};

// Entry i of alts serves variant index i, the number that s.index returns, so the one can be
// looked up directly with the other.
template <class T, std::size_t... I>
void add_sum_alts(SumInfo& s, std::index_sequence<I...>) {
    s.alts = {AltOps<T, I>::make()...};
}

template <class T>
const SumInfo& sum_info() {
    static const SumInfo info = [] {
        SumInfo s;
        s.index = [](const void* o) { return static_cast<const T*>(o)->variant().index(); };
        add_sum_alts<T>(s, std::make_index_sequence<std::variant_size_v<typename T::storage_type>>{});
        finish_sum(s, config_of<T>(), enum_info<typename T::kind_type>(), type_name<T>());
        return s;
    }();
    return info;
}

// Map keys arrive as text whatever K is, so the key "42" becomes the integer 42 for a map keyed by
// int. A string key is moved out, and the caller cannot rely on key afterwards. On false, out is
// untouched.
template <class K>
bool key_from_string(Decoder& d, std::string& key, K& out) {
    if constexpr (std::is_same_v<K, std::string>) {
        out = std::move(key);
        return true;
    } else if constexpr (Integer<K>) {
        std::int64_t si = 0;
        std::uint64_t ui = 0;
        if (!int_from_key(d, key, int_spec<K>(), si, ui)) return false;
        out = std::is_signed_v<K> ? static_cast<K>(si) : static_cast<K>(ui);
        return true;
    } else if constexpr (DescribedEnum<K>) {
        std::int64_t v = 0;
        if (!enum_from_key(d, enum_info<K>(), key, v)) return false;
        out = static_cast<K>(v);
        return true;
    } else {
        static_assert(always_false<K>, "map keys are strings, integers or described enums");
    }
}

template <class K>
std::string key_to_string(const K& k) {
    if constexpr (std::is_same_v<K, std::string>) return k;
    else if constexpr (Integer<K>) return std::to_string(k);
    else if constexpr (DescribedEnum<K>) return enum_to_key(enum_info<K>(), static_cast<std::int64_t>(k));
    else static_assert(always_false<K>, "map keys are strings, integers or described enums");
}

// Asks for as many elements as the tuple has, in order; && stops at the first failure, and
// elements already read keep their new values. Decoding [7] into a pair of ints sets first, finds
// no element at index 1 and fails with length 1 against "a tuple of size 2".
template <class T, std::size_t... I>
bool decode_tuple(Decoder& d, SeqAccess& s, T& out, std::string_view expected, std::index_sequence<I...>) {
    auto one = [&](auto& elem, std::size_t index) {
        bool has = false;
        if (!s.next(has)) return false;
        if (!has) return d.fail(msg_invalid_length(index, expected));
        return serde::decode(s.element(), elem);
    };
    return (one(std::get<I>(out), I) && ...);
}

}  // namespace detail

// The order of the branches matters: an Adapter wins over everything, and a Sum is tested before a
// described struct. On false, out may be partly written, so a caller must not count on it still
// holding its old value.
template <class T>
bool decode(Decoder& d, T& out) {
    using namespace detail;
    if constexpr (HasAdapter<T>) {
        return Adapter<T>::decode(d, out);
    } else if constexpr (std::is_same_v<T, Unit>) {
        return d.read_unit("unit");
    } else if constexpr (std::is_same_v<T, bool>) {
        return d.read_bool(out);
    } else if constexpr (Integer<T>) {
        static constexpr IntSpec spec = int_spec<T>();
        if constexpr (std::is_signed_v<T>) {
            std::int64_t v = 0;
            if (!d.read_i64(spec, v)) return false;
            out = static_cast<T>(v);
        } else {
            std::uint64_t v = 0;
            if (!d.read_u64(spec, v)) return false;
            out = static_cast<T>(v);
        }
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        double v = 0;
        if (!d.read_f64(std::is_same_v<T, float> ? "f32" : "f64", v)) return false;
        out = static_cast<T>(v);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return d.read_string("a string", [&](std::string& s) {
            out = std::move(s);
            return true;
        });
    } else if constexpr (std::is_same_v<T, Json>) {
        return d.read_json(out);
    } else if constexpr (is_spec_v<T, std::optional>) {
        bool present = false;
        // emplace discards any earlier value and gives the inner read a fresh one. When that read
        // fails, the optional stays engaged with what was read so far; only an absent value leads
        // to the reset below.
        if (!d.read_option(present, [&](Decoder& inner) { return serde::decode(inner, out.emplace()); }))
            return false;
        if (!present) out.reset();
        return true;
    } else if constexpr (Sequence<T>) {
        out.clear();
        return d.read_seq("a sequence", [&](SeqAccess& s) {
            for (std::size_t index = 0;; ++index) {
                bool has = false;
                if (!s.next(has)) return false;
                if (!has) return true;
                typename T::value_type elem{};
                if (!decode_element(d, s.element(), elem, index)) {
                    // The index counts input positions, not stored elements, and moves on after a
                    // skip. Salvaging [1, "x", 3] into a vector of ints gives {1, 3} when
                    // element_failed accepts the loss of index 1; when it returns false the whole
                    // sequence fails.
                    if (element_failed(d, index)) continue;
                    return false;
                }
                if constexpr (is_spec_v<T, std::vector>) out.push_back(std::move(elem));
                else out.insert(std::move(elem));
            }
        });
    } else if constexpr (StringMap<T>) {
        out.clear();
        return d.read_map("a map", [&](MapAccess& m) {
            std::string key;
            for (;;) {
                bool has = false;
                if (!m.next_key(has, key)) return false;
                if (!has) return true;
                typename T::key_type k{};
                typename T::mapped_type v{};
                const std::string name = d.salvaging() ? key : std::string();  // the key may move into `k`
                // A bad key short-circuits the value read, so a skipped entry may go on to
                // next_key with its value unread. When not salvaging, entry_failed gets an empty
                // name.
                if (!key_from_string(d, key, k) || !m.value([&](Decoder& vd) { return decode_entry(d, vd, v, name); })) {
                    if (entry_failed(d, name)) continue;
                    return false;
                }
                // A key handed out twice keeps the later value: "a" with 1 and then "a" with 2
                // ends as 2.
                out.insert_or_assign(std::move(k), std::move(v));
            }
        });
    } else if constexpr (TupleLike<T> || is_std_array<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        static const std::string expected = is_std_array<T>::value ? array_expecting(n) : tuple_expecting(n);
        return d.read_seq(expected, [&](SeqAccess& s) {
            return decode_tuple(d, s, out, expected, std::make_index_sequence<n>{});
        });
    } else if constexpr (is_spec_v<T, std::unique_ptr>) {
        // The old object is dropped and a new one made before the read, so the pointer is non-null
        // even when the read fails.
        out = std::make_unique<typename T::element_type>();
        return serde::decode(d, *out);
    } else if constexpr (is_spec_v<T, Secret>) {
        return serde::decode(d, out.expose_mut());
    } else if constexpr (SumType<T>) {
        return decode_sum(d, sum_info<T>(), &out);
    } else if constexpr (DescribedEnum<T>) {
        std::int64_t v = 0;
        if (!decode_enum(d, enum_info<T>(), v)) return false;
        out = static_cast<T>(v);
        return true;
    } else if constexpr (DescribedStruct<T>) {
        return decode_struct(d, struct_info<T>(), &out);
    } else if constexpr (std::is_same_v<T, TimePoint>) {
        return decode_time(d, out);
    } else {
        static_assert(always_false<T>,
                      "not serialisable: describe it (BOOST_DESCRIBE_STRUCT/ENUM), derive from serde::Sum, "
                      "or specialise serde::Adapter");
        return false;
    }
}

// Follows much the same ladder as decode, and the two must stay in step for a value to read back.
// There is no error return: the walk writes straight into e, and each begin has its end in the
// same branch.
template <class T>
void encode(Encoder& e, const T& v) {
    using namespace detail;
    if constexpr (HasAdapter<T>) {
        Adapter<T>::encode(e, v);
    } else if constexpr (std::is_same_v<T, Unit>) {
        e.write_null();
    } else if constexpr (std::is_same_v<T, bool>) {
        e.write_bool(v);
    } else if constexpr (Integer<T>) {
        if constexpr (std::is_signed_v<T>) e.write_i64(v);
        else e.write_u64(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        e.write_f64(static_cast<double>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        e.write_string(v);
    } else if constexpr (std::is_same_v<T, Json>) {
        e.write_json(v);
    } else if constexpr (is_spec_v<T, std::optional>) {
        if (v) serde::encode(e, *v);
        else e.write_null();
    } else if constexpr (Sequence<T> || is_std_array<T>::value) {
        e.begin_array();
        for (const auto& x : v) serde::encode(e, x);
        e.end_array();
    } else if constexpr (StringMap<T>) {
        e.begin_object();
        for (const auto& [k, x] : v) {
            // Keys are written as text even for integer and enum maps, so an int key 7 with the
            // value true is written as "7":true. A std::map comes out in key order, an
            // unordered_map in no fixed order.
            e.key(key_to_string(k));
            serde::encode(e, x);
        }
        e.end_object();
    } else if constexpr (TupleLike<T>) {
        e.begin_array();
        std::apply([&](const auto&... x) { (serde::encode(e, x), ...); }, v);
        e.end_array();
    } else if constexpr (is_spec_v<T, std::unique_ptr>) {
        if (v) serde::encode(e, *v);
        else e.write_null();
    } else if constexpr (is_spec_v<T, Secret>) {
        serde::encode(e, v.expose());
    } else if constexpr (SumType<T>) {
        encode_sum(e, sum_info<T>(), &v);
    } else if constexpr (DescribedEnum<T>) {
        encode_enum(e, enum_info<T>(), static_cast<std::int64_t>(v));
    } else if constexpr (DescribedStruct<T>) {
        encode_struct(e, struct_info<T>(), &v);
    } else if constexpr (std::is_same_v<T, TimePoint>) {
        e.write_string(format_time(v));
    } else {
        static_assert(always_false<T>,
                      "not serialisable: describe it (BOOST_DESCRIBE_STRUCT/ENUM), derive from serde::Sum, "
                      "or specialise serde::Adapter");
    }
}

namespace detail {
void debug_float(std::string& out, double v, bool single);
void debug_string(std::string& out, std::string_view s);
}  // namespace detail

// Appends to out, so the recursion builds nested text in one string. A vector of ints prints as
// [1, 2], a set as {1, 2}, a map from int to bool as {1: true}, a pair as (1, 2) and an optional
// as Some(3) or None.
template <class T>
void debug(std::string& out, const T& v) {
    using namespace detail;
    if constexpr (HasAdapter<T>) {
        // An adapter without a debug function still compiles and shows as two dots.
        if constexpr (requires { Adapter<T>::debug(out, v); }) Adapter<T>::debug(out, v);
        else out += "..";
    } else if constexpr (std::is_same_v<T, Unit>) {
        out += "()";
    } else if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (Integer<T>) {
        out += std::to_string(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        // The last argument tells whether the value began as a float, since widening shows extra
        // digits: 0.1f becomes 0.10000000149011612 as a double.
        debug_float(out, static_cast<double>(v), std::is_same_v<T, float>);
    } else if constexpr (std::is_same_v<T, std::string>) {
        debug_string(out, v);
    } else if constexpr (std::is_same_v<T, Json>) {
        out += json_debug(v);
    } else if constexpr (is_spec_v<T, std::optional>) {
        if (!v) {
            out += "None";
            return;
        }
        out += "Some(";
        serde::debug(out, *v);
        out += ")";
    } else if constexpr (Sequence<T> || is_std_array<T>::value) {
        out += is_spec_v<T, std::vector> || is_std_array<T>::value ? "[" : "{";
        bool first = true;
        for (const auto& x : v) {
            if (!first) out += ", ";
            first = false;
            serde::debug(out, x);
        }
        out += is_spec_v<T, std::vector> || is_std_array<T>::value ? "]" : "}";
    } else if constexpr (StringMap<T>) {
        out += "{";
        bool first = true;
        for (const auto& [k, x] : v) {
            if (!first) out += ", ";
            first = false;
            serde::debug(out, k);
            out += ": ";
            serde::debug(out, x);
        }
        out += "}";
    } else if constexpr (TupleLike<T>) {
        out += "(";
        bool first = true;
        std::apply([&](const auto&... x) { ((out += first ? "" : ", ", first = false, serde::debug(out, x)), ...); },
                   v);
        out += ")";
    } else if constexpr (is_spec_v<T, std::unique_ptr>) {
        if (v) serde::debug(out, *v);
        else out += "null";
    } else if constexpr (is_spec_v<T, Secret>) {
        // The wrapped value is not read at all, so neither its text nor its length can show;
        // encode, by contrast, writes the real value.
        out += "<redacted>";
    } else if constexpr (SumType<T>) {
        debug_sum(out, sum_info<T>(), &v);
    } else if constexpr (DescribedEnum<T>) {
        debug_enum(out, enum_info<T>(), static_cast<std::int64_t>(v));
    } else if constexpr (DescribedStruct<T>) {
        debug_struct(out, struct_info<T>(), &v);
    } else if constexpr (std::is_same_v<T, TimePoint>) {
        out += format_time(v);
    } else {
        static_assert(always_false<T>, "not serialisable");
    }
}

}  // namespace tarnel::serde

namespace tarnel::serde::detail {
using StringToString = std::map<std::string, std::string>;
using UShortPair = std::pair<unsigned short, unsigned short>;
}  // namespace tarnel::serde::detail

// The codecs of the standard types that records hold most, compiled once in
// StdCodecs.cpp instead of again in every unit that reads or writes a record.
#define TARNEL_SERDE_STD_CODECS(EACH)                                 \
    EACH(bool)                                                        \
    EACH(int)                                                         \
    EACH(unsigned int)                                                \
    EACH(long)                                                        \
    EACH(unsigned long)                                               \
    EACH(std::string)                                                 \
    EACH(tarnel::serde::TimePoint)                                    \
    EACH(std::optional<bool>)                                         \
    EACH(std::optional<int>)                                          \
    EACH(std::optional<unsigned int>)                                 \
    EACH(std::optional<long>)                                         \
    EACH(std::optional<std::string>)                                  \
    EACH(std::optional<tarnel::serde::TimePoint>)                     \
    EACH(std::vector<int>)                                            \
    EACH(std::vector<std::string>)                                    \
    EACH(std::optional<std::vector<int>>)                             \
    EACH(std::optional<std::vector<std::string>>)                     \
    EACH(tarnel::serde::detail::StringToString)                       \
    EACH(tarnel::serde::detail::UShortPair)

// With the thunks that read and write a record's field of such a type.
#define TARNEL_SERDE_STD_MEMBER_OPS(T) TARNEL_EXTERN_TEMPLATE(struct tarnel::serde::detail::MemberOpsOf<T>)

// The list is expanded twice, for the codecs and for the MemberOpsOf thunks, after the templates
// are defined. Each entry must be a single macro argument, so a type with a comma in its template
// arguments needs an alias like StringToString. A supported type that is not listed still works
// and is instantiated in each unit that uses it.
TARNEL_SERDE_STD_CODECS(TARNEL_SERDE_EXTERN)
TARNEL_SERDE_STD_CODECS(TARNEL_SERDE_STD_MEMBER_OPS)
