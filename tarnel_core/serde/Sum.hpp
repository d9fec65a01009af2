#pragma once
// Sum types ("enums with data"): a described enum names the variants, and each
// enumerator has the payload type at the same position (Unit for none).
//
//   enum class LaunchStateKind { Inactive, Preparing, Running };
//   BOOST_DESCRIBE_ENUM(LaunchStateKind, Inactive, Preparing, Running)
//   struct LaunchState : serde::Sum<LaunchStateKind, serde::Unit, std::string, RunningInfo> {
//       using Sum::Sum;
//   };
//   TARNEL_SERDE_CONFIG(LaunchState, c) { c.adjacent("state", "value"); }
//
//   LaunchState s{serde::kind<LaunchStateKind::Running>, RunningInfo{...}};
//   if (s.kind() == LaunchStateKind::Running) use(s.get<LaunchStateKind::Running>());
//
// Variant names on the wire are the kind enum's (its own config renames them).

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnel::serde {

// The payload of a variant without data.
struct Unit {
    bool operator==(const Unit&) const = default;
};

struct SumBase {};

template <auto K>
struct KindTag {
    explicit KindTag() = default;
};
template <auto K>
inline constexpr KindTag<K> kind{};

template <class Kind, class... Alts>
class Sum : public SumBase {
    static_assert(std::is_enum_v<Kind> && boost::describe::has_describe_enumerators<Kind>::value,
                  "the kind of a Sum is an enum described with BOOST_DESCRIBE_ENUM");
    using enumerators = boost::describe::describe_enumerators<Kind>;
    static_assert(boost::mp11::mp_size<enumerators>::value == sizeof...(Alts),
                  "a Sum needs one payload type per enumerator of its kind");

public:
    using kind_type = Kind;
    using storage_type = std::variant<Alts...>;
    static constexpr std::size_t size = sizeof...(Alts);

    static constexpr std::size_t index_of(Kind k) {
        std::size_t i = 0, found = size;
        boost::mp11::mp_for_each<enumerators>([&](auto d) {
            if (d.value == k && found == size) found = i;
            ++i;
        });
        return found;
    }

    Sum() = default;
    template <auto K, class... A>
        requires std::is_same_v<decltype(K), Kind>
    Sum(KindTag<K>, A&&... args)  // NOLINT: tag constructor
        : v_(std::in_place_index<index_of(K)>, std::forward<A>(args)...) {}

    Kind kind() const { return kinds()[v_.index()]; }
    template <Kind K>
    bool is() const {
        return v_.index() == index_of(K);
    }
    template <Kind K>
    auto& get() {
        return std::get<index_of(K)>(v_);
    }
    template <Kind K>
    const auto& get() const {
        return std::get<index_of(K)>(v_);
    }
    template <Kind K>
    auto* get_if() {
        return std::get_if<index_of(K)>(&v_);
    }
    template <Kind K>
    const auto* get_if() const {
        return std::get_if<index_of(K)>(&v_);
    }
    template <Kind K, class... A>
    auto& emplace(A&&... args) {
        return v_.template emplace<index_of(K)>(std::forward<A>(args)...);
    }

    storage_type& variant() { return v_; }
    const storage_type& variant() const { return v_; }

    friend bool operator==(const Sum& a, const Sum& b) { return a.v_ == b.v_; }

private:
    static constexpr std::array<Kind, size> kinds() {
        std::array<Kind, size> out{};
        std::size_t i = 0;
        boost::mp11::mp_for_each<enumerators>([&](auto d) { out[i++] = d.value; });
        return out;
    }

    storage_type v_;
};

}  // namespace tarnel::serde
