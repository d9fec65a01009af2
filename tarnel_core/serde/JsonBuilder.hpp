#pragma once
// Encoder that builds a Json value, and helpers to fill Json objects quickly.

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Encoder.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarnel::serde {

class JsonBuilder final : public Encoder {
public:
    explicit JsonBuilder(Json& root) : root_(&root) {}

    void write_null() override { *slot() = nullptr; }
    void write_bool(bool v) override { *slot() = v; }
    void write_i64(std::int64_t v) override { *slot() = v; }
    void write_u64(std::uint64_t v) override { *slot() = v; }
    void write_f64(double v) override;
    void write_string(std::string_view v) override;
    void write_json(const Json& v) override;
    void begin_array() override;
    void end_array() override { stack_.pop_back(); }
    void begin_object() override;
    void key(std::string_view k) override;
    void end_object() override { stack_.pop_back(); }

private:
    Json* slot();

    Json* root_;
    std::vector<Json*> stack_;
    std::string key_;
};

// Appends a member without looking for an existing one.
void append_member(Json& object, std::string key, Json value);
// Builds an object from members in order; a repeated key keeps its first place
// and its last value.
Json object_from(std::vector<std::pair<std::string, Json>>&& members);
// As above, and appends to `repeated` each key met again, once per repeat.
Json object_from(std::vector<std::pair<std::string, Json>>&& members, std::vector<std::string>& repeated);

}  // namespace tarnel::serde
