#pragma once
// TEMPORARY, for the call sites in tarnel_app only, until the shared state
// owns a `Downloader` and hands it to the managers: a process-wide default
// downloader. Delete this file together with its last caller. Nothing else
// (and no test of tarnel_net) may use it.

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Downloader.hpp"

namespace tarnel::net {

// Replaces the default downloader with one using the CurseForge key of the
// build settings (CURSEFORGE_API_KEY, CURSEFORGE_CDN_BASE; HTTPS only).
// Fails when the key is not a valid header value.
Result<void> install_default_downloader();

// The default downloader: the one installed last, or one without a key.
Downloader default_downloader();

}  // namespace tarnel::net
