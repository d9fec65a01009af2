// Every procedure's result written through the serde layer, held against the
// type description the router exports for it. Sample documents are made from
// the description (between them they reach each member, element and variant:
// a record with its nullable members null and its optional ones left out, then
// once more for each further sample of each member; a list empty and with
// every sample of its element; a union once per sample of each variant), read
// as the result type (serde::from_written_json: a type that is never input
// reads its written form too) and written again (Procedure::rewrite_result). What is
// written must have the described form: a key the description promises is
// present, a key written is described. A writer and a description that drift
// apart (a member left out that bindings expect as null, a union written in
// another form) fail here, and so does a description of a form the type does
// not read.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tarnel_app/api/root/root.hpp"
#include "tarnel_app/api/rpc/TypeDescription.hpp"
#include "tarnel_core/Json.hpp"

namespace tarnel::api {
namespace {

using rpc::FieldDesc;
using rpc::NamedType;
using rpc::TypeDesc;
using rpc::VariantDesc;

using Bindings = std::map<std::string, TypeDesc>;

// Walks a written document and its type description side by side and collects each difference as a
// line of text. It goes on after a fault, so one run shows as many differences as it can reach.
class Checker {
public:
    explicit Checker(const rpc::TypeRegistry& types) : types_(types) {}

    // In the order found, and with repeats if several documents have the same fault.
    const std::vector<std::string>& faults() const { return faults_; }

    // `b` gives the meaning of the type parameters in scope, and `at` is the path shown in a
    // fault: the member count of a record Item in a list at `k` is `k[]<Item>.count`. A value of
    // the wrong shape ends its branch, since nothing below it could be compared.
    void check(const Json& v, const TypeDesc& d, const Bindings& b, const std::string& at) {
        switch (d.kind) {
            case TypeDesc::Kind::Null:
                if (!v.is_null()) fault(at, "not null: " + v.dump());
                return;
            case TypeDesc::Kind::Primitive: return primitive(v, d.name, at);
            case TypeDesc::Kind::Nullable:
                // Null is enough for a nullable; any other value must fit the wrapped type.
                if (!v.is_null()) check(v, d.items.at(0), b, at);
                return;
            case TypeDesc::Kind::List:
                if (!v.is_array()) return fault(at, "not a list: " + v.dump());
                // The path gets `[]` without an index, so the same fault in several elements gives
                // the same text and is shown once at the end.
                for (const auto& item : v) check(item, d.items.at(0), b, at + "[]");
                return;
            case TypeDesc::Kind::Map:
                if (!v.is_object()) return fault(at, "not a map: " + v.dump());
                // items holds the key type and the value type; only the values are compared, as
                // every JSON key is a text.
                for (const auto& [key, value] : v.items()) check(value, d.items.at(1), b, at + "{}");
                return;
            case TypeDesc::Kind::Tuple:
                // The length is compared first, because the loop below indexes the described items
                // by the value's positions.
                if (!v.is_array() || v.size() != d.items.size()) return fault(at, "not a tuple: " + v.dump());
                for (std::size_t i = 0; i < v.size(); ++i) check(v[i], d.items[i], b, at + "[" + std::to_string(i) + "]");
                return;
            case TypeDesc::Kind::Generic: {
                // A parameter stands for the type it was bound to when reference() entered the
                // type that declares it.
                auto it = b.find(d.name);
                if (it == b.end()) return fault(at, "unbound parameter " + d.name);
                return check(v, it->second, b, at);
            }
            case TypeDesc::Kind::Reference: return reference(v, d, b, at);
        }
    }

private:
    void fault(const std::string& at, const std::string& what) { faults_.push_back(at + ": " + what); }

    // Compares the JSON kind, not the width: 5000000000 passes as u32, -1 does not. A float may be
    // written as a whole number, and `json` takes any value. An unknown name is a fault of its
    // own, so that a new primitive can't slip through unchecked.
    void primitive(const Json& v, const std::string& name, const std::string& at) {
        bool fits = false;
        if (name == "string") fits = v.is_string();
        else if (name == "bool") fits = v.is_boolean();
        else if (name == "json") fits = true;
        else if (name == "f32" || name == "f64") fits = v.is_number();
        else if (name.starts_with("u")) fits = v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
        else if (name.starts_with("i")) fits = v.is_number_integer();
        else return fault(at, "unknown primitive " + name);
        if (!fits) fault(at, "not a " + name + ": " + v.dump());
    }

