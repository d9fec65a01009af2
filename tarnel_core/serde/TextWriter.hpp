#pragma once
// Encoder that writes JSON text: compact, or serde_json's pretty form (two-space
// indent, "key": value, [] and {} when empty, no final newline).

#include "tarnel_core/serde/Encoder.hpp"

#include <string>
#include <vector>

namespace tarnel::serde {

enum class Pretty { No, Yes };

// Whose text the writer gives where the two differ (floats, raw values):
// serde_json's, or that of nlohmann's compact dump of the value JsonBuilder
// builds, without building it. Nlohmann's is compact only.
enum class Dialect { SerdeJson, Nlohmann };

class TextWriter final : public Encoder {
public:
    explicit TextWriter(Pretty pretty, Dialect dialect = Dialect::SerdeJson)
        : pretty_(pretty == Pretty::Yes && dialect == Dialect::SerdeJson), nlohmann_(dialect == Dialect::Nlohmann) {}

    void write_null() override;
    void write_bool(bool v) override;
    void write_i64(std::int64_t v) override;
    void write_u64(std::uint64_t v) override;
    void write_f64(double v) override;
    void write_string(std::string_view v) override;
    void write_json(const Json& v) override;
    void begin_array() override { open('['); }
    void end_array() override { close(']'); }
    void begin_object() override { open('{'); }
    void key(std::string_view k) override;
    void end_object() override { close('}'); }

    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char c);
    void close(char c);
    void newline_indent(std::size_t depth);

    bool pretty_;
    bool nlohmann_;
    std::string out_;
    // Per open container: members written so far, and whether it is an object.
    struct Level {
        std::size_t count = 0;
        bool object = false;
    };
    std::vector<Level> levels_;
};

}  // namespace tarnel::serde
