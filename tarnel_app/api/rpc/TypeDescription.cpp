#include "tarnel_app/api/rpc/TypeDescription.hpp"

namespace tarnel::rpc {

bool TypeRegistry::reserve(std::uint64_t id) { return entries_.try_emplace(id).second; }

void TypeRegistry::complete(std::uint64_t id, NamedType type) {
    Entry& e = entries_[id];
    e.finished = true;
    e.type = std::move(type);
}

const NamedType* TypeRegistry::find(std::string_view name) const {
    for (const auto& [id, e] : entries_)
        if (e.finished && e.type.name == name) return &e.type;
    return nullptr;
}

const NamedType* TypeRegistry::find(std::uint64_t id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && it->second.finished ? &it->second.type : nullptr;
}

std::vector<std::string> TypeRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [id, e] : entries_)
        if (e.finished) out.push_back(e.type.name);
    return out;
}

std::vector<const NamedType*> TypeRegistry::types() const {
    std::vector<const NamedType*> out;
    for (const auto& [id, e] : entries_)
        if (e.finished) out.push_back(&e.type);
    return out;
}

std::size_t TypeRegistry::placeholders() const {
    std::size_t n = 0;
    for (const auto& [id, e] : entries_) n += e.finished ? 0 : 1;
    return n;
}

namespace {

std::string joined(const std::vector<TypeDesc>& items) {
    std::string out;
    for (const auto& t : items) out += (out.empty() ? "" : ", ") + to_string(t);
    return out;
}

std::string fields_text(const std::vector<FieldDesc>& fields) {
    std::string out = "{";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += i ? ", " : " ";
        out += (fields[i].flatten ? "..." : "") + fields[i].name + (fields[i].optional ? "?: " : ": ") +
               to_string(fields[i].type);
    }
    return out + (fields.empty() ? "}" : " }");
}

}  // namespace

std::string to_string(const TypeDesc& type) {
    using K = TypeDesc::Kind;
    switch (type.kind) {
        case K::Null: return "null";
        case K::Primitive:
        case K::Generic: return type.name;
        case K::Reference: return type.items.empty() ? type.name : type.name + "<" + joined(type.items) + ">";
        case K::Nullable: return "nullable<" + joined(type.items) + ">";
        case K::List: return "list<" + joined(type.items) + ">";
        case K::Map: return "map<" + joined(type.items) + ">";
        case K::Tuple: return "tuple<" + joined(type.items) + ">";
    }
    return "?";
}

std::string to_string(const NamedType& type) {
    std::string name = type.name;
    for (std::size_t i = 0; i < type.generics.size(); ++i) name += (i ? ", " : "<") + type.generics[i];
    if (!type.generics.empty()) name += ">";
    switch (type.shape) {
        case NamedType::Shape::Record: return "record " + name + " " + fields_text(type.fields);
        case NamedType::Shape::Tuple: return "tuple " + name + " (" + joined(type.elements) + ")";
        case NamedType::Shape::Union: break;
    }
    std::string out = "union " + name + " " + type.representation;
    if (type.representation == "adjacent") out += "(" + type.tag + ", " + type.content + ")";
    if (type.representation == "internal") out += "(" + type.tag + ")";
    out += " {";
    for (std::size_t i = 0; i < type.variants.size(); ++i) {
        const VariantDesc& v = type.variants[i];
        out += (i ? ", " : " ") + v.name;
        if (v.form == VariantDesc::Form::Payload) out += "(" + to_string(v.payload) + ")";
        if (v.form == VariantDesc::Form::Record) out += " " + fields_text(v.fields);
    }
    return out + (type.variants.empty() ? "}" : " }");
}

}  // namespace tarnel::rpc
