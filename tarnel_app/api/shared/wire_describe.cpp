#include "tarnel_app/api/shared/wire_describe.hpp"

namespace tarnel::rpc {

TypeDesc Describer<domain::Translation>::describe(TypeRegistry& types) {
    return detail::named<domain::Translation>(types, "Translation", [](NamedType& t) {
        t.shape = NamedType::Shape::Union;
        t.representation = "adjacent";
        t.tag = "translation";
        t.content = "args";
        for (std::size_t i = 0; i < domain::kTranslationKeyCount; ++i) {
            const auto key = static_cast<domain::TranslationKey>(i);
            VariantDesc v;
            v.name = std::string(domain::key_name(key));
            const auto arg_type = TypeDesc::primitive(domain::counts_args(key) ? "u32" : "string");
            for (std::string_view arg : domain::arg_names(key))
                v.fields.push_back(FieldDesc{std::string(arg), arg_type, false, false});
            v.form = v.fields.empty() ? VariantDesc::Form::Unit : VariantDesc::Form::Record;
            t.variants.push_back(std::move(v));
        }
    });
}

}  // namespace tarnel::rpc
