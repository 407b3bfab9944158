#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are installed.
#   scripts/setup-deps.sh        what `make` needs: compiler, CMake and the
#                                libraries (GoogleTest, Google Benchmark,
#                                oneTBB, libxml2, libpng, Boost.Math)
#   scripts/setup-deps.sh ci     also what the CI script runs: clang with its
#                                sanitizer and fuzzer runtimes, valgrind, and
#                                rsvg-convert for the picture tests
# Asks dpkg only, so it takes a moment when nothing is missing. What is
# missing is installed with apt-get when run as root; otherwise the command
# to run is printed and the status is 1.
set -euo pipefail

packages=(cmake make g++ libgtest-dev libbenchmark-dev libtbb-dev libxml2-dev libpng-dev libboost-math-dev)
case ${1:-build} in
  build) ;;
  ci) packages+=(clang-14 libclang-rt-14-dev valgrind librsvg2-bin) ;;
  *) echo "usage: $0 [build|ci]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null; then
  echo "setup-deps: no dpkg on this machine; install by hand: ${packages[*]}" >&2
  exit 0
fi

# One line per package that dpkg knows, "name ii" when it is installed.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  grep -q "^$p ii" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup-deps: missing packages; as root, run:" >&2
  echo "  $line" >&2
  exit 1
fi
echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
