#pragma once
// Random version-4 UUIDs and recognition of UUID text forms.

#include <string>
#include <string_view>

namespace tarnel::repos {

// 36-character lower-case hyphenated text from the system's random source.
std::string new_uuid_v4();

// True for 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces,
// or preceded by "urn:uuid:"; either letter case.
bool is_uuid_text(std::string_view text);

}  // namespace tarnel::repos
