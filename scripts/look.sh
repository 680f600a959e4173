#!/usr/bin/env bash
# Runs Pellora on a fresh installation under Xvfb with a window manager and takes screenshots, as a
# user would see the program. Usage: scripts/look.sh OUTDIR [WIDTHxHEIGHT] [CLINIC NAME]
# Needs xvfb, openbox, xdotool and imagemagick (apt-get install them by hand; the tests do not).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?output folder}
size=${2:-1024x768}
clinic=${3:-}
build=${PELLORA_BUILD_DIR:-$top/build}
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export LANG=C.UTF-8 LC_ALL=C.UTF-8 PELLORA_COM_REGISTRY=$work/com-registry.json
printf 'look\n' | "$build/tools/pellora-install" --dir "$work/inst" --user admin >/dev/null
if [ -n "$clinic" ]; then
  sqlcipher "$work/inst/data/data.edb" >/dev/null <<SQL
PRAGMA key = "x'$(tr -d ' \n' <"$work/inst/pellora.key")'";
update PJ_Conn set 门诊名称='$clinic' where 编号=1;
SQL
fi
export DISPLAY=:77
Xvfb :77 -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
sleep 1
openbox >/dev/null 2>&1 &
sleep 1
"$work/inst/Pellora" >/dev/null 2>&1 &
sleep 3
shot() { import -window root "$out/$1.png"; }
shot login
xdotool type --delay 50 look
xdotool key Return
sleep 2
shot main
xdotool key alt+q
sleep 1
shot menu-jbzl
xdotool key Up Right
sleep 1
shot menu-qita
xdotool key Return
sleep 2
shot dictionary
xdotool key Escape
sleep 1
for m in e w; do
  xdotool key alt+$m
  sleep 1
  shot menu-$m
  xdotool key Escape
  sleep 1
done
