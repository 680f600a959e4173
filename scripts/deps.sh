#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libsqlcipher-dev sqlcipher libfreexl-dev unixodbc-dev unixodbc odbcinst tdsodbc libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk poppler-utils xvfb xauth openbox x11-utils python3 clang-format clang
  tzdata
)
# One query for all of them: a package is missing unless dpkg reports it installed.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null \
  | awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qx "$p" <<<"$installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The program names its SQL Server driver "SQL Server"; FreeTDS answers to that name.
if ! odbcinst -q -d -n "SQL Server" >/dev/null 2>&1; then
  tds=$(ls /usr/lib/*/odbc/libtdsodbc.so 2>/dev/null | head -n 1)
  if [ -n "$tds" ]; then
    printf '[SQL Server]\nDescription=FreeTDS ODBC driver for SQL Server\nDriver=%s\n' "$tds" \
      | $sudo odbcinst -i -d -r >/dev/null
  fi
fi
