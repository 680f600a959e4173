#!/usr/bin/env python3
"""Writes the workbooks under tests/data/xls/ as other spreadsheet programs store them.

    apt-get install python3-xlwt libreoffice-calc-nogui
    /usr/bin/python3 tools/xls/make_fixtures.py [tests/data/xls]

xlwt_*.xls come from python3-xlwt, lo_*.xls from LibreOffice Calc (a flat OpenDocument sheet
written here and converted with `soffice --headless --convert-to xls`). The files are committed, so
neither the build nor the tests need these programs. tests/platform/xls/XlsFixturesTest.cpp knows
their contents; the long texts are made by the same rule there (longText below).
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

import xlwt

HEADER = ["学名", "售价", "数量", "出生日期", "就诊时间", "备注", "报销", "金额", "品名", "多于两个", "除零"]

# One row per data row of the small workbooks; None is an empty cell.
ROWS = [
    ["阿司匹林", 12.5, 3, datetime.date(1980, 5, 17), datetime.datetime(2024, 3, 5, 9, 7, 2),
     "含空格 and English", True],
    ["布洛芬缓释胶囊", 0.25, -7, datetime.date(2001, 12, 31), datetime.datetime(1999, 12, 31, 23, 59, 59),
     None, False],
    [None, None, None, None, None, None, None],
    ["维生素C", 1234567.875, 65536, datetime.date(1900, 3, 1), datetime.datetime(2024, 2, 29, 12, 0, 0),
     "ü é ñ", None],
]

CJK = "诊所药品维生素阿司匹林布洛芬感冒灵颗粒板蓝根甘草片"


def long_text(n, seed):
    """Chinese characters, or ASCII letters in blocks of 1000 when seed is odd."""
    out = []
    for i in range(n):
        if seed % 2 and (i // 1000) % 2 == 0:
            out.append(chr(ord("a") + (i + seed) % 26))
        else:
            out.append(CJK[(i * 7 + seed) % len(CJK)])
    return "".join(out)


# (length, seed) of each long text, one per row below the header row of the *_long workbooks.
LONG = [(8200, 0), (20001, 1), (32767, 2), (32767, 3), (9000, 5), (5, 4)]


def xlwt_small(path):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    stamp = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")
    for c, h in enumerate(HEADER[:7]):
        ws.write(0, c, h)
    for r, row in enumerate(ROWS, start=1):
        for c, v in enumerate(row):
            if v is None:
                continue
            if isinstance(v, datetime.datetime):
                ws.write(r, c, v, stamp)
            elif isinstance(v, datetime.date):
                ws.write(r, c, v, date)
            else:
                ws.write(r, c, v)
    # A formatted blank at the end: present in the file, no value.
    ws.write(len(ROWS) + 3, 9, None, date)
    wb.add_sheet("第二页").write(0, 0, "另一张表")
    wb.save(path)


def xlwt_long(path):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    for c, h in enumerate(["编号", "内容", "后续"]):
        ws.write(0, c, h)
    for r, (n, seed) in enumerate(LONG, start=1):
        ws.write(r, 0, r)
        ws.write(r, 1, long_text(n, seed))
        ws.write(r, 2, "跟随%d" % r)
    wb.save(path)


FODS_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="Nd"><number:year number:style="long"/><number:text>-</number:text>
  <number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <number:date-style style:name="Ncn"><number:year number:style="long"/><number:text>年</number:text>
  <number:month/><number:text>月</number:text><number:day/><number:text>日</number:text></number:date-style>
 <number:date-style style:name="Ndt"><number:year number:style="long"/><number:text>/</number:text>
  <number:month/><number:text>/</number:text><number:day/><number:text> </number:text>
  <number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/>
  <number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
 <number:time-style style:name="Nt"><number:hours number:style="long"/><number:text>:</number:text>
  <number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
 <number:percentage-style style:name="Np"><number:number number:decimal-places="0" number:min-integer-digits="1"/>
  <number:text>%</number:text></number:percentage-style>
 <number:currency-style style:name="Nm"><number:currency-symbol>￥</number:currency-symbol>
  <number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:currency-style>
 <style:style style:name="cd" style:family="table-cell" style:data-style-name="Nd"/>
 <style:style style:name="ccn" style:family="table-cell" style:data-style-name="Ncn"/>
 <style:style style:name="cdt" style:family="table-cell" style:data-style-name="Ndt"/>
 <style:style style:name="ct" style:family="table-cell" style:data-style-name="Nt"/>
 <style:style style:name="cp" style:family="table-cell" style:data-style-name="Np"/>
 <style:style style:name="cm" style:family="table-cell" style:data-style-name="Nm"/>
 <style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold" fo:color="#ff0000"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
"""
FODS_TAIL = "</office:spreadsheet></office:body></office:document>\n"


