#!/usr/bin/env bash
# Runs a command on a display of its own, a 1024x768 Xvfb with the openbox window manager, as the
# clinic's desktop runs the program: for tests of what only a window manager does (activation).
# Exits 77, which ctest counts as skipped, when Xvfb or openbox is not installed or does not start.
# Usage: tests/scripts/with-window-manager.sh COMMAND [ARGUMENTS...]
set -euo pipefail
for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/deps.sh installs it): skipped"
    exit 77
  fi
done
work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT
# Xvfb picks a free display itself and writes its number once it takes connections, so tests run
# side by side never share one.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
read -r -t 30 display <"$work/display" || true
if [ -z "$display" ]; then
  echo "Xvfb did not start: skipped"
  cat "$work/xvfb.log"
  exit 77
fi
export DISPLAY=":$display"
HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
# The window manager is up once it has named itself on the root window.
for _ in $(seq 1 100); do
  if command -v xprop >/dev/null; then
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  else
    sleep 2
    break
  fi
  sleep 0.1
done
if ! kill -0 "${pids[1]}" 2>/dev/null; then
  echo "openbox did not start: skipped"
  cat "$work/openbox.log"
  exit 77
fi
export QT_QPA_PLATFORM=xcb
"$@"
