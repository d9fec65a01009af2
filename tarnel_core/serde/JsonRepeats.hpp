#pragma once
// Reading JSON text while noting every object that repeats a key, for callers
// that refuse such input where it matters (procedure arguments) and accept it
// elsewhere.

#include "tarnel_core/Json.hpp"
#include "tarnel_core/error/Error.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::serde {

// One step from a parsed root towards a value: a member or an element.
struct JsonStep {
    std::string key;        // the member's name; empty for an element
    std::size_t index = 0;  // the element's place
    bool element = false;

    bool operator==(const JsonStep&) const = default;
};
using JsonPath = std::vector<JsonStep>;

struct JsonWithRepeats {
    Json value;
    // One path per repeated member, ending with its key, in reading order.
    std::vector<JsonPath> repeats;
};

// Reads `text` as parse_json does (a repeated key keeps its first place and its
// last value) and lists where keys repeated.
Result<JsonWithRepeats> parse_json_with_repeats(std::string_view text);

}  // namespace tarnel::serde
