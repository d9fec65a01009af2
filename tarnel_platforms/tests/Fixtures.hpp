#pragma once
// Helpers of the model tests: fixture files and the position suffix of a
// reading error.

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tarnel_core/serde/SerdeText.hpp"
#include "testkit/SourceTree.hpp"

namespace tarnel::platforms::test {

// A file under tests/fixtures.
inline std::string fixture(std::string_view relative) {
    return ::tarnel::testkit::read_source_file("tarnel_platforms/tests/fixtures/" + std::string(relative));
}

// " at line L column C" for the position just after the first `marker` in
// `text` (the end of the text when `marker` is empty).
inline std::string at(std::string_view text, std::string_view marker = {}) {
    std::size_t end = marker.empty() ? text.size() : text.find(marker) + marker.size();
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// `text` with the first `from` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const auto pos = text.find(from);
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
    return text;
}

// The error text of reading `text` as T, "<ok>" when it reads.
template <class T>
std::string error_of(std::string_view text) {
    auto r = serde::from_str<T>(text);
    return r.ok() ? std::string("<ok>") : r.error().display();
}

inline std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

}  // namespace tarnel::platforms::test
