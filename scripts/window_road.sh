#!/usr/bin/env bash
# Runs the program window on a model the way a user would, without a screen:
# under a virtual X server it opens the model, slices it, takes a picture of
# the window (the sliced model in the layer view, no dialog over it), saves
# the G-code (with its preview picture), then quits.
#
# usage: window_road.sh PROGRAM MODEL OUT_DIR
# (It calls itself under the virtual server with a fourth word, --inside.)
# Prints the paths of the G-code and of the window picture; exits non-zero
# when a step does not finish.
set -euo pipefail
program="$(realpath "$1")"
model="$(realpath "$2")"
out="$(realpath -m "$3")"
here="$(cd "$(dirname "$0")" && pwd)"
name="$(basename "${model%.*}")"
mkdir -p "$out"

# A profile of its own, so a run neither reads nor changes the user's settings.
profile="$out/profile"
gcode="$out/$name.gcode"
shot="$out/$name-window.png"
if [ "${4:-}" != "--inside" ]; then
  rm -rf "$profile" "$out/screen"
  mkdir -p "$profile" "$out/screen"
  chmod 700 "$profile"
  # The first-start questions, answered once as a user would: there is no
  # printer-connection program here, so the start of the program would ask
  # for one in a file dialog over the window (a program that does nothing
  # stands in for it), and the first-start wizard is done with.
  mkdir -p "$profile/.config/Quillmar"
  printf '[ORV3.config]\ntovePath=%s\nnGuidePage=0\n' "$(type -P true)" \
    > "$profile/.config/Quillmar/Orv Vavira3.conf"
  rm -f "$gcode" "$shot"
fi

inner() {
  set -euo pipefail
  local cmdfile="$profile/commands.txt" log="$out/window.log"
  send() {
    printf '%s\n' "$@" > "$cmdfile.part"
    mv "$cmdfile.part" "$cmdfile"
    # The program removes the file once it has read it.
    for _ in $(seq 600); do [ -e "$cmdfile" ] || return 0; sleep 0.1; done
    echo "The program did not read its commands: $*" >&2
    return 1
  }
  wait_for() {  # seconds, description, test...
    local limit=$1 what=$2; shift 2
    for _ in $(seq $((limit * 5))); do
      if "$@"; then return 0; fi
      kill -0 "$pid" 2>/dev/null || { echo "The program ended while waiting for $what (see $log)." >&2; return 1; }
      sleep 0.2
    done
    echo "Gave up waiting for $what (see $log)." >&2
    return 1
  }
  retry_until() {  # seconds, interval, description, command, test...
    local limit=$1 every=$2 what=$3 command=$4 waited=0; shift 4
    while [ "$waited" -lt "$limit" ]; do
      send "$command"
      if wait_for "$every" "$what" "$@" 2>/dev/null; then return 0; fi
      kill -0 "$pid" 2>/dev/null || { echo "The program ended while waiting for $what (see $log)." >&2; return 1; }
      waited=$((waited + every))
    done
    echo "Gave up waiting for $what (see $log)." >&2
    return 1
  }
  stable_file() { [ -s "$1" ] && local a b && a=$(stat -c %s "$1") && sleep 1 && b=$(stat -c %s "$1") && [ "$a" = "$b" ]; }
  has_thumbnail() { stable_file "$gcode" && python3 "$here/gcode_thumbnail.py" "$gcode" > /dev/null; }
  # The screen has stopped changing (the slicing wait has closed).
  screen="$out/screen/Xvfb_screen0"
  settled_screen() {
    cp "$screen" "$out/screen/before" && sleep 2 && cmp -s "$screen" "$out/screen/before"
  }

  HOME="$profile" XDG_CONFIG_HOME="$profile/.config" XDG_DATA_HOME="$profile/.local/share" \
    XDG_CACHE_HOME="$profile/.cache" XDG_RUNTIME_DIR="$profile" ORV3_COMMAND_FILE="$cmdfile" \
    "$program" > "$log" 2>&1 &
  pid=$!
  send "open entity $model"
  # A command that arrives while the program is busy is refused, so the
  # slice and the save are asked again until their files appear.
  retry_until 900 30 "the slice" "slice" stable_file "$profile/Temp_Task/$name.tsk"
  # The slice has ended (its wait has closed) once the program takes a
  # command again: saving the configuration is refused while it is busy and
  # reports nothing when done.
  retry_until 300 10 "the end of the slice" "save config $out/idle.conf" test -s "$out/idle.conf"
  # The picture is taken before the G-code is saved: saving a print file
  # reports itself in a message box over the window.
  sleep 2
  wait_for 30 "the window to settle after the slice" settled_screen
  python3 "$here/xwd2png.py" "$screen" "$shot"
  rm -f "$out/screen/before" "$out/idle.conf"
  retry_until 300 20 "the G-code" "save task $gcode" stable_file "$gcode"
  wait_for 120 "the G-code's preview picture" has_thumbnail
  send "exit"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    echo "The program did not end on \"exit\"." >&2
    return 1
  fi
  wait "$pid"
  # A probe asked twice may have been answered twice.
  rm -f "$out/idle.conf"
}
if [ "${4:-}" = "--inside" ]; then
  inner
  exit
fi
QSG_RENDER_LOOP=basic xvfb-run -a -s "-screen 0 1024x720x24 -fbdir $out/screen" \
  bash "$0" "$program" "$model" "$out" --inside
echo "G-code written to $gcode (preview picture $(python3 "$here/gcode_thumbnail.py" "$gcode"))"
echo "Picture of the window: $shot"
