#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only what is missing).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache mold pkg-config git
  libboost1.81-all-dev libcurl4-openssl-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3 libarchive-dev libzstd-dev libssl-dev
  libtomlplusplus-dev libre2-dev libspdlog-dev libfmt-dev libstb-dev
  libcmark-dev libutf8proc-dev googletest libgtest-dev libgmock-dev
  openjdk-17-jdk-headless curl
)
# The reference tools the benchmarks measure the service beside (`--bench`).
BENCH_PACKAGES=(wrk aria2 nginx-light)
if [ "${1:-}" = "--bench" ]; then PACKAGES+=("${BENCH_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
