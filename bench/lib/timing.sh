# Timing helpers for the scripted benchmarks (source it; needs $work, a scratch folder).

# "wall cpu peak_kB" of one run of a command, its output dropped.
measure() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/time.txt"
}
# "wall cpu peak_kB status" of one run, its standard output and error kept in
# the file $1 and its exit status the fourth field.
measure_to() {
  local out=$1 status=0
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$out" 2>&1 || status=$?
  tail -n 1 "$work/time.txt" | awk -v s="$status" '{printf "%s %.2f %s %s\n", $1, $2 + $3, $4, s}'
}
# The best wall time of five runs (a sixth, first, warms the page cache).
best_wall() {
  local best=""
  for _ in 1 2 3 4 5 6; do
    local w
    w=$(measure "$@" | cut -d' ' -f1)
    if [ -z "$best" ] || awk -v a="$w" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$w; fi
  done
  echo "$best"
}
