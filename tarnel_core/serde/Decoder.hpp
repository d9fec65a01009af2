#pragma once
// The reading side of the layer. A Decoder reads one value either from JSON
// text (with positions, duplicate keys visible) or from a parsed Json value; the
// generic code in Codec.hpp is written once against this interface. The shape
// follows serde: a read either succeeds or records one error and returns false;
// errors raised inside a read's callbacks are positioned by that read.

#include "tarnel_core/serde/JsonError.hpp"
#include "tarnel_core/serde/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnel::serde {

// A non-owning reference to a callable, valid for the duration of a call.
template <class Sig>
class FnRef;
template <class R, class... A>
class FnRef<R(A...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> && std::is_invocable_r_v<R, F&, A...>)
    FnRef(F&& f) noexcept  // NOLINT: implicit by design
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}
    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

private:
    void* obj_;
    R (*call_)(void*, A...);
};

// A member that could not be read and was read as its default instead: its
// path from the root ("game_configuration.memory", "probes[/usr/bin/java]")
// and why, the text capped.
struct DamagedField {
    std::string path;
    std::string message;
    bool operator==(const DamagedField&) const = default;
};

// What a salvaging read collects (see from_str_salvaging in SerdeText.hpp).
struct Salvage {
    std::vector<DamagedField> damaged;
    std::vector<std::string> path;  // the members being read, outermost first
};

// The one error of a decoding run; line 0 means "not positioned yet".
struct DeError {
    std::string message;
    ErrorCategory category = ErrorCategory::Data;
    std::size_t line = 0;
    std::size_t column = 0;
    // The read takes back what the service only writes (from_written_json):
    // types that are never input read their written form then.
    bool written_forms = false;
    // Set by a salvaging read: a member with a default that fails reads as
    // that default, and an element of a sequence or map that fails is left
    // out, each noted here instead of failing the read.
    Salvage* salvage = nullptr;
};

// Range and name ("u32") of an integer type.
struct IntSpec {
    std::string_view name;
    bool is_signed;
    std::int64_t min;
    std::uint64_t max;
};

class Decoder;

class SeqAccess {
public:
    // Moves to the next element; `has` is false at the end of the sequence.
    virtual bool next(bool& has) = 0;
    // Reads the current element.
    virtual Decoder& element() = 0;

protected:
    ~SeqAccess() = default;
};

class MapAccess {
public:
    // Reads the next key; `has` is false at the end of the object.
    virtual bool next_key(bool& has, std::string& key) = 0;
    // Reads the value of the last key with `read`.
    virtual bool value(FnRef<bool(Decoder&)> read) = 0;

protected:
    ~MapAccess() = default;
};

// Externally tagged enum: "Name" or {"Name": payload}.
class EnumVisitor {
public:
    // Matches a variant name; unknown names fail through `d.fail`.
    virtual bool variant(Decoder& d, std::string_view name, std::size_t& index) = 0;
    // The bare-string form of variant `index`.
    virtual bool unit_form(Decoder& d, std::size_t index) = 0;
    // The {"Name": payload} form; `d` reads the payload.
    virtual bool payload(Decoder& d, std::size_t index) = 0;

protected:
    ~EnumVisitor() = default;
};

class Decoder {
public:
    explicit Decoder(DeError& err) : err_(&err) {}
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    virtual bool read_bool(bool& out) = 0;
    virtual bool read_i64(const IntSpec& spec, std::int64_t& out) = 0;
    virtual bool read_u64(const IntSpec& spec, std::uint64_t& out) = 0;
    // Any JSON number; `expected` is "f64" or "f32".
    virtual bool read_f64(std::string_view expected, double& out) = 0;
    // A string; `visit` may reject it through fail().
    virtual bool read_string(std::string_view expected, FnRef<bool(std::string&)> visit) = 0;
    // null.
    virtual bool read_unit(std::string_view expected) = 0;
    // null gives present = false; anything else is read by `some`.
    virtual bool read_option(bool& present, FnRef<bool(Decoder&)> some) = 0;
    virtual bool read_seq(std::string_view expected, FnRef<bool(SeqAccess&)> visit) = 0;
    virtual bool read_map(std::string_view expected, FnRef<bool(MapAccess&)> visit) = 0;
    // A record: an object (by field name) or an array (fields in order).
    virtual bool read_struct(std::string_view expected, FnRef<bool(MapAccess&)> map,
                             FnRef<bool(SeqAccess&)> seq) = 0;
    virtual bool read_enum(std::string_view expected, EnumVisitor& visitor) = 0;
    // Any value, kept whole.
    virtual bool read_json(Json& out) = 0;
    // Any value, dropped.
    virtual bool skip() = 0;

    // Records a data error (positioned by the enclosing read); returns false.
    bool fail(std::string message) {
        err_->message = std::move(message);
        err_->category = ErrorCategory::Data;
        err_->line = 0;
        err_->column = 0;
        return false;
    }
    DeError& error_slot() const { return *err_; }
    // Whether a type that is never input may read its written form here.
    bool reads_written_forms() const { return err_->written_forms; }
    // Whether this read salvages (only ever over a parsed value, whose
    // members can be passed over one by one).
    bool salvaging() const { return err_->salvage != nullptr; }
    // Called right after member, element or entry `name` (which has a sound
    // default, or can be left out) failed to read: true when this read
    // salvages it, and then the failure is noted and cleared, and the caller
    // puts the default in place and goes on.
    bool salvage_failed(std::string_view name);
    // Brackets the read of member `name` while salvaging, so that a failure
    // below names its path.
    void enter(std::string name) {
        if (err_->salvage) err_->salvage->path.push_back(std::move(name));
    }
    void leave() {
        if (err_->salvage) err_->salvage->path.pop_back();
    }

protected:
    ~Decoder() = default;
    DeError* err_;
};

// Reads `text` as one JSON value with `read`; only whitespace may follow.
// Errors carry positions.
bool decode_text(std::string_view text, DeError& err, FnRef<bool(Decoder&)> read);
// Reads a parsed value with `read`; errors have no position.
bool decode_value(const Json& value, DeError& err, FnRef<bool(Decoder&)> read);

}  // namespace tarnel::serde
