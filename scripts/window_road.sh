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
  local cmdfile="$profile/commands.txt" log="$out/window.log" idle="$out/idle.conf"
  # Bounds for a slow machine, where a step may take many times as long as
  # on an idle one; they only end a run that has stopped moving.
  local start_limit=600 open_limit=600 slice_limit=1800 save_limit=900
  send() {  # seconds, command lines...
    local limit=$1; shift
    printf '%s\n' "$@" > "$cmdfile.part"
    mv "$cmdfile.part" "$cmdfile"
    # The program removes the file once it has read it.
    for _ in $(seq $((limit * 10))); do [ -e "$cmdfile" ] || return 0; sleep 0.1; done
    echo "The program did not read its commands: $* (see $log)." >&2
    return 1
  }
  # The program logs each command it refuses as one line
  # "Command refused: WORD: REASON" (a word it does not know among them) and
  # each message box a command from the command file brings as
  # "Message box: WORD: TEXT". The road reads every such line once.
  seen=0
  busy_refused=""
  # Looks at the lines logged since the last look. A refusal for being busy
  # adds its word to busy_refused (the command may be asked again); the
  # report of the G-code save is expected; any other line ends the run,
  # named. $1 says what the road was doing.
  check_log() {
    local lines line word n
    lines=$(grep -E '^(Command refused|Message box): ' "$log" 2>/dev/null | sed -n "$((seen + 1)),\$p" || true)
    [ -n "$lines" ] || return 0
    n=$(printf '%s\n' "$lines" | wc -l)
    seen=$((seen + n))
    while IFS= read -r line; do
      case "$line" in
        "Command refused: "*": the document is busy" | "Command refused: "*": a build is running")
          word=${line#Command refused: }
          busy_refused+="${word%%: *} " ;;
        "Message box: save: Save $gcode successed!") ;;
        *) echo "The program refused a command: $line (seen while $1)" >&2; return 1 ;;
      esac
    done <<< "$lines"
  }
  wait_for() {  # seconds, description, test...
    local limit=$1 what=$2 started=$SECONDS; shift 2
    while :; do
      if "$@"; then return 0; fi
      kill -0 "$pid" 2>/dev/null || { echo "The program ended while waiting for $what (see $log)." >&2; return 1; }
      check_log "waiting for $what" || return 1
      if [ $((SECONDS - started)) -ge "$limit" ]; then
        echo "Gave up waiting for $what after $limit s (see $log)." >&2
        return 1
      fi
      sleep 0.2
    done
  }
  # After a busy refusal of the command: true, after a pause, when there is
  # time to ask again.
  may_ask_again() {  # started, seconds, command asked
    if [ $((SECONDS - $1)) -ge "$2" ]; then
      echo "Gave up asking $3 after $2 s: the program stayed busy (see $log)." >&2
      return 1
    fi
    sleep 2
  }
  # Sends a command once and waits for its outcome: the test passes, or the
  # program refuses the command. A command refused because the program was
  # busy is asked again a moment later; any other refusal, and any message
  # box, ends the run.
  ask() {  # seconds, description, command, test...
    local limit=$1 what=$2 command=$3 started=$SECONDS mark; shift 3
    while :; do
      check_log "asking \"$command\"" || return 1
      mark=${#busy_refused}
      send "$start_limit" "$command" || return 1
      while :; do
        if "$@"; then return 0; fi
        kill -0 "$pid" 2>/dev/null || { echo "The program ended while waiting for $what (see $log)." >&2; return 1; }
        check_log "waiting for $what" || return 1
        case " ${busy_refused:mark}" in *" ${command%% *} "*) break ;; esac
        if [ $((SECONDS - started)) -ge "$limit" ]; then
          echo "Gave up waiting for $what after $limit s (see $log)." >&2
          return 1
        fi
        sleep 0.2
      done
      may_ask_again "$started" "$limit" "\"$command\" (waiting for $what)" || return 1
    done
  }
  stable_file() { [ -s "$1" ] && local a b && a=$(stat -c %s "$1") && sleep 1 && b=$(stat -c %s "$1") && [ "$a" = "$b" ]; }
  has_thumbnail() { stable_file "$gcode" && python3 "$here/gcode_thumbnail.py" "$gcode" > /dev/null; }
  screen="$out/screen/Xvfb_screen0"
  # Saving the configuration writes a file once the program has handled
  # every command before it and what they started (a program that refuses
  # commands while its document is busy refuses it then).
  idle_probe() {  # seconds, description
    rm -f "$idle"
    ask "$1" "$2" "save config $idle" test -s "$idle" || return 1
    rm -f "$idle"
  }
  # The window has settled when the screen is the same before and after a
  # turn of its event loop (an idle probe) and two seconds: a screen that
  # merely stood still while the program had no processor to draw with
  # (the slicing wait still up) changes in that turn.
  settle_window() {  # seconds
    local started=$SECONDS
    cp "$screen" "$out/screen/before"
    while :; do
      idle_probe "$1" "the window to settle" || return 1
      sleep 2
      if cmp -s "$screen" "$out/screen/before"; then return 0; fi
      cp "$screen" "$out/screen/before"
      if [ $((SECONDS - started)) -ge "$1" ]; then
        echo "Gave up waiting for the window to settle after $1 s (see $log)." >&2
        return 1
      fi
    done
  }

  HOME="$profile" XDG_CONFIG_HOME="$profile/.config" XDG_DATA_HOME="$profile/.local/share" \
    XDG_CACHE_HOME="$profile/.cache" XDG_RUNTIME_DIR="$profile" ORV3_COMMAND_FILE="$cmdfile" \
    "$program" > "$log" 2>&1 &
  pid=$!
  # A run that gives up does not leave the program behind.
  trap '[ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true' EXIT
  # Each command is sent once; only one the program refused for being busy
  # is sent again.
  local started=$SECONDS mark
  while :; do
    check_log "starting" || return 1
    mark=${#busy_refused}
    send "$start_limit" "open entity $model" || return 1
    idle_probe "$open_limit" "the model to be opened" || return 1
    case " ${busy_refused:mark}" in *" open "*) ;; *) break ;; esac
    may_ask_again "$started" "$open_limit" "\"open entity $model\"" || return 1
  done
  ask "$slice_limit" "the slice" "slice" stable_file "$profile/Temp_Task/$name.tsk"
  # The slice has ended (its wait has closed) once the program takes a
  # command again.
  idle_probe "$open_limit" "the end of the slice"
  # The picture is taken before the G-code is saved: saving a print file
  # reports itself in a message box over the window.
  settle_window "$open_limit"
  python3 "$here/xwd2png.py" "$screen" "$shot"
  rm -f "$out/screen/before"
  ask "$save_limit" "the G-code" "save task $gcode" stable_file "$gcode"
  wait_for "$save_limit" "the G-code's preview picture" has_thumbnail
  send "$start_limit" "exit" || return 1
  for _ in $(seq 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    echo "The program did not end on \"exit\"." >&2
    return 1
  fi
  wait "$pid"
  pid=""
}
if [ "${4:-}" = "--inside" ]; then
  inner
  exit
fi
xvfb-run -a -s "-screen 0 1024x720x24 -fbdir $out/screen" \
  bash "$0" "$program" "$model" "$out" --inside
echo "G-code written to $gcode (preview picture $(python3 "$here/gcode_thumbnail.py" "$gcode"))"
echo "Picture of the window: $shot"
