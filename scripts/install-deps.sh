#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  clang libclang-rt-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-dev libxml2-utils libjemalloc-dev
  libicu-dev unicode-data
  geographiclib-tools libgeographiclib-dev proj-bin
  libgsf-1-dev python3-olefile python3-numpy
  sip-tester tshark strace
  rtklib
  python3-lxml python3-zeep python3-pyftpdlib libcurl4-openssl-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libxtst-dev xvfb xauth
  libxslt1-dev xsltproc libcairo2-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core
  xdotool x11-utils imagemagick poppler-utils pandoc libreoffice-writer-nogui
  gdal-bin python3-gdal pngcheck tzdata
)
# `make bench` adds the reference libraries the benchmarks compare against.
if [ "${KV_BENCH:-}" = "ON" ]; then
  PACKAGES+=(libosip2-dev libssl-dev libsqlite3-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# tshark asks whether non-root users may capture; answer before it asks.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
