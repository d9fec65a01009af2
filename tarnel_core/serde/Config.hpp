#pragma once
// Declaring a wire type: the only header a type's own header needs.
//
//   struct FESettings {
//       std::string theme;
//       std::optional<std::uint32_t> max_memory;
//       std::optional<std::string> note;
//   };
//   BOOST_DESCRIBE_STRUCT(FESettings, (), (theme, max_memory, note))
//   TARNEL_SERDE_CONFIG(FESettings, c) {
//       c.rename_all(serde::Case::Camel);                     // maxMemory
//       c.field(&FESettings::theme).rename("colorTheme");
//       c.field(&FESettings::note).skip_if_none();
//   }
//
// The config function is optional; without it fields keep their C++ names,
// unknown fields are skipped and every non-optional field is required.
//
// TARNEL_DESCRIBE_STRUCT and TARNEL_DESCRIBE_ENUM describe a type as their
// Boost.Describe namesakes do and also note where it is declared (file, line and
// column of the macro), which the type descriptions of the procedures carry.

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <boost/describe/enumerators.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarnel::serde {

// serde's rename rules. Field names are taken as snake_case and enumerators as
// PascalCase, as in Rust.
enum class Case { AsIs, Lower, Upper, Pascal, Camel, Snake, ScreamingSnake, Kebab, ScreamingKebab };

// How a Sum is written.
enum class Tagging {
    External,  // "Unit" / {"Variant": payload}
    Adjacent,  // {"type": "Variant", "value": payload}; unit variants omit the content
    Internal,  // {"type": "Variant", ...fields of the payload}
    Untagged,  // the payload alone; decoding tries each variant in order
};

std::string apply_case_to_field(Case c, std::string_view name);
std::string apply_case_to_variant(Case c, std::string_view name);

struct MemberConfig {
    std::optional<std::string> rename;
    bool skip_if_none = false;   // optional member: left out when empty instead of null
    bool skip_if_empty = false;  // container or string member: left out when empty
    bool use_default = false;    // missing on input: keeps its default member initializer
    bool sensitive = false;      // "<redacted>" in the debug form
    bool skip = false;           // neither read nor written
};

struct TypeConfig {
    std::optional<std::string> name;  // for messages; defaults to the C++ type name
    Case rename_all = Case::AsIs;
    bool deny_unknown_fields = false;
    bool default_all = false;
    bool transparent = false;
    bool as_integer = false;
    Tagging tagging = Tagging::External;
    std::string tag = "type";
    std::string content = "value";
    std::vector<MemberConfig> members;  // by declaration order (fields or enumerators)
    std::vector<std::string> docs;      // documentation lines of the type's description
};

// Per-member options, chained: c.field(&T::x).rename("y").skip_if_none().
class MemberOptions {
public:
    explicit MemberOptions(MemberConfig& m) : m_(&m) {}
    MemberOptions& rename(std::string wire_name) {
        m_->rename = std::move(wire_name);
        return *this;
    }
    MemberOptions& skip_if_none() {
        m_->skip_if_none = true;
        return *this;
    }
    MemberOptions& skip_if_empty() {
        m_->skip_if_empty = true;
        return *this;
    }
    MemberOptions& use_default() {
        m_->use_default = true;
        return *this;
    }
    MemberOptions& sensitive() {
        m_->sensitive = true;
        return *this;
    }
    MemberOptions& skip() {
        m_->skip = true;
        return *this;
    }

private:
    MemberConfig* m_;
};

[[noreturn]] void config_misuse(std::string_view what);

template <class T>
class Config {
public:
    Config() {
        if constexpr (boost::describe::has_describe_enumerators<T>::value) {
            cfg.members.resize(boost::mp11::mp_size<boost::describe::describe_enumerators<T>>::value);
        } else if constexpr (boost::describe::has_describe_members<T>::value) {
            cfg.members.resize(boost::mp11::mp_size<members>::value);
        }
    }

    // Name used in messages ("struct X", "enum X").
    Config& name(std::string n) {
        cfg.name = std::move(n);
        return *this;
    }
    // Struct fields, or enumerators of an enum.
    Config& rename_all(Case c) {
        cfg.rename_all = c;
        return *this;
    }
    // A key the struct does not declare fails ("unknown field `x`, expected ...").
    Config& deny_unknown_fields() {
        cfg.deny_unknown_fields = true;
        return *this;
    }
    // Every missing field keeps its default member initializer.
    Config& default_all() {
        cfg.default_all = true;
        return *this;
    }
    // A struct of one field is written as that field alone (newtypes like InstanceId).
    Config& transparent() {
        cfg.transparent = true;
        return *this;
    }
    // An enum is written as its underlying integer.
    Config& as_integer() {
        cfg.as_integer = true;
        return *this;
    }
    // Sum types.
    Config& external() {
        cfg.tagging = Tagging::External;
        return *this;
    }
    Config& adjacent(std::string tag, std::string content) {
        cfg.tagging = Tagging::Adjacent;
        cfg.tag = std::move(tag);
        cfg.content = std::move(content);
        return *this;
    }
    Config& internal(std::string tag) {
        cfg.tagging = Tagging::Internal;
        cfg.tag = std::move(tag);
        return *this;
    }
    Config& untagged() {
        cfg.tagging = Tagging::Untagged;
        return *this;
    }

    // One documentation line of the type, carried by its description and
    // ignored by reading and writing.
    Config& doc(std::string line) {
        cfg.docs.push_back(std::move(line));
        return *this;
    }

    // Options of one struct field, named by its member pointer.
    template <class M, class C>
    MemberOptions field(M C::*member) {
        std::size_t index = 0, found = SIZE_MAX;
        boost::mp11::mp_for_each<members>([&](auto d) {
            if constexpr (std::is_same_v<std::remove_cv_t<decltype(d.pointer)>, M C::*>) {
                if (d.pointer == member) found = index;
            }
            ++index;
        });
        if (found == SIZE_MAX) config_misuse("field() names a member that is not described");
        return MemberOptions(cfg.members[found]);
    }

    // Options of one enumerator (rename).
    template <class E = T>
        requires std::is_enum_v<E>
    MemberOptions variant(E value) {
        std::size_t index = 0, found = SIZE_MAX;
        boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>([&](auto d) {
            if (d.value == value && found == SIZE_MAX) found = index;
            ++index;
        });
        if (found == SIZE_MAX) config_misuse("variant() names an enumerator that is not described");
        return MemberOptions(cfg.members[found]);
    }

    TypeConfig cfg;

private:
    template <class U, bool = boost::describe::has_describe_members<U>::value>
    struct Members {
        using type = boost::mp11::mp_list<>;
    };
    template <class U>
    struct Members<U, true> {
        using type =
            boost::describe::describe_members<U, boost::describe::mod_public | boost::describe::mod_inherited>;
    };
    using members = typename Members<T>::type;
};

}  // namespace tarnel::serde

// Declares the serde options of `Type`; the body configures `cfg_name`.
// Place it in the namespace of `Type`, after its BOOST_DESCRIBE_* line.
#define TARNEL_SERDE_CONFIG(Type, cfg_name) \
    [[maybe_unused]] inline void serde_configure(::tarnel::serde::Config<Type>& cfg_name)

// Notes where `Type` is declared: the place of this line.
#define TARNEL_SERDE_SITE(Type)                                                              \
    [[maybe_unused]] inline constexpr std::source_location serde_site(Type*) {               \
        return std::source_location::current();                                              \
    }
#define TARNEL_DESCRIBE_STRUCT(C, Bases, Members) \
    BOOST_DESCRIBE_STRUCT(C, Bases, Members)      \
    TARNEL_SERDE_SITE(C)
#define TARNEL_DESCRIBE_ENUM(E, ...)     \
    BOOST_DESCRIBE_ENUM(E, __VA_ARGS__) \
    TARNEL_SERDE_SITE(E)
