#pragma once
// A named value of a log event or span. Values are kept as text: strings and
// paths are shown in quoted debug form, everything else as written.

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace tarnel {
class Error;
}

namespace tarnel::log {

// A value shown exactly as given (no quotes), like a display form.
struct Display {
    std::string text;
};

struct Field {
    std::string name;
    std::string value;    // raw text (unquoted)
    bool quoted = false;  // shown as a quoted, escaped string

    Field(std::string_view n, std::string_view v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, const char* v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, const std::string& v) : name(n), value(v), quoted(true) {}
    Field(std::string_view n, std::string&& v) : name(n), value(std::move(v)), quoted(true) {}
    Field(std::string_view n, const std::filesystem::path& p) : name(n), value(p.string()), quoted(true) {}
    Field(std::string_view n, Display d) : name(n), value(std::move(d.text)) {}
    // Errors are shown with their display text (outermost message).
    Field(std::string_view n, const Error& e);
    template <class T>
        requires std::same_as<T, bool>
    Field(std::string_view n, T b) : name(n), value(b ? "true" : "false") {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Field(std::string_view n, T v) : name(n), value(integer_text(v)) {}
    template <std::floating_point T>
    Field(std::string_view n, T v) : name(n), value(float_text(static_cast<double>(v))) {}

    // The value as it appears in the log file.
    std::string shown() const;

private:
    template <class T>
    static std::string integer_text(T v) {
        if constexpr (std::is_signed_v<T>)
            return std::to_string(static_cast<long long>(v));
        else
            return std::to_string(static_cast<unsigned long long>(v));
    }
    static std::string float_text(double v);
};

// The "message" field of an event.
inline Field message(std::string text) { return Field("message", Display{std::move(text)}); }

}  // namespace tarnel::log
