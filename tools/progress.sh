# Sourced by tools/test and tools/demo: progress lines for long steps, so that minutes of apt or a
# build are not silent, and the times of all steps for the closing summary.
vesmira_started=${vesmira_started:-$(date +%s)}
vesmira_timings=()

# vesmira_timed LABEL COMMAND...: "== LABEL [T s]" at the start, a line every 30 s while it runs,
# "== LABEL: done in N s" (or "failed after") at the end; returns the command's status.
vesmira_timed() {
  local label=$1 t0 rc=0 ticker
  shift
  t0=$(date +%s)
  printf '== %s [%ds]\n' "$label" $((t0 - vesmira_started))
  (
    n=0
    # Short sleeps with quiet handles: once the ticker is killed nothing holds the output open.
    # It also ends by itself when the script has gone (an exit inside the step).
    while sleep 1 </dev/null >/dev/null 2>&1 && kill -0 $$ 2>/dev/null; do
      n=$((n + 1))
      [ $((n % 30)) != 0 ] || printf '   ... %s: %ds\n' "$label" "$n"
    done
  ) &
  ticker=$!
  "$@" || rc=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  local spent=$(($(date +%s) - t0))
  vesmira_timings+=("$label ${spent}s")
  if [ "$rc" = 0 ]; then
    printf '== %s: done in %ds\n' "$label" "$spent"
  else
    printf '== %s: failed after %ds\n' "$label" "$spent"
  fi
  return "$rc"
}

# One line with the time of every timed step and the total.
vesmira_timings_summary() {
  local IFS=,
  printf '== times:%s; total %ds\n' "${vesmira_timings[*]/#/ }" $(($(date +%s) - vesmira_started))
}
