#!/usr/bin/env bash
# Builds what it needs and starts the PC in this terminal as a user who typed INSTALL at the
# distribution floppy's prompt: COMMAND.COM on A: (the floppy image build/tv4demo.img,
# write-protected, the current drive) runs A:\INSTALL.COM; C: is ./drive_c (created when missing)
# unless the options mount another C:.
# When the installer ends, the user is at the live DOS prompt it left; EXIT ends the run.
#
#   ./run.sh [dospc options]      e.g. ./run.sh --drive D=/tmp/d  (./run.sh --help lists them)
#
# The run's transcript (everything the programs wrote to the screen) is kept in build/last-run.txt.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

dospc=build/src/dospc/dospc
outputs=("$dospc" build/tv4demo.img build/system/COMMAND.COM)
transcript=build/last-run.txt
build_stamp=build/run-build.ok

usage() {
  cat <<TEXT
usage: ./run.sh [dospc options]

Starts the emulated PC in this terminal at the Tarnvelle 4 demo's installer, as a user who typed
INSTALL at the distribution floppy's prompt: A: is build/tv4demo.img (write-protected, the current
drive), C: is ./drive_c (created when missing), and Z:\\COMMAND.COM /K A:\\INSTALL.COM runs. When
the installer ends you are at the DOS prompt it left; EXIT ends the run, and run.sh says where
the current directory is on this machine and how the installer ended.

It first installs what is missing (scripts/setup.sh) and builds what changed in build/. The
options go to dospc; a --drive C=... of their own replaces ./drive_c. With standard input not
a terminal, its bytes are the keys typed. The transcript of the run is kept in $transcript.

TEXT
  if [ -x "$dospc" ]; then
    echo "dospc's options ($dospc --help):"
    echo
    "$dospc" --help
  else
    echo "dospc's options: $dospc --help, once ./run.sh has built it (README.md lists them too)."
  fi
}

# What the options ask of run.sh itself: help, and whether they mount a C: of their own. The
# options that take a value are dospc's; their values are never taken for options here.
own_c=1
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --) break ;;
    --help | -h) usage; exit 0 ;;
    --drive)
      case "${args[i + 1]:-}" in [Cc]=*) own_c=0 ;; esac
      i=$((i + 1)) ;;
    --free | --cwd | --env | --unset | --keys | --screen | --transcript | --trace | --dos-version | --cpu | \
    --not-ready | --time-limit | --where)
      i=$((i + 1)) ;;
  esac
done

scripts/setup.sh

# Made before the build's check: a new folder at the top of the tree is a change to it.
drive_c=()
if [ "$own_c" = 1 ]; then
  drive_c=(--drive C=drive_c)
  mkdir -p drive_c
fi

# Configure once; build what the run needs. A build that has work to do shows its progress.
# The build is skipped while nothing it reads has changed since the last successful one: no file
# or directory of the tree (outside the build folders, .git, .cache and drive_c), the build's
# configuration, the project's CPU engine or the system's packages is newer than its stamp, and
# every output is there. The stamp is taken before the build starts, so that a file changed
# while it runs is newer than the stamp.
build_current() {
  [ -f "$build_stamp" ] && [ -f build/CMakeCache.txt ] && [ ! build/CMakeCache.txt -nt "$build_stamp" ] || return 1
  [ ! -e /var/lib/dpkg/status ] || [ ! /var/lib/dpkg/status -nt "$build_stamp" ] || return 1
  local out
  for out in "${outputs[@]}"; do [ -e "$out" ] || return 1; done
  [ -z "$(find . \( -path ./.git -o -path './build*' -o -path ./.cache -o -path ./drive_c \) -prune -o \
            -newer "$build_stamp" -print -quit)" ] || return 1
  [ ! -d .cache/unicorn ] || [ -z "$(find .cache/unicorn -newer "$build_stamp" -print -quit)" ]
}
if ! build_current; then
  if [ ! -f build/CMakeCache.txt ]; then
    echo "run.sh: configuring the build in build/"
    mkdir -p build
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/configure.log 2>&1 \
      || { cat build/configure.log >&2; exit 1; }
  fi
  touch "$build_stamp.new"
  building=0
  set +e
  cmake --build build -j "$(nproc)" --target dospc floppy_image command_com 2>&1 | tee build/run-build.log |
    while IFS= read -r line; do
      case "$line" in
        \[*%\]\ Building* | \[*%\]\ Linking* | \[*%\]\ Generating* | \[*%\]\ Packing* | \[*%\]\ Writing*)
          [ "$building" = 1 ] || echo "run.sh: building dospc and the DOS programs in build/ (the first time takes a minute or two)"
          building=1
          printf '\r  %s' "${line%%]*}]"
          ;;
      esac
    done
  build_status=${PIPESTATUS[0]}
  set -e
  if [ "$build_status" != 0 ]; then
    rm -f "$build_stamp.new"
    echo >&2
    tail -n 40 build/run-build.log >&2
    echo "run.sh: the build failed (whole log: build/run-build.log)" >&2
    exit 1
  fi
  mv "$build_stamp.new" "$build_stamp"
  [ -t 1 ] && printf '\r\033[K'
