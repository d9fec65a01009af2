#pragma once
// Type descriptions of procedure arguments and results, from which the UI's
// typed bindings are generated: primitives, null, lists, nullables, tuples, maps
// and references to named records, unions and tuples kept once in a registry.
// Names, field names and order, optional marks and nullability are the contract;
// a named type also carries where it is declared and its documentation lines,
// and a generic one its parameters, which its references fill in.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarnel::rpc {

struct TypeDesc {
    enum class Kind { Null, Primitive, Nullable, List, Map, Tuple, Reference, Generic };
    Kind kind = Kind::Null;
    std::string name;             // primitive ("string", "bool", "i32", "f64", "json": any value, ...),
                                  // referenced type or parameter
    std::uint64_t id = 0;         // identity of the referenced type
    std::vector<TypeDesc> items;  // nullable and list: one; map: key and value; tuple: the elements;
                                  // reference: the arguments of a generic type

    static TypeDesc null() { return {}; }
    static TypeDesc primitive(std::string name) { return {Kind::Primitive, std::move(name), 0, {}}; }
    static TypeDesc nullable(TypeDesc inner) { return {Kind::Nullable, {}, 0, {std::move(inner)}}; }
    static TypeDesc list(TypeDesc element) { return {Kind::List, {}, 0, {std::move(element)}}; }
    static TypeDesc map(TypeDesc key, TypeDesc value) { return {Kind::Map, {}, 0, {std::move(key), std::move(value)}}; }
    static TypeDesc tuple(std::vector<TypeDesc> elements) { return {Kind::Tuple, {}, 0, std::move(elements)}; }
    static TypeDesc reference(std::string name, std::uint64_t id, std::vector<TypeDesc> args = {}) {
        return {Kind::Reference, std::move(name), id, std::move(args)};
    }
    // A parameter of the generic type being described ("T").
    static TypeDesc generic(std::string name) { return {Kind::Generic, std::move(name), 0, {}}; }
};

struct FieldDesc {
    std::string name;  // on the wire
    TypeDesc type;
    bool optional = false;  // the bindings may leave the field out
    bool flatten = false;   // its members (a record's or a map's) stand in the enclosing object
};

struct VariantDesc {
    enum class Form { Unit, Payload, Record };
    std::string name;  // on the wire
    Form form = Form::Unit;
    TypeDesc payload;               // Payload
    std::vector<FieldDesc> fields;  // Record
};

struct NamedType {
    enum class Shape { Record, Union, Tuple };
    std::string name;
    std::string site;                   // "tarnel_app/api/server/server.hpp:40:1", empty when not noted
    std::vector<std::string> comments;  // documentation lines
    std::vector<std::string> generics;  // parameters of a generic type ("T")
    Shape shape = Shape::Record;
    std::vector<FieldDesc> fields;      // Record
    std::vector<VariantDesc> variants;  // Union
    std::string representation;         // Union: "external", "adjacent", "internal" or "untagged"
    std::string tag, content;           // Union: keys of the adjacent and internal forms
    std::vector<TypeDesc> elements;     // Tuple
};

// Every named type met while describing, by identity; a type is entered as a
// placeholder before its members are described, so a type containing itself
// refers to its own name.
class TypeRegistry {
public:
    // Enters a placeholder; false when the identity is already known.
    bool reserve(std::uint64_t id);
    void complete(std::uint64_t id, NamedType type);

    // The finished entry named `name`, or null.
    const NamedType* find(std::string_view name) const;
    // The finished entry of identity `id` (a reference's), or null.
    const NamedType* find(std::uint64_t id) const;
    // The names of the finished entries, by identity.
    std::vector<std::string> names() const;
    // The finished entries, by identity.
    std::vector<const NamedType*> types() const;
    // Entries still waiting for their description.
    std::size_t placeholders() const;

private:
    struct Entry {
        bool finished = false;
        NamedType type;
    };
    std::map<std::uint64_t, Entry> entries_;
};

// The argument and result of one procedure.
struct ProcedureDescription {
    TypeDesc argument;
    TypeDesc result;
};

// "list<nullable<string>>", "tuple<ImportEntity, string>", "null", "FETaskId", "Set<bool>".
std::string to_string(const TypeDesc& type);
// "record X { a: i32, b?: nullable<string>, ...c: Y }" (c flattened), "union Y external { A, B(i32), C { d: bool } }",
// "tuple Z (i32)", "union Set<T> external { Set(T) }"; the site and comments are not part of it.
std::string to_string(const NamedType& type);

}  // namespace tarnel::rpc
