#!/usr/bin/env bash
# Runs the fuzz targets on their seed corpus, each with its own input length
# limit, and prints a summary: per target the time run, the inputs executed,
# the coverage reached (edges "cov" and features "ft"), the corpus size, the
# peak memory and the result.
#
#   fuzz/run.sh [-b build-tree] [-m minutes | -s seconds] [-j parallel] [-t hang-seconds] [-o out-folder] [target...]
#
# Defaults: the tree build/fuzz (configured as in scripts/test.sh), 10
# minutes a target, one target at a time, every target, the output under
# <build-tree>/runs/<date>. The targets' new inputs go to
# <out>/corpus/<target>/ (the committed seeds in fuzz/corpus/ stay as they
# are), crashes, leaks and hangs to <out>/crashes/<target>/, the logs to
# <out>/logs/. Exits non-zero when any target found a fault. An input is a
# hang when it runs for 30 seconds (-t): on a loaded machine a process may
# stall for seconds, and inputs over 10 seconds are only kept and counted.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tree="$here/../build/fuzz"
seconds=600
parallel=1
hang=30
out=""
while getopts "b:m:s:j:t:o:h" opt; do
  case "$opt" in
    b) tree="$OPTARG" ;;
    m) seconds=$((OPTARG * 60)) ;;
    s) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    t) hang="$OPTARG" ;;
    o) out="$OPTARG" ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
bin="$tree/fuzz"
[ -d "$bin" ] || { echo "no fuzz targets in $bin: build them first (see fuzz/README.md)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for d in "$here"/corpus/*/; do targets+=("$(basename "$d")"); done
fi
[ -n "$out" ] || out="$tree/runs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out/logs"

export LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="print_stacktrace=1"
# Leaks inside system libraries are not reported (lsan.supp); for the targets
# whose input reaches Qt's JSON parser, those inside Qt Core neither (see
# lsan_qtjson.supp).
qt_json_targets=" frames project web "

# The longest input each target is given, in bytes: room for what its reader
# takes in one piece, so that long inputs are tried from the start instead
# of growing slowly from the largest seed (libFuzzer's own limit).
max_len_of() {
  case "$1" in
    stl|obj|orv3|msh|amf) echo 262144 ;;   # a mesh of some thousand triangles
    task) echo 262144 ;;                    # a task of many layers
    merge_task|merge_gcode) echo 524288 ;;  # two to four such files
    config) echo 262144 ;;                  # a whole configuration (the default is 195 KB)
    material) echo 1048576 ;;               # a database as large as the shipped ones
    project) echo 16384 ;;                  # a project description names files, it holds none
    frames) echo 524288 ;;                  # floods of frames and frames of thousands of records
    web) echo 65536 ;;                      # a reply of the service, far above what it sends
    *) echo 65536 ;;
  esac
}

run_one() {
  local t="$1"
  mkdir -p "$out/corpus/$t" "$out/crashes/$t"
  local start end rc=0
  local supp="$here/lsan.supp"
  [[ "$qt_json_targets" == *" $t "* ]] && supp="$here/lsan_qtjson.supp"
  start=$(date +%s)
  LSAN_OPTIONS="suppressions=$supp:print_suppressions=0" "$bin/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len_of "$t")" -timeout="$hang" -rss_limit_mb=2048 -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="$out/crashes/$t/" \
    "$out/corpus/$t" "$here/corpus/$t" >"$out/logs/$t.log" 2>&1 || rc=$?
  end=$(date +%s)
  echo "$rc $((end - start))" >"$out/logs/$t.status"
}

running=0
for t in "${targets[@]}"; do
  [ -x "$bin/fuzz_$t" ] || { echo "no target fuzz_$t" >&2; exit 2; }
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
{
  printf '%-12s %6s %10s %7s %7s %6s %8s %7s  %s\n' target seconds executions cov ft corpus exec/s rss_mb result
  for t in "${targets[@]}"; do
    log="$out/logs/$t.log"
    read -r rc took <"$out/logs/$t.status"
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    [ -n "$runs" ] || runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
    cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | cut -d' ' -f2 || true)
    ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | cut -d' ' -f2 || true)
    corp=$(grep -oE 'corp: [0-9]+' <<<"$last" | cut -d' ' -f2 || true)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    result=ok
    slow=$(find "$out/crashes/$t" -name 'slow-unit-*' | wc -l)
    [ "$slow" = 0 ] || result="ok, $slow input(s) over 10 s (kept in $out/crashes/$t)"
    if [ "$rc" != 0 ]; then
      failed=1
      if grep -q 'ERROR: libFuzzer: timeout' "$log"; then result=hang
      elif grep -q 'ERROR: LeakSanitizer' "$log"; then result=leak
      elif grep -q 'out-of-memory' "$log"; then result=out-of-memory
      elif grep -q 'runtime error:' "$log"; then result=undefined-behaviour
      else result=crash
      fi
      result="$result (exit $rc; see $log)"
    fi
    printf '%-12s %6s %10s %7s %7s %6s %8s %7s  %s\n' "$t" "$took" "${runs:-?}" "${cov:-?}" "${ft:-?}" \
      "${corp:-?}" "$(( ${runs:-0} / (took > 0 ? took : 1) ))" "${rss:-?}" "$result"
  done
} | tee "$out/summary.txt"
echo "output: $out"
exit "$failed"
