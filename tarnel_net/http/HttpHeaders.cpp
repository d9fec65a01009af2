/*
 * Keeps headers in a plain vector and searches it linearly, comparing names through iequals.
 * Duplicates are legal: add and the constructor keep them, while set and remove collapse or drop
 * them.
 */
#include "tarnel_net/http/HttpHeaders.hpp"

#include <algorithm>

namespace tarnel::net {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so the result doesn't depend on the locale and other bytes
        // must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) add(e.first, e.second);
}

// Returns a copy, which stays valid when the list changes later. An entry with an empty value
// gives an empty string, not nullopt.
std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const auto& [k, v] : entries_)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::get_all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : entries_)
        if (iequals(k, name)) out.push_back(v);
    return out;
}

bool HttpHeaders::contains(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return iequals(e.first, name); });
}

void HttpHeaders::set(std::string name, std::string value) {
    auto first = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return iequals(e.first, name); });
    if (first == entries_.end()) {
        entries_.emplace_back(std::move(name), std::move(value));
        return;
    }
    // The first entry keeps its name as spelled. With A:1, B:2, a:3, setting "a" to 9 leaves A:9,
    // B:2. The search for later duplicates still needs name, which is moved only when nothing
    // matched.
    first->second = std::move(value);
    auto keep = std::next(first);
    entries_.erase(std::remove_if(keep, entries_.end(), [&](const Entry& e) { return iequals(e.first, name); }),
                   entries_.end());
}

void HttpHeaders::add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void HttpHeaders::set_default(std::string name, std::string value) {
    if (!contains(name)) add(std::move(name), std::move(value));
}

std::size_t HttpHeaders::remove(std::string_view name) {
    auto before = entries_.size();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return iequals(e.first, name); }),
                   entries_.end());
    return before - entries_.size();
}

}  // namespace tarnel::net
