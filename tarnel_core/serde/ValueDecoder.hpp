#pragma once
// Decoder over a parsed Json value (procedure arguments, buffered content).
// Errors carry no position; a member repeated in the original text already
// collapsed to its last value.

#include "tarnel_core/serde/Decoder.hpp"

namespace tarnel::serde {

class ValueDecoder final : public Decoder {
public:
    ValueDecoder(const Json& value, DeError& err) : Decoder(err), v_(&value) {}
    void reset(const Json& value) { v_ = &value; }

    bool read_bool(bool& out) override;
    bool read_i64(const IntSpec& spec, std::int64_t& out) override;
    bool read_u64(const IntSpec& spec, std::uint64_t& out) override;
    bool read_f64(std::string_view expected, double& out) override;
    bool read_string(std::string_view expected, FnRef<bool(std::string&)> visit) override;
    bool read_unit(std::string_view expected) override;
    bool read_option(bool& present, FnRef<bool(Decoder&)> some) override;
    bool read_seq(std::string_view expected, FnRef<bool(SeqAccess&)> visit) override;
    bool read_map(std::string_view expected, FnRef<bool(MapAccess&)> visit) override;
    bool read_struct(std::string_view expected, FnRef<bool(MapAccess&)> map,
                     FnRef<bool(SeqAccess&)> seq) override;
    bool read_enum(std::string_view expected, EnumVisitor& visitor) override;
    bool read_json(Json& out) override;
    bool skip() override { return true; }

private:
    bool invalid_type(std::string_view expected);
    const Json* v_;
};

// serde's description of a value found where another was expected ("string \"a\"").
std::string unexpected(const Json& v);

}  // namespace tarnel::serde