def cell(value, style=None, formula=None):
    attrs = ""
    if style:
        attrs += ' table:style-name="%s"' % style
    if formula:
        attrs += ' table:formula="%s"' % escape(formula, {'"': "&quot;"})
    if value is None:
        return "<table:table-cell%s/>" % attrs
    if isinstance(value, bool):
        return ('<table:table-cell%s office:value-type="boolean" office:boolean-value="%s"/>'
                % (attrs, "true" if value else "false"))
    if isinstance(value, datetime.datetime):
        return ('<table:table-cell%s office:value-type="date" office:date-value="%s"/>'
                % (attrs, value.strftime("%Y-%m-%dT%H:%M:%S")))
    if isinstance(value, datetime.date):
        return ('<table:table-cell%s office:value-type="date" office:date-value="%s"/>'
                % (attrs, value.isoformat()))
    if isinstance(value, datetime.time):
        return ('<table:table-cell%s office:value-type="time" office:time-value="PT%02dH%02dM%02dS"/>'
                % (attrs, value.hour, value.minute, value.second))
    if isinstance(value, (int, float)):
        kind = "percentage" if style == "cp" else "currency" if style == "cm" else "float"
        extra = ' office:currency="CNY"' if kind == "currency" else ""
        return ('<table:table-cell%s office:value-type="%s"%s office:value="%r"/>'
                % (attrs, kind, extra, value))
    if isinstance(value, tuple):  # rich text: (plain, bold red)
        return ('<table:table-cell%s office:value-type="string"><text:p>%s<text:span text:style-name="T1">%s'
                "</text:span></text:p></table:table-cell>" % (attrs, escape(value[0]), escape(value[1])))
    return ('<table:table-cell%s office:value-type="string"><text:p>%s</text:p></table:table-cell>'
            % (attrs, escape(value)))


def table(name, rows):
    out = ['<table:table table:name="%s">' % escape(name)]
    for row in rows:
        out.append("<table:table-row>" + "".join(row) + "</table:table-row>")
    out.append("</table:table>")
    return "\n".join(out)


def lo_small_rows():
    rows = [[cell(h) for h in HEADER]]
    styles = [None, None, None, "cd", "cdt", None, None]
    for r, row in enumerate(ROWS, start=2):
        cells = [cell(v, styles[c]) for c, v in enumerate(row)]
        if any(v is not None for v in row):
            cells += [
                cell(None, formula="of:=[.B%d]*[.C%d]" % (r, r)),
                cell(None, formula='of:=[.A%d]&"片"' % r),
                cell(None, formula="of:=[.C%d]>2" % r),
                cell(None, formula="of:=1/0"),
            ]
        rows.append(cells)
    # Number formats that are not dates, a Chinese date, a time alone and a rich text.
    rows.append([cell(0.25, "cp"), cell(1234.5, "cm"), cell(datetime.date(2024, 3, 5), "ccn"),
                 cell(datetime.time(23, 59, 59), "ct"), cell(("普通", "加粗红字"))])
    return rows


def lo_fods(rows, null_date=None):
    settings = ""
    if null_date:
        settings = ('<table:calculation-settings><table:null-date table:date-value="%s"/>'
                    "</table:calculation-settings>" % null_date)
    return FODS_HEAD + settings + table("Sheet1", rows) + FODS_TAIL


def lo_long_rows():
    rows = [[cell("编号"), cell("内容"), cell("后续")]]
    for r, (n, seed) in enumerate(LONG, start=1):
        rows.append([cell(r), cell(long_text(n, seed)), cell("跟随%d" % r)])
    return rows


def lo_convert(out_dir, sources):
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for name, text in sources.items():
            p = os.path.join(tmp, name + ".fods")
            with open(p, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(p)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", "xls", "--outdir", tmp] + paths,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in sources:
            shutil.copy(os.path.join(tmp, name + ".xls"), os.path.join(out_dir, name + ".xls"))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "tests", "data", "xls")
    os.makedirs(out_dir, exist_ok=True)
    xlwt_small(os.path.join(out_dir, "xlwt_small.xls"))
    xlwt_long(os.path.join(out_dir, "xlwt_long.xls"))
    lo_convert(out_dir, {
        "lo_small": lo_fods(lo_small_rows()),
        "lo_1904": lo_fods(lo_small_rows(), "1904-01-01"),
        "lo_long": lo_fods(lo_long_rows()),
    })


if __name__ == "__main__":
    main()
