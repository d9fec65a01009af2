#include "tarnel_core/serde/JsonBuilder.hpp"

#include "tarnel_core/text/Utf8.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tarnel::serde {
namespace {

Json::object_t::Container& members_of(Json& object) {
    return static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
}

// A copy of `v` whose strings are well-formed UTF-8 and whose non-finite numbers are null.
Json cleaned(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            return text::valid_utf8(s) ? v : Json(text::utf8_lossy(s));
        }
        case Json::value_t::number_float: return std::isfinite(v.get<double>()) ? v : Json();
        case Json::value_t::array: {
            Json out = Json::array();
            for (const auto& e : v) out.push_back(cleaned(e));
            return out;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            for (const auto& [k, e] : v.items()) append_member(out, text::utf8_lossy(k), cleaned(e));
            return out;
        }
        default: return v;
    }
}

// Makes room for more members. A member's key is const, so the vector's own
// growth copies every member, values included (whole finished subtrees);
// this moves the values and copies only the keys.
void grow(Json::object_t::Container& members) {
    Json::object_t::Container bigger;
    bigger.reserve(std::max<std::size_t>(8, members.capacity() * 2));
    for (auto& [k, v] : members) bigger.emplace_back(k, std::move(v));
    members.swap(bigger);
}

}  // namespace

void append_member(Json& object, std::string key, Json value) {
    auto& members = members_of(object);
    if (members.size() == members.capacity()) grow(members);
    members.emplace_back(std::move(key), std::move(value));
}

namespace {

Json build_object(std::vector<std::pair<std::string, Json>>&& members, std::vector<std::string>* repeated) {
    Json out = Json::object();
    auto& dest = members_of(out);
    dest.reserve(members.size());
    if (members.size() <= 16) {
        for (auto& [k, v] : members) {
            auto it = std::find_if(dest.begin(), dest.end(), [&](const auto& m) { return m.first == k; });
            if (it != dest.end()) {
                if (repeated) repeated->push_back(k);
                it->second = std::move(v);
            } else {
                dest.emplace_back(std::move(k), std::move(v));
            }
        }
        return out;
    }
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(members.size());
    std::vector<std::size_t> slot(members.size());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto [it, inserted] = index.emplace(members[i].first, order.size());
        if (inserted) order.push_back(i);  // a key keeps its first place
        else if (repeated) repeated->push_back(members[i].first);
        slot[i] = it->second;
    }
    // The value of each kept place is the last one given for its key.
    std::vector<std::size_t> last(order.size());
    for (std::size_t i = 0; i < members.size(); ++i) last[slot[i]] = i;
    for (std::size_t p = 0; p < order.size(); ++p)
        dest.emplace_back(std::move(members[order[p]].first), std::move(members[last[p]].second));
    return out;
}

}  // namespace

Json object_from(std::vector<std::pair<std::string, Json>>&& members) {
    return build_object(std::move(members), nullptr);
}

Json object_from(std::vector<std::pair<std::string, Json>>&& members, std::vector<std::string>& repeated) {
    return build_object(std::move(members), &repeated);
}

Json* JsonBuilder::slot() {
    if (stack_.empty()) return root_;
    Json& top = *stack_.back();
    if (top.is_array()) {
        top.push_back(Json());
        return &top.back();
    }
    auto& members = members_of(top);
    if (members.size() == members.capacity()) grow(members);
    members.emplace_back(std::move(key_), Json());
    key_.clear();
    return &members.back().second;
}

void JsonBuilder::write_f64(double v) {
    if (std::isfinite(v)) *slot() = v;
    else *slot() = nullptr;
}

void JsonBuilder::write_string(std::string_view v) {
    if (text::valid_utf8(v)) *slot() = std::string(v);
    else *slot() = text::utf8_lossy(v);
}

void JsonBuilder::write_json(const Json& v) { *slot() = cleaned(v); }

void JsonBuilder::begin_array() {
    Json* s = slot();
    *s = Json::array();
    stack_.push_back(s);
}

void JsonBuilder::begin_object() {
    Json* s = slot();
    *s = Json::object();
    stack_.push_back(s);
}

void JsonBuilder::key(std::string_view k) { key_ = text::valid_utf8(k) ? std::string(k) : text::utf8_lossy(k); }

}  // namespace tarnel::serde
