#pragma once
// Descriptions of the wire types that several procedure modules share and whose
// form is not read off a serde declaration alone: the task id, the translation of
// a title, the patch wrapper Set, a secret text, a window size and the optional
// parts of an error. Included by the files that register procedures.

#include "tarnel_app/api/rpc/Describe.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/Set.hpp"
#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_core/serde/Secret.hpp"

namespace tarnel::rpc {

template <>
inline constexpr bool id_tuple<api::FETaskId> = true;

template <>
struct OptionalFields<CauseSegment> {
    static constexpr std::array<std::string_view, 2> names{"code", "data"};
};

// Written as the text it guards.
template <class T>
struct Describer<serde::Secret<T>> {
    static TypeDesc describe(TypeRegistry& types) { return rpc::describe<T>(types); }
};

// [width, height].
template <>
struct Describer<domain::Resolution> {
    static TypeDesc describe(TypeRegistry&) {
        return TypeDesc::tuple({TypeDesc::primitive("u16"), TypeDesc::primitive("u16")});
    }
};

// {"translation": key, "args": {name: value}}: one variant per key, in the keys'
// order; a key with arguments carries them as a record of texts or counts.
template <>
struct Describer<domain::Translation> {
    static TypeDesc describe(TypeRegistry& types);  // in wire_describe.cpp
};

// One named generic type for every patch field: {"Set": value}.
template <class T>
struct Describer<domain::Set<T>> {
    static TypeDesc describe(TypeRegistry& types) {
        auto arg = rpc::describe<T>(types);
        auto set = detail::named<domain::SetCase>(types, type_identity("tarnel::domain::Set<T>"), "Set", [](NamedType& t) {
            t.generics = {"T"};
            t.shape = NamedType::Shape::Union;
            t.representation = "external";
            t.variants = {{"Set", VariantDesc::Form::Payload, TypeDesc::generic("T"), {}}};
        });
        set.items = {std::move(arg)};
        return set;
    }
};

}  // namespace tarnel::rpc