    // Looks the named type up by its id, not by its name, because two types may share a name. The
    // arguments of the reference are bound to the type's parameters before its body is compared.
    void reference(const Json& v, const TypeDesc& d, const Bindings& outer, const std::string& at) {
        const NamedType* t = types_.find(d.id);
        if (!t) return fault(at, "no named type " + d.name);
        Bindings b;
        // Stops at the shorter of the two lists; a parameter without an argument stays unbound and
        // is reported where it is used.
        for (std::size_t i = 0; i < t->generics.size() && i < d.items.size(); ++i)
            b[t->generics[i]] = bound(d.items[i], outer);
        const std::string here = at + "<" + t->name + ">";
        switch (t->shape) {
            case NamedType::Shape::Record: return record(v, t->fields, b, here);
            case NamedType::Shape::Tuple:
                // A named tuple of one element is written as that element.
                if (t->elements.size() == 1) return check(v, t->elements[0], b, here);
                if (!v.is_array() || v.size() != t->elements.size()) return fault(here, "not a tuple: " + v.dump());
                for (std::size_t i = 0; i < v.size(); ++i) check(v[i], t->elements[i], b, here + "[" + std::to_string(i) + "]");
                return;
            case NamedType::Shape::Union: return union_of(v, *t, b, here);
        }
    }

    // Replaces a parameter by the type bound to it in the outer scope. Any other description, or a
    // parameter without a binding, comes back as it is.
    TypeDesc bound(const TypeDesc& d, const Bindings& b) {
        if (d.kind == TypeDesc::Kind::Generic)
            if (auto it = b.find(d.name); it != b.end()) return it->second;
        return d;
    }

    // The keys a record may hold, its flattened members' included; a
    // flattened map takes any other key.
    void collect(const std::vector<FieldDesc>& fields, const Bindings& b, std::map<std::string, const FieldDesc*>& keys,
                 std::vector<std::pair<const FieldDesc*, Bindings>>& maps) {
        // The pointers put into keys and maps refer to the field descriptions themselves, which
        // must therefore outlive both.
        for (const auto& f : fields) {
            if (!f.flatten) {
                keys[f.name] = &f;
                continue;
            }
            // The flattened member may be a type parameter, so it is resolved before its kind is
            // looked at.
            const TypeDesc type = bound(f.type, b);
            if (type.kind == TypeDesc::Kind::Map) {
                maps.emplace_back(&f, b);
            } else if (const NamedType* inner = type.kind == TypeDesc::Kind::Reference ? types_.find(type.id) : nullptr;
                       inner && inner->shape == NamedType::Shape::Record) {
                Bindings ib;
                for (std::size_t i = 0; i < inner->generics.size() && i < type.items.size(); ++i)
                    ib[inner->generics[i]] = bound(type.items[i], b);
                // The inner record's fields land in the same two collections, so flattening can
                // nest to any depth.
                collect(inner->fields, ib, keys, maps);
            }
        }
    }

    // Compares both ways: each described key that isn't optional must be written, and each written
    // key must be described. `ignore` names keys that belong to something around the record, such
    // as the tag of an internal union.
    void record(const Json& v, const std::vector<FieldDesc>& fields, const Bindings& b, const std::string& at,
                const std::set<std::string>& ignore = {}) {
        if (!v.is_object()) return fault(at, "not a record: " + v.dump());
        std::map<std::string, const FieldDesc*> keys;
        std::vector<std::pair<const FieldDesc*, Bindings>> maps;
        collect(fields, b, keys, maps);
        for (const auto& [name, f] : keys)
            if (!f->optional && !v.contains(name)) fault(at, "key `" + name + "` is described but not written");
        for (const auto& [key, value] : v.items()) {
            if (ignore.contains(key)) continue;
            if (auto it = keys.find(key); it != keys.end()) {
                // A key with a field of its own is held against that field even if a flattened map
                // is there too.
                check(value, it->second->type, b, at + "." + key);
            } else if (!maps.empty()) {
                // Any other key counts as an entry of the flattened map; if there are several
                // maps, the first one decides the value's type.
                const TypeDesc map = bound(maps.front().first->type, maps.front().second);
                check(value, map.items.at(1), maps.front().second, at + "." + key);
            } else {
                fault(at, "key `" + key + "` is written but not described");
            }
        }
    }

