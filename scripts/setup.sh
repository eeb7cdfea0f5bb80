#!/usr/bin/env bash
# Installs, idempotently, every Debian package that the build, the tests and
# the demo need: compilers, mingw-w64, Wine (32-bit, on the i386
# architecture), Xvfb, a JDK with jlha-utils for the reference encoder, lhasa
# as a decoding peer, 7-Zip and libdeflate's gunzip as the benchmarks'
# peers, osslsigncode and openssl for the signing test, the ja_JP.UTF-8 and
# en_US.UTF-8 locales (the stub under Wine in a Japanese and an English code
# page) and fonts that show Japanese.
set -euo pipefail

packages=(
  build-essential cmake g++ clang libclang-rt-14-dev googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 xvfb xauth x11-apps imagemagick xdotool
  default-jdk-headless jlha-utils lhasa 7zip libdeflate-tools
  locales fonts-noto-cjk fonts-ipafont-gothic
  python3 ca-certificates osslsigncode openssl nsis
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for loc in ja_JP en_US; do
  if ! locale -a 2>/dev/null | grep -qi "^$loc.utf8$"; then
    if ! grep -q "^$loc.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$loc.UTF-8 UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    "${sudo_cmd[@]}" locale-gen >/dev/null
  fi
done
echo "setup: all packages present"
