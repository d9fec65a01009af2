/*
 * Reads and writes the manifest through the serde layer alone, so accepted keys, defaults and
 * left-out fields are decided by the TARNEL_SERDE_CONFIG blocks beside the types.
 */
#include "tarnel_platforms/vexlar/PackManifest.hpp"

#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::platforms::vexlar::manifest::v1 {

std::string default_overrides() { return "overrides"; }

Result<Manifest> Manifest::from_bytes(std::string_view bytes) { return serde::from_str<Manifest>(bytes); }

Result<Manifest> Manifest::from_str(std::string_view text) { return serde::from_str<Manifest>(text); }

std::string Manifest::to_string_pretty() const { return serde::to_string_pretty(*this); }

}  // namespace tarnel::platforms::vexlar::manifest::v1
