#!/usr/bin/env bash
# Installs what is missing, builds, creates an installation in ./install on first run and starts Pellora.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/deps.sh"
# Only what it runs: the program, the report server, the installer and the registration tool
# (build/platform/com/vexa-regsvr), no tests or benchmarks.
"$top/scripts/build.sh" --target Pellora Vexaprint pellora-install vexa-regsvr
build=${PELLORA_BUILD_DIR:-$top/build}
inst=${PELLORA_INSTALL_DIR:-$top/install}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
if [ ! -f "$inst/data/data.edb" ]; then
  user=${PELLORA_USER:-admin}
  echo "Creating a new installation in $inst for the user \"$user\"."
  "$build/tools/pellora-install" --dir "$inst" --user "$user"
else
  # The installation runs the program just built; its data stay as they are, and its report
  # server is registered again (another installation on this account may have taken it over).
  "$build/tools/pellora-install" --update "$inst"
fi
exec "$inst/Pellora" "$@"