    // A variant's payload or record under `at`.
    void content(const Json& v, const VariantDesc& variant, const Bindings& b, const std::string& at) {
        if (variant.form == VariantDesc::Form::Record) return record(v, variant.fields, b, at);
        check(v, variant.payload, b, at);
    }

    // Each representation has its own written form, and whatever is not external, untagged or
    // adjacent is read as internal.
    void union_of(const Json& v, const NamedType& t, const Bindings& b, const std::string& at) {
        const auto variant_named = [&](const std::string& name) -> const VariantDesc* {
            for (const auto& var : t.variants)
                if (var.name == name) return &var;
            return nullptr;
        };
        if (t.representation == "external") {
            // A bare text can only be a unit variant: for the external union FESubtaskProgress,
            // "opaque" is right, while "item" is a fault because that variant has data.
            if (v.is_string()) {
                const VariantDesc* var = variant_named(v.get<std::string>());
                if (!var || var->form != VariantDesc::Form::Unit) fault(at, "not a unit variant: " + v.dump());
                return;
            }
            // A variant with data is an object with exactly one key, the variant's name.
            if (!v.is_object() || v.size() != 1) return fault(at, "not an external variant: " + v.dump());
            const VariantDesc* var = variant_named(v.begin().key());
            if (!var || var->form == VariantDesc::Form::Unit) return fault(at, "not a variant with data: " + v.dump());
            return content(v.begin().value(), *var, b, at + "." + var->name);
        }
        if (t.representation == "untagged") {
            for (const auto& var : t.variants) {
                // Each variant is tried with a checker of its own, so the faults of those that
                // don't match stay out of the result. The first variant without faults is
                // accepted.
                Checker trial(types_);
                if (var.form == VariantDesc::Form::Unit) {
                    // With no tag to name it, a unit variant is written as null.
                    if (v.is_null()) return;
                    continue;
                }
                trial.content(v, var, b, at);
                if (trial.faults_.empty()) return;
            }
            return fault(at, "no variant matches: " + v.dump());
        }
        // Adjacent and internal unions both need the tag as a text. It is looked for before it is
        // read, because operator[] on a const object requires the key to exist.
        if (!v.is_object() || !v.contains(t.tag) || !v[t.tag].is_string())
            return fault(at, "no tag `" + t.tag + "`: " + v.dump());
        const VariantDesc* var = variant_named(v[t.tag].get<std::string>());
        if (!var) return fault(at, "no variant " + v[t.tag].dump());
        const std::string here = at + "." + var->name;
        if (t.representation == "adjacent") {
            for (const auto& [key, value] : v.items())
                if (key != t.tag && key != t.content) fault(here, "key `" + key + "` beside the tag and the content");
            if (var->form == VariantDesc::Form::Unit) {
                // A unit variant may leave the content out or write it as null.
                if (v.contains(t.content) && !v[t.content].is_null()) fault(here, "content of a unit variant");
                return;
            }
            if (!v.contains(t.content)) return fault(here, "no content `" + t.content + "`");
            return content(v[t.content], *var, b, here);
        }
        // Internal: the payload's members beside the tag.
        if (var->form == VariantDesc::Form::Unit) {
            // The tag alone makes a size of 1; anything more is data that the variant doesn't
            // have.
            if (v.size() != 1) fault(here, "members beside the tag of a unit variant: " + v.dump());
            return;
        }
        // The tag lies among the record's own keys and isn't one of its fields, so it has to be
        // ignored there.
        if (var->form == VariantDesc::Form::Record) return record(v, var->fields, b, here, {t.tag});
        const TypeDesc payload = bound(var->payload, b);
        const NamedType* inner = payload.kind == TypeDesc::Kind::Reference ? types_.find(payload.id) : nullptr;
        // Only an object has room for a tag beside its members, so a payload of any other shape
        // can't be written this way.
        if (!inner || inner->shape != NamedType::Shape::Record) return fault(here, "an internal payload that is no record");
        Bindings ib;
        for (std::size_t i = 0; i < inner->generics.size() && i < payload.items.size(); ++i)
            ib[inner->generics[i]] = bound(payload.items[i], b);
        record(v, inner->fields, ib, here + "<" + inner->name + ">", {t.tag});
    }

