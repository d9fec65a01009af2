#pragma once
// Enumerations whose last enumerator `Unknown` stands for every text the others
// do not name: reading never fails on a string (the text itself is not kept),
// writing gives the enumerator's text, "unknown" for Unknown.
//
//   enum class Status { Listed, Archived, Unknown };
//   BOOST_DESCRIBE_ENUM(Status, Listed, Archived, Unknown)
//   TARNEL_SERDE_CONFIG(Status, c) { c.rename_all(serde::Case::Lower); }
//   template <> struct serde::Adapter<Status> : platforms::LenientEnumAdapter<Status> {};

#include <cstdint>
#include <string>

#include "tarnel_core/serde/Codec.hpp"

namespace tarnel::platforms {

template <class E>
struct LenientEnumAdapter {
    static bool decode(serde::Decoder& d, E& out) {
        const serde::EnumInfo& info = serde::detail::enum_info<E>();
        return d.read_string(info.expecting, [&](std::string& text) {
            out = E::Unknown;
            for (std::size_t i = 0; i < info.wire.size(); ++i) {
                if (info.wire[i] == text) out = static_cast<E>(info.values[i]);
            }
            return true;
        });
    }
    static void encode(serde::Encoder& e, const E& v) {
        serde::encode_enum(e, serde::detail::enum_info<E>(), static_cast<std::int64_t>(v));
    }
    static void debug(std::string& out, const E& v) {
        serde::debug_enum(out, serde::detail::enum_info<E>(), static_cast<std::int64_t>(v));
    }
};

}  // namespace tarnel::platforms
