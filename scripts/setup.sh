#!/usr/bin/env bash
# The set-up that ./run.sh and ./test.sh share: installs the Debian packages the build needs and, when
# the system's unicorn is older than 2.1, brings Debian 13's unicorn 2.1.1 packages into a prefix of
# the project's own (.cache/unicorn) without changing the system's apt configuration or packages.
# With --tests, UPX (which packs the machine's third-party test programs) likewise: the system's
# upx-ucl where it has one, else Debian 13's in .cache/upx (with the C and C++ runtimes it needs,
# run through their own loader: .cache/upx/upx).
#
#   scripts/setup.sh [--tests]     --tests adds what only the test suite needs
#   scripts/setup.sh --mirror      prints the Debian mirror of the system's apt sources, the file
#                                  that names it, and what an update of Debian 13's index fetches
#
# Debian 13's packages come from the mirror the system's own apt sources name for its release's main
# component (a local mirror or a proxy works as well), fetched with an apt configuration of this
# script's own, so that nothing of the system's (apt.conf.d, such as apt-file's Contents indexes,
# other sources, pins) takes part. TV4_APT_ETC (default /etc/apt) and TV4_OS_RELEASE (default
# /etc/os-release) say where the sources and the release are read.
#
# A successful set-up leaves a stamp (.cache/setup.ok, .cache/setup-tests.ok); later runs return at
# once while it stands: until this script or the system's installed packages change, or the CPU
# engine it found is gone (or, with --tests, UPX). Logs: .cache/setup-apt.log, .cache/setup-unicorn.log,
# .cache/setup-upx.log.
# CMake finds the project's prefix by itself (TV4_UNICORN_PREFIX, .cache/unicorn by default).
set -euo pipefail
apt_etc=${TV4_APT_ETC:-/etc/apt}
os_release=${TV4_OS_RELEASE:-/etc/os-release}
[[ $apt_etc = /* ]] || apt_etc=$PWD/$apt_etc
[[ $os_release = /* ]] || os_release=$PWD/$os_release
cd "$(dirname "$0")/.."
cache=$PWD/.cache
dpkg_status=/var/lib/dpkg/status

# The system's release (its codename) and the first apt source of it that carries the main
# component: mirror, keyring (the entry's Signed-By file, if any) and the file that names it. Both
# formats count: one-line entries in sources.list and sources.list.d/*.list, deb822 stanzas in
# sources.list.d/*.sources, read in apt's order; source_files are the files read.
release= mirror= keyring= source_file=
source_files=()
system_mirror() {
  release=$(sed -n 's/^VERSION_CODENAME=["'\'']\{0,1\}\([^"'\'']*\).*/\1/p' "$os_release" 2>/dev/null | head -n 1)
  source_files=()
  [ -f "$apt_etc/sources.list" ] && source_files+=("$apt_etc/sources.list")
  local f
  for f in "$apt_etc"/sources.list.d/*; do
    case "$f" in *.list | *.sources) [ -f "$f" ] && source_files+=("$f") ;; esac
  done
  [ -n "$release" ] && [ ${#source_files[@]} -gt 0 ] || return 1
  local found
  for f in "${source_files[@]}"; do
    case "$f" in
      *.sources) found=$(deb822_entry "$f") ;;
      *) found=$(one_line_entry "$f") ;;
    esac
    if [ -n "$found" ]; then
      IFS=$'\t' read -r mirror keyring <<<"$found"
      source_file=$f
      return 0
    fi
  done
  return 1
}

# "deb [options] URI SUITE COMPONENT..." lines.
one_line_entry() {
  awk -v release="$release" '
    { sub(/#.*/, "") }
    $1 != "deb" { next }
    {
      key = ""; i = 2
      if ($2 ~ /^\[/) {
        opts = ""
        for (; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
        if (match(opts, /signed-by=[^] ]+/)) key = substr(opts, RSTART + 10, RLENGTH - 10)
      }
      if ($(i + 1) != release) next
      for (c = i + 2; c <= NF; c++) if ($c == "main") { print $i "\t" key; exit }
    }' "$1"
}

