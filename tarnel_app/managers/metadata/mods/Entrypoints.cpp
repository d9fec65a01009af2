/*
 * Reads and writes the object form of an entrypoint by hand, so that unknown keys are passed over,
 * repeated ones are refused and an array is turned down.
 */
#include "tarnel_app/managers/metadata/mods/Entrypoints.hpp"

#include "tarnel_core/serde/Messages.hpp"

namespace tarnel::serde {

using metadata::mods::EntrypointObject;

bool Adapter<EntrypointObject>::decode(Decoder& d, EntrypointObject& out) {
    // Resetting first restores the adapter "default", which is why only a missing `value` is an
    // error below.
    out = EntrypointObject{};
    auto on_map = [&](MapAccess& m) -> bool {
        bool seen_adapter = false, seen_value = false;
        std::string key;
        for (;;) {
            bool has = false;
            if (!m.next_key(has, key)) return false;
            if (!has) break;
            if (key != "adapter" && key != "value") {
                // The value of an unknown key still has to be consumed before the next key can be
                // read.
                if (!m.value([](Decoder& vd) { return vd.skip(); })) return false;
                continue;
            }
            bool& seen = key == "adapter" ? seen_adapter : seen_value;
            // Checked before the value is read, so a repeated key never overwrites the first.
            if (seen) return d.fail(msg::duplicate_field(key));
            seen = true;
            std::string& slot = key == "adapter" ? out.adapter : out.value;
            if (!m.value([&](Decoder& vd) { return serde::decode(vd, slot); })) return false;
        }
        if (!seen_value) return d.fail(msg::missing_field("value"));
        return true;
    };
    auto on_seq = [&](SeqAccess&) { return d.fail(msg::invalid_type(msg::seq, "struct Object")); };
    return d.read_struct("struct Object", on_map, on_seq);
}

void Adapter<EntrypointObject>::encode(Encoder& e, const EntrypointObject& v) {
    e.begin_object();
    e.key("adapter");
    e.write_string(v.adapter);
    e.key("value");
    e.write_string(v.value);
    e.end_object();
}

}  // namespace tarnel::serde