    // Held by reference, so the registry must outlive the checker; trial checkers use the same
    // one.
    const rpc::TypeRegistry& types_;
    std::vector<std::string> faults_;
};

// Sample documents of described types; past kMaxDepth nested types have
// their first sample only, so a type that holds itself ends.
class Samples {
public:
    explicit Samples(const rpc::TypeRegistry& types) : types_(types) {}

    // Gives the documents for one type. The first is the one that tuple() and record() put into
    // their base document, so the order within each case matters.
    std::vector<Json> of(const TypeDesc& d, const Bindings& b, int depth) {
        switch (d.kind) {
            case TypeDesc::Kind::Null: return {Json(nullptr)};
            case TypeDesc::Kind::Primitive: return {primitive(d.name)};
            case TypeDesc::Kind::Nullable: {
                // Null comes first, which makes it the value of a nullable member in a record's
                // base document.
                std::vector<Json> out{Json(nullptr)};
                for (auto& v : of(d.items.at(0), b, depth)) out.push_back(std::move(v));
                return out;
            }
            case TypeDesc::Kind::List: {
                // All element samples go into one list, so a list gives two documents however many
                // samples its element has: for list<nullable<bool>> these are [] and [null, true].
                // At the depth limit both are empty.
                Json all = Json::array();
                if (depth < kMaxDepth)
                    for (auto& v : of(d.items.at(0), b, depth + 1)) all.push_back(std::move(v));
                return {Json::array(), std::move(all)};
            }
            case TypeDesc::Kind::Map: {
                std::vector<Json> out{Json::object()};
                if (depth >= kMaxDepth) return out;
                const std::string key = key_of(d.items.at(0), b);
                // One document for each value sample. The braces around a pair that starts with a
                // text make an object, here with a single key.
                for (auto& v : of(d.items.at(1), b, depth + 1)) out.push_back(Json{{key, std::move(v)}});
                return out;
            }
            case TypeDesc::Kind::Tuple: return tuple(d.items, b, depth);
            case TypeDesc::Kind::Generic: {
                auto it = b.find(d.name);
                // An unbound parameter gives a null and not an empty list, because callers take
                // the front.
                return it == b.end() ? std::vector<Json>{Json(nullptr)} : of(it->second, b, depth);
            }
            case TypeDesc::Kind::Reference: return reference(d, b, depth);
        }
        return {};
    }

private:
    // Lists and maps stop descending at this depth, records keep to their base document, and
    // unions to the first variant that gives a sample.
    static constexpr int kMaxDepth = 6;

    static Json primitive(const std::string& name) {
        if (name == "string") return "2023-06-12T13:25:51Z";  // a text that reads as a time as well
        if (name == "bool") return true;
        if (name == "json") return Json::object();
        if (name == "f32" || name == "f64") return 1.5;
        // Every remaining name is taken for an integer; 7 fits signed and unsigned types alike.
        return 7;
    }

    // A key must also read back as its type: a union key needs the name of a real variant, and a
    // number is written as its digits.
    std::string key_of(const TypeDesc& d, const Bindings& b) {
        if (d.kind == TypeDesc::Kind::Reference)
            if (const NamedType* t = types_.find(d.id); t && t->shape == NamedType::Shape::Union && !t->variants.empty())
                return t->variants.front().name;
        if (d.kind == TypeDesc::Kind::Primitive && d.name != "string") return "7";
        return "key";
    }