# Stanzas of Types, URIs, Suites, Components, Signed-By (a file; an inline key counts as none) and
# Enabled fields; comments and continuation lines are left aside.
deb822_entry() {
  awk -v release="$release" '
    function check(   uris) {
      if (types ~ /(^| )deb( |$)/ && enabled != "no" && (" " suites " ") ~ (" " release " ") &&
          (" " components " ") ~ / main /) {
        split(uri, uris, " ")
        print uris[1] "\t" (key ~ /^\// ? key : "")
        found = 1
        exit
      }
      types = uri = suites = components = key = enabled = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { check(); next }
    /^[ \t]/ { next }
    {
      field = tolower($0); sub(/:.*/, "", field)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
      gsub(/[ \t]+/, " ", value)
      if (field == "types") types = value
      else if (field == "uris") uri = value
      else if (field == "suites") suites = value
      else if (field == "components") components = value
      else if (field == "signed-by") key = value
      else if (field == "enabled") enabled = tolower(value)
    }
    END { if (!found) check() }' "$1"
}

# Why system_mirror found nothing, naming what it read.
no_mirror() {
  if [ -z "$release" ]; then
    echo "no release codename (VERSION_CODENAME) in $os_release"
  elif [ ${#source_files[@]} -eq 0 ]; then
    echo "no apt sources in $apt_etc/sources.list or $apt_etc/sources.list.d/"
  else
    echo "no apt source for ${release}'s main component in ${source_files[*]}"
  fi
}

# An apt of the set-up's own in directory $1, for Debian 13's main component on the system's
# mirror: apt reads APT_CONFIG first, and from it where the rest of its configuration lies, so
# nothing of the system's configuration takes part (apt.conf.d, such as apt-file's Contents
# indexes; other sources; pins) but its proxy settings. Index, cache and status are in $1 too.
private_apt() {
  local dir=$1
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/empty"
  : > "$dir/status"
  [ -n "$keyring" ] || [ ! -f /usr/share/keyrings/debian-archive-keyring.gpg ] ||
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  echo "deb ${keyring:+[signed-by=$keyring] }$mirror trixie main" > "$dir/sources.list"
  {
    echo "Dir::Etc::Main \"$dir/empty/apt.conf\";"
    echo "Dir::Etc::Parts \"$dir/empty\";"
    echo "Dir::Etc::SourceList \"$dir/sources.list\";"
    echo "Dir::Etc::SourceParts \"$dir/empty\";"
    echo "Dir::Etc::Preferences \"$dir/empty/preferences\";"
    echo "Dir::Etc::PreferencesParts \"$dir/empty\";"
    echo "Dir::State::Lists \"$dir/lists\";"
    echo "Dir::State::status \"$dir/status\";"
    echo "Dir::Cache \"$dir/cache\";"
    echo "Acquire::Languages \"none\";"
    echo "APT::Sandbox::User \"root\";"
    apt-config dump 2>/dev/null | grep -E '^Acquire::[A-Za-z]+::Proxy' || true
  } > "$dir/apt.conf"
  export APT_CONFIG=$dir/apt.conf
}

if [ "${1:-}" = --mirror ]; then
  if ! system_mirror; then
    echo "setup.sh: $(no_mirror)" >&2
    exit 1
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  private_apt "$work"
  echo "$mirror (from $source_file); an update of Debian 13's index there fetches:"
  apt-get update --print-uris | sed -n "s/^'\([^']*\)'.*/  \1/p"
  exit 0
fi

stamp=$cache/setup.ok
[ "${1:-}" = --tests ] && stamp=$cache/setup-tests.ok
# A stamp holds the CPU engine the set-up found: "system", or the marker file of the project's prefix.
stamp_current() {
  local engine
  [ -f "$1" ] && [ "$1" -nt scripts/setup.sh ] && { [ ! -e "$dpkg_status" ] || [ "$1" -nt "$dpkg_status" ]; } &&
    read -r engine < "$1" && { [ "$engine" = system ] || [ -f "$engine" ]; } &&
    { [ "$1" != "$cache/setup-tests.ok" ] || command -v upx >/dev/null || [ -x "$cache/upx/upx" ]; }
}
if stamp_current "$cache/setup-tests.ok" || { [ "${1:-}" != --tests ] && stamp_current "$cache/setup.ok"; }; then
  exit 0
fi
mkdir -p "$cache"

packages=(cmake g++ make binutils pkg-config libgtest-dev libzip-dev zlib1g-dev mtools zip unzip)
if [ "${1:-}" = --tests ]; then
  packages+=(python3 tmux clang dosfstools console-data nasm)  # console-data: the font of dospc --screenshot; nasm: guest fixtures
  # The clang runtime (sanitizers, libFuzzer) of whichever clang the system has.
  clang_major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=0
apt_log=$cache/setup-apt.log
install_packages() {
  local missing=() p
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing Debian packages: ${missing[*]}" >&2
  if ! { { [ "$updated" = 1 ] || "${sudo_cmd[@]}" apt-get update -qq; } && updated=1 && \
         DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"; } \
       >"$apt_log" 2>&1; then
    echo "Could not install the missing Debian packages: ${missing[*]} (see $apt_log)" >&2
    exit 1
  fi
}
install_packages "${packages[@]}"
if [ -n "${clang_major:-}" ]; then
  install_packages "libclang-rt-${clang_major}-dev"
fi

# UPX for the tests: the system's upx-ucl, or Debian 13's with the runtimes it needs (Debian 12 has
# no upx-ucl; Debian 13's needs its newer C and C++ libraries, kept beside it with their loader).
bring_upx() {
  command -v upx >/dev/null && return 0
  [ -x "$cache/upx/upx" ] && return 0
  if [ -n "$(apt-cache policy upx-ucl 2>/dev/null | sed -n 's/^ *Candidate: *\([0-9]\)/\1/p')" ]; then
    install_packages upx-ucl
    return 0
  fi
  if ! system_mirror; then
    echo "Could not find the Debian mirror to fetch UPX from: $(no_mirror)." >&2
    exit 1
  fi
  echo "Bringing UPX (Debian 13's upx-ucl, from $mirror as $source_file names it) into .cache/upx" >&2
  local work upx_log=$cache/setup-upx.log
  work=$(mktemp -d)
  (
    private_apt "$work"
    mkdir -p "$work/debs"
    apt-get update && cd "$work/debs" && apt-get download upx-ucl libc6 libstdc++6 libgcc-s1
  ) >"$upx_log" 2>&1 || {
    rm -rf "$work"
    echo "Could not fetch Debian 13's upx-ucl from $mirror (see $upx_log)." >&2
    exit 1
  }
  rm -rf "$cache/upx" && mkdir -p "$cache/upx"
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/root"; done
  cp -a "$work/root/usr/bin/upx-ucl" "$work/root/usr/lib/x86_64-linux-gnu" "$cache/upx/"
  rm -rf "$work"
  cat > "$cache/upx/upx" <<'UPX'
#!/bin/sh
here=$(dirname "$0")
exec "$here/x86_64-linux-gnu/ld-linux-x86-64.so.2" --library-path "$here/x86_64-linux-gnu" "$here/upx-ucl" "$@"
UPX
  chmod +x "$cache/upx/upx"
}
[ "${1:-}" = --tests ] && bring_upx

# unicorn: the system's when it is 2.1 or later.
system_unicorn=$(apt-cache policy libunicorn-dev 2>/dev/null | sed -n 's/^ *Candidate: *//p')
if pkg-config --atleast-version=2.1 unicorn 2>/dev/null; then
  echo system > "$stamp"
  exit 0
fi
if [ -n "$system_unicorn" ] && dpkg --compare-versions "$system_unicorn" ge 2.1; then
  install_packages libunicorn-dev
  echo system > "$stamp"
  exit 0
fi

prefix=$cache/unicorn
version=2.1.1
if [ ! -f "$prefix/$version.ok" ]; then
  if ! system_mirror; then
    echo "Could not find the Debian mirror to fetch unicorn $version from: $(no_mirror)." >&2
    echo "dospc needs unicorn 2.1 or later: install libunicorn-dev >= 2.1." >&2
    exit 1
  fi
  echo "Bringing unicorn $version (Debian 13's packages, from $mirror as $source_file names it) into .cache/unicorn" >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  private_apt "$work"
  mkdir -p "$work/debs"
  unicorn_log=$cache/setup-unicorn.log
  if ! { apt-get update && (cd "$work/debs" && apt-get download libunicorn2t64 libunicorn-dev); } \
       >"$unicorn_log" 2>&1; then
    echo "Could not fetch Debian 13's unicorn packages from $mirror (see $unicorn_log)." >&2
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
echo "$prefix/$version.ok" > "$stamp"
