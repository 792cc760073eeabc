#!/usr/bin/env bash
# Builds what it needs and starts the PC in this terminal as a user who typed INSTALL at the
# distribution floppy's prompt: COMMAND.COM on A: (the floppy image build/tv4demo.img,
# write-protected, the current drive) runs A:\INSTALL.COM; C: is ./drive_c (created when missing)
# unless the options mount another C:.
# When the installer ends, the user is at the live DOS prompt it left; EXIT ends the run.
#
#   ./run.sh [dospc options]      e.g. ./run.sh --drive D=/tmp/d  (see build/src/dospc/dospc --help)
#
# The run's transcript (everything the programs wrote to the screen) is kept in build/last-run.txt.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

scripts/setup.sh

# Configure once; build what the run needs. A build that has work to do shows its progress.
if [ ! -f build/CMakeCache.txt ]; then
  echo "run.sh: configuring the build in build/"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build-configure.log 2>&1 \
    || { cat build-configure.log >&2; exit 1; }
  rm -f build-configure.log
fi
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
  echo >&2
  tail -n 40 build/run-build.log >&2
  echo "run.sh: the build failed (whole log: build/run-build.log)" >&2
  exit 1
fi
[ -t 1 ] && printf '\r\033[K'

# C: is ./drive_c unless the options mount a C: of their own.
drive_c=(--drive C=drive_c)
for arg in "$@"; do
  case "$arg" in [Cc]=*) drive_c=() ;; esac
done
[ ${#drive_c[@]} -eq 0 ] || mkdir -p drive_c
transcript=build/last-run.txt
where=$(mktemp)
trap 'rm -f "$where"' EXIT
status=0
build/src/dospc/dospc --drive A=build/tv4demo.img,ro "${drive_c[@]}" --cwd 'A:\' --where "$where" \
  --transcript "$transcript" "$@" 'Z:\COMMAND.COM' /K 'A:\INSTALL.COM' || status=$?

# The installer's own status, from its end in the transcript.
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
if [ "${installer:-1}" != 0 ]; then
  echo "The whole transcript of this run is in build/last-run.txt."
fi
exit "$status"