    // Arguments that are parameters of the outer type are replaced here, since their names mean
    // nothing inside the referenced type.
    Bindings bind(const NamedType& t, const TypeDesc& ref, const Bindings& outer) {
        Bindings b;
        for (std::size_t i = 0; i < t.generics.size() && i < ref.items.size(); ++i) {
            const TypeDesc& arg = ref.items[i];
            auto it = arg.kind == TypeDesc::Kind::Generic ? outer.find(arg.name) : outer.end();
            b[t.generics[i]] = it == outer.end() ? arg : it->second;
        }
        return b;
    }

    // Varies one position at a time, so the count grows with the sum of the samples and not with
    // their product. Two items with two samples each, nullable<bool> and list<bool>, give
    // [null,[]], [true,[]] and [null,[true]]: three documents instead of four.
    std::vector<Json> tuple(const std::vector<TypeDesc>& items, const Bindings& b, int depth) {
        std::vector<std::vector<Json>> each;
        Json base = Json::array();
        for (const auto& item : items) {
            each.push_back(of(item, b, depth + 1));
            base.push_back(each.back().front());
        }
        std::vector<Json> out{base};
        for (std::size_t i = 0; i < each.size(); ++i)
            for (std::size_t k = 1; k < each[i].size(); ++k) {
                Json copy = base;
                copy[i] = each[i][k];
                out.push_back(std::move(copy));
            }
        return out;
    }

    // The members of a record, its flattened records' included.
    void members(const std::vector<FieldDesc>& fields, const Bindings& b, std::vector<std::pair<const FieldDesc*, Bindings>>& out) {
        // Each member is kept with the bindings of the record that declares it, which differ from
        // the outer ones when a flattened record is generic. A flattened map adds no member, so
        // the samples have no extra keys.
        for (const auto& f : fields) {
            if (!f.flatten) {
                out.emplace_back(&f, b);
                continue;
            }
            const TypeDesc type = f.type.kind == TypeDesc::Kind::Generic && b.contains(f.type.name) ? b.at(f.type.name) : f.type;
            if (const NamedType* inner = type.kind == TypeDesc::Kind::Reference ? types_.find(type.id) : nullptr;
                inner && inner->shape == NamedType::Shape::Record)
                members(inner->fields, bind(*inner, type, b), out);
        }
    }

    // The base document has the first sample of every required member and leaves the optional ones
    // out; each further document changes one member. For { a: bool, b: nullable<bool>, c?: bool }
    // these are {a:true,b:null}, then the same with b true, then the base with c added.
    std::vector<Json> record(const std::vector<FieldDesc>& fields, const Bindings& b, int depth) {
        std::vector<std::pair<const FieldDesc*, Bindings>> all;
        members(fields, b, all);
        Json base = Json::object();
        std::vector<std::vector<Json>> each;
        for (const auto& [f, fb] : all) {
            each.push_back(of(f->type, fb, depth + 1));
            if (!f->optional) base[f->name] = each.back().front();
        }
        std::vector<Json> out{base};
        if (depth >= kMaxDepth) return out;
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t k = all[i].first->optional ? 0 : 1; k < each[i].size(); ++k) {
                Json copy = base;
                copy[all[i].first->name] = each[i][k];
                out.push_back(std::move(copy));
            }
        return out;
    }

