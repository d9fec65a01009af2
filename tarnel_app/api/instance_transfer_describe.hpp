#pragma once
// What the type descriptions of the import, export and share procedures need
// beyond the serde declarations: the types with a text form of their own, the
// fields the bindings may leave out and the record variants.

#include "tarnel_app/api/instance_transfer.hpp"
#include "tarnel_app/api/router/Describe.hpp"

namespace tarnel::rpc {

// Ids: a one-element tuple in the model, a bare number on the wire.
template <>
struct Describer<api::FETaskId> {
    static TypeDesc describe(TypeRegistry& types) {
        return detail::named<api::FETaskId>(types, "FETaskId", [](NamedType& t) {
            t.shape = NamedType::Shape::Tuple;
            t.elements = {TypeDesc::primitive("i32")};
        });
    }
};
template <>
struct Describer<api::instance::FEInstanceId> {
    static TypeDesc describe(TypeRegistry& types) {
        return detail::named<api::instance::FEInstanceId>(types, "FEInstanceId", [](NamedType& t) {
            t.shape = NamedType::Shape::Tuple;
            t.elements = {TypeDesc::primitive("i32")};
        });
    }
};

template <>
struct Describer<domain::Translation::Arg> {
    static TypeDesc describe(TypeRegistry& types) {
        return detail::named<domain::Translation::Arg>(types, "TranslationArg", [](NamedType& t) {
            t.shape = NamedType::Shape::Union;
            t.representation = "untagged";
            t.variants = {{"Text", VariantDesc::Form::Payload, TypeDesc::primitive("string"), {}},
                          {"Number", VariantDesc::Form::Payload, TypeDesc::primitive("u32"), {}}};
        });
    }
};

// {"translation": key, "args": {name: text or number}}, "args" only with arguments.
template <>
struct Describer<domain::Translation> {
    static TypeDesc describe(TypeRegistry& types) {
        return detail::named<domain::Translation>(types, "Translation", [&](NamedType& t) {
            auto arg = rpc::describe<domain::Translation::Arg>(types);
            t.fields = {{"translation", TypeDesc::primitive("string"), false},
                        {"args", TypeDesc::map(TypeDesc::primitive("string"), std::move(arg)), true}};
        });
    }
};
// Absent, null and a number are three different changes.
template <>
struct Describer<api::instance::DownloadLimitChange> {
    static TypeDesc describe(TypeRegistry&) {
        return TypeDesc::nullable(TypeDesc::nullable(TypeDesc::primitive("i32")));
    }
};

template <>
struct OptionalFields<api::instance::FEWaitForShareInstanceArgs> {
    static constexpr std::array<std::string_view, 1> names{"instanceId"};
};
template <>
struct OptionalFields<api::instance::FEUpdateShareArgs> {
    static constexpr std::array<std::string_view, 1> names{"title"};
};
template <>
struct OptionalFields<api::instance::FEReportShareArgs> {
    static constexpr std::array<std::string_view, 1> names{"reason"};
};

template <>
inline constexpr bool record_variant<api::instance::ExploreFile> = true;

}  // namespace tarnel::rpc
