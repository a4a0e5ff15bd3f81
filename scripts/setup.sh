#!/bin/sh
# Installs what the build and the tests need on Debian 12, whatever of it is missing:
# CMake, make and Ninja (the multi-config tree), the host compiler (the native writer), the MinGW-w64
# cross compilers (posix thread model), Wine, GoogleTest sources,
# python3 and a JDK (real peers for the end-to-end tests and the demo), osslsigncode and openssl
# (signing launcher copies in a test), Clang with lld (the second compiler) and Clang's runtime
# libraries (libFuzzer and the sanitizers, for the native fuzz targets).
set -eu
packages="cmake make ninja-build g++ g++-mingw-w64-x86-64-posix wine64 googletest python3 default-jdk-headless
  osslsigncode openssl clang lld libclang-rt-14-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing:$missing"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
