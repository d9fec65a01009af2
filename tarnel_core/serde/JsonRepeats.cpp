/*
 * Parses text with a TextDecoder that also records the path of each repeated key, then requires
 * d.end() to succeed as well.
 */
#include "tarnel_core/serde/JsonRepeats.hpp"

#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/serde/TextDecoder.hpp"

namespace tarnel::serde {

Result<JsonWithRepeats> parse_json_with_repeats(std::string_view text) {
    JsonWithRepeats out;
    DeError err;
    TextDecoder d(text, err);
    d.note_repeats(out.repeats);
    if (!d.fix(d.read_json(out.value)) || !d.end()) return to_error(std::move(err));
    return out;
}

}  // namespace tarnel::serde
