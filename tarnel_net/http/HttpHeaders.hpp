#pragma once
// Header list of a request or response: order kept, names compared without case.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel::net {

bool iequals(std::string_view a, std::string_view b);

class HttpHeaders {
public:
    using Entry = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Entry> entries);

    // First value of `name`.
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> get_all(std::string_view name) const;
    bool contains(std::string_view name) const;

    // Replaces every entry of `name` by one, kept at the first entry's place.
    void set(std::string name, std::string value);
    // Appends another entry, even when `name` is already present.
    void add(std::string name, std::string value);
    // Appends only when `name` is absent.
    void set_default(std::string name, std::string value);
    // Removes every entry of `name`; returns how many were removed.
    std::size_t remove(std::string_view name);
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace tarnel::net