    std::vector<Json> reference(const TypeDesc& d, const Bindings& outer, int depth) {
        const NamedType* t = types_.find(d.id);
        // A null stands in for an unknown type so that there is a front to take; the checker names
        // the missing type when it meets the reference.
        if (!t) return {Json(nullptr)};
        const Bindings b = bind(*t, d, outer);
        switch (t->shape) {
            case NamedType::Shape::Record: return record(t->fields, b, depth);
            case NamedType::Shape::Tuple:
                // A tuple of one element has no list around it, the same rule as in
                // Checker::reference.
                if (t->elements.size() == 1) return of(t->elements[0], b, depth);
                return tuple(t->elements, b, depth);
            case NamedType::Shape::Union: break;
        }
        std::vector<Json> out;
        for (const auto& var : t->variants) {
            // Stays empty for a unit variant, which is why each representation below handles that
            // form separately.
            std::vector<Json> contents;
            if (var.form == VariantDesc::Form::Record) contents = record(var.fields, b, depth);
            else if (var.form == VariantDesc::Form::Payload) contents = of(var.payload, b, depth + 1);
            // These forms mirror Checker::union_of; a representation changed in one place has to
            // change in the other.
            if (t->representation == "external") {
                if (var.form == VariantDesc::Form::Unit) out.push_back(var.name);
                for (auto& c : contents) out.push_back(Json{{var.name, std::move(c)}});
            } else if (t->representation == "untagged") {
                if (var.form == VariantDesc::Form::Unit) out.push_back(nullptr);
                for (auto& c : contents) out.push_back(std::move(c));
            } else if (t->representation == "adjacent") {
                if (var.form == VariantDesc::Form::Unit) out.push_back(Json{{t->tag, var.name}});
                for (auto& c : contents) out.push_back(Json{{t->tag, var.name}, {t->content, std::move(c)}});
            } else {
                if (var.form == VariantDesc::Form::Unit) out.push_back(Json{{t->tag, var.name}});
                for (auto& c : contents) {
                    // The tag goes in among the payload's members, so {"count":7} with the tag
                    // `type` and a variant Known becomes {"count":7,"type":"Known"}.
                    if (c.is_object()) c[t->tag] = var.name;
                    out.push_back(std::move(c));
                }
            }
            // The test for an empty list makes sure that at least one variant has given a sample
            // before the loop stops.
            if (depth >= kMaxDepth && !out.empty()) break;
        }
        return out;
    }

    const rpc::TypeRegistry& types_;
};

// Takes each procedure through the same round: describe, make samples, read and rewrite them,
// compare. Faults are gathered over all procedures and judged once at the end.
TEST(ResultDescriptions, EveryResultIsWrittenAsDescribed) {
    const auto router = build_rpc_router();
    std::vector<std::string> faults;
    std::size_t procedures = 0, texts = 0;
    for (auto kind : {rpc::ProcedureKind::Query, rpc::ProcedureKind::Mutation, rpc::ProcedureKind::Subscription}) {
        for (const auto& [key, proc] : router->store(kind)) {
            ++procedures;
            // Without both functions there is nothing to compare, so a procedure lacking either
            // one is a fault and not a silent gap.
            if (!proc.describe || !proc.rewrite_result) {
                faults.push_back(key + ": no description or no rewrite");
                continue;
            }
            rpc::TypeRegistry types;
            rpc::ProcedureDescription d;
            // Has to run before the samples are made, because it fills the registry that Checker
            // and Samples look types up in.
            proc.describe(types, d);
            Checker checker(types);
            // The samples come back by value, so the loop doesn't depend on the temporary Samples
            // object.
            for (const auto& sample : Samples(types).of(d.result, {}, 0)) {
                ++texts;
                std::string written;
                // On failure `written` goes into the fault as the reason, and the document is cut
                // to 300 characters. Only a successful rewrite is parsed.
                if (!proc.rewrite_result(sample, written)) {
                    faults.push_back(key + ": the described form does not read (" + written +
                                     "): " + sample.dump().substr(0, 300));
                    continue;
                }
                checker.check(Json::parse(written), d.result, {}, key);
            }
            // The checker lives as long as the procedure's loop, so its faults are taken over
            // once, after the last sample.
            for (const auto& f : checker.faults()) faults.push_back(f);
        }
    }
    // Guards against passing on nothing: an empty router would have no faults either. The second
    // bound demands more documents than procedures.
    EXPECT_GT(procedures, 200u);
    EXPECT_GT(texts, procedures);
    // The set drops repeats, since many samples of one type hit the same fault, and it sorts the
    // rest by path.
    std::set<std::string> distinct(faults.begin(), faults.end());
    std::string shown;
    std::size_t n = 0;
    // Shows at most 60 lines; the message still gives the full count.
    for (const auto& f : distinct)
        if (n++ < 60) shown += f + "\n";
    EXPECT_TRUE(distinct.empty()) << distinct.size() << " faults:\n" << shown;
}

}  // namespace
}  // namespace tarnel::api
