#!/usr/bin/env bash
# Writes the import test workbooks of tests/data/import as another spreadsheet program writes them:
# LibreOffice Calc saving "MS Excel 97" from a CSV it has typed (dates as date cells, numbers as
# numbers, empty cells left out). persons-calc.xls is long enough for a workbook stream of the
# regular layout; persons-calc-small.xls keeps its stream in the compound file's mini stream.
set -euo pipefail
out=$(cd "$(dirname "$0")/../tests/data/import" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

persons() {
  echo '姓名,性别,出生日期,村组,联系方式'
  echo '张三,男,1980-05-03 14:30:00,东村,13800000000'
  echo '李四,女,1975-11-20,,'
  for ((i = 3; i <= $1; i++)); do
    printf '王%d,男,19%02d-01-%02d,西村,\n' "$i" $((i % 100)) $((i % 28 + 1))
  done
}
# Calc names the sheet after the file it typed.
write() {
  mkdir -p "$work/$1"
  persons "$2" > "$work/$1/Sheet1.csv"
  soffice --headless --infilter="CSV:44,34,76,1" --convert-to 'xls:MS Excel 97' \
    --outdir "$work/$1" "$work/$1/Sheet1.csv" >/dev/null
  cp "$work/$1/Sheet1.xls" "$out/$1.xls"
}
write persons-calc 120
write persons-calc-small 2
