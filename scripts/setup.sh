#!/usr/bin/env bash
# The set-up that ./run.sh and ./test.sh share: installs the Debian packages the build needs and, when
# the system's unicorn is older than 2.1, brings Debian 13's unicorn 2.1.1 packages into a prefix of
# the project's own (.cache/unicorn) without changing the system's apt configuration or packages.
#
#   scripts/setup.sh [--tests]     --tests adds what only the test suite needs
#
# CMake finds the project's prefix by itself (TV4_UNICORN_PREFIX, .cache/unicorn by default).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make binutils pkg-config libgtest-dev libzip-dev zlib1g-dev mtools zip unzip)
if [ "${1:-}" = --tests ]; then
  packages+=(python3 tmux clang dosfstools nasm)
  # The clang runtime (sanitizers, libFuzzer) of whichever clang the system has.
  clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=0
install_packages() {
  local missing=() p
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing Debian packages: ${missing[*]}" >&2
  if ! { { [ "$updated" = 1 ] || "${sudo_cmd[@]}" apt-get update -qq; } && updated=1 && \
         DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"; } \
       >/tmp/tv4-apt.log 2>&1; then
    echo "Could not install the missing Debian packages: ${missing[*]} (see /tmp/tv4-apt.log)" >&2
    exit 1
  fi
}
install_packages "${packages[@]}"
if [ -n "${clang_major:-}" ]; then
  install_packages "libclang-rt-${clang_major}-dev"
fi

# unicorn: the system's when it is 2.1 or later.
system_unicorn=$(apt-cache policy libunicorn-dev 2>/dev/null | sed -n 's/^ *Candidate: *//p')
if pkg-config --atleast-version=2.1 unicorn 2>/dev/null; then
  exit 0
fi
if [ -n "$system_unicorn" ] && dpkg --compare-versions "$system_unicorn" ge 2.1; then
  install_packages libunicorn-dev
  exit 0
fi

prefix=$PWD/.cache/unicorn
version=2.1.1
if [ ! -f "$prefix/$version.ok" ]; then
  echo "Bringing unicorn $version (Debian 13's packages) into .cache/unicorn" >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
    > "$work/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o Dir::State::status=/dev/null
            -o APT::Sandbox::User=root)
  if ! { apt-get "${apt_opts[@]}" update && \
         (cd "$work/debs" && apt-get "${apt_opts[@]}" download libunicorn2t64 libunicorn-dev); } \
       >/tmp/tv4-unicorn.log 2>&1; then
    echo "Could not fetch Debian 13's unicorn packages (see /tmp/tv4-unicorn.log)." >&2
    echo "dospc needs unicorn 2.1 or later: install libunicorn-dev >= 2.1, or let this script fetch it." >&2
    exit 1
  fi
  rm -rf "$prefix" && mkdir -p "$prefix"
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
  cp -a "$work/root/usr/include" "$work/root/usr/lib/x86_64-linux-gnu" "$prefix/"
  mv "$prefix/x86_64-linux-gnu" "$prefix/lib"
  cat > "$prefix/lib/pkgconfig/unicorn.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: unicorn
Description: Unicorn emulator engine
Version: $version
Libs: -L\${libdir} -lunicorn
Libs.private: -lpthread -lm
Cflags: -I\${includedir}
PC
  touch "$prefix/$version.ok"
fi