fi

# The transcript of an earlier run must not pass for this one's: dospc writes it only once it runs.
rm -f "$transcript"
where=$(mktemp)
trap 'rm -f "$where"' EXIT

# dospc runs as a child of this script, which passes on a stop signal (TERM, HUP, INT) it gets
# and then reports as after any other end. In the terminal dospc stays in this script's process
# group, which owns the terminal (its raw mode makes no signals of keys); otherwise it gets a
# session of its own, so that a signal sent to this script's whole group (Ctrl-C at the terminal,
# timeout(1)) reaches dospc once, from here: a second stop signal would end it at once.
detach=()
[ -t 0 ] && [ -t 1 ] || detach=(setsid)
child= pending= signalled=
forward() {
  signalled=1
  if [ -n "$child" ]; then kill -s "$1" "$child" 2>/dev/null || true; else pending=$1; fi
}
for sig in TERM HUP INT; do trap "forward $sig" "$sig"; done
"${detach[@]}" "$dospc" --drive A=build/tv4demo.img,ro "${drive_c[@]}" --cwd 'A:\' --where "$where" \
  --transcript "$transcript" "$@" 'Z:\COMMAND.COM' /K 'A:\INSTALL.COM' <&0 &
child=$!
[ -z "$pending" ] || kill -s "$pending" "$child" 2>/dev/null || true
status=0
wait "$child" || status=$?
# A signal cuts the wait short; dospc's own status comes from waiting again (127: it came already).
while [ -n "$signalled" ]; do
  signalled=
  again=0
  wait "$child" || again=$?
  [ "$again" = 127 ] || status=$again
done
trap - TERM HUP INT

# The installer's own status, from its end in the transcript.
installer=
[ ! -f "$transcript" ] ||
  installer=$(sed -n 's/^----- A:\\INSTALL\.COM ended, status \([0-9]*\) -----$/\1/p' "$transcript" | head -n 1)
if [ -s "$where" ]; then
  IFS=$'\t' read -r dos host < "$where"
  if [ -n "$installer" ]; then
    echo "(${dos} is ${host#"$root"/} on this machine; the installer exited with status ${installer})"
  else
    echo "(${dos} is ${host#"$root"/} on this machine; the installer did not run to its end)"
  fi
fi
if [ -n "$installer" ] && [ "$installer" != 0 ]; then
  # What the programs last said before the installer's closing clear screen: the archive
  # program's report of what went wrong, which that clear screen wiped from the display.
  last=$(awk -v cleared='----- screen cleared -----' '
    function keep() { kept = n; for (i = 1; i <= n; i++) said[i] = lines[i] }
    /^----- A:\\INSTALL\.COM ended, status / { if (n) kept = 0; exit }  # no closing clear: all still shown
    $0 == cleared { if (n) keep(); n = 0; next }
    /^----- .* ended, status [0-9]+ -----$/ { next }
    { line = $0; gsub(/\302\240/, " ", line); if (line ~ /[^ ]/) lines[++n] = line }
    END { for (i = (kept > 8 ? kept - 7 : 1); i <= kept; i++) print "  " said[i] }' "$transcript")
  if [ -n "$last" ]; then
    echo "What the programs said last before the installer ended:"
    printf '%s\n' "$last"
  fi
fi
if [ "${installer:-1}" != 0 ] && [ -s "$transcript" ]; then
  echo "The whole transcript of this run is in $transcript."
fi
exit "$status"
