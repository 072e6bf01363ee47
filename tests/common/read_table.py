#!/usr/bin/env python3
"""Reads an exported table back with independent readers and prints it as JSON.

XLSX through openpyxl, CSV through the csv module (";" and UTF-8 with its BOM). Each
cell becomes {"date": "YYYY-MM-DD"}, {"time": "hh:mm:ss"}, a number, a string or null;
for XLSX the sheet's frozen cell, each column's width, and the number format of the
first data row's cells come along.
"""
import csv
import datetime
import json
import sys


def cell(value):
    if isinstance(value, datetime.datetime):
        if value.time() == datetime.time(0):
            return {"date": value.date().isoformat()}
        return {"datetime": value.isoformat()}
    if isinstance(value, datetime.date):
        return {"date": value.isoformat()}
    if isinstance(value, datetime.time):
        return {"time": value.isoformat()}
    return value


def read_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows = [[cell(c.value) for c in row] for row in sheet.iter_rows()]
    second = list(sheet.iter_rows(min_row=2, max_row=2))
    return {
        "sheet": sheet.title,
        "frozen": sheet.freeze_panes,
        "widths": {k: v.width for k, v in sheet.column_dimensions.items()},
        "formats": [c.number_format for c in second[0]] if second else [],
        "is_date": [c.is_date for c in second[0]] if second else [],
        "header_bold": [bool(c.font.b) for c in next(sheet.iter_rows(max_row=1))] if rows else [],
        "rows": rows,
    }


def read_csv(path):
    with open(path, "rb") as f:
        raw = f.read()
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, delimiter=";"))
    return {"bom": raw.startswith(b"\xef\xbb\xbf"), "crlf_lines": raw.count(b"\r\n"),
            "lf_lines": raw.count(b"\n"), "rows": rows}


path = sys.argv[1]
print(json.dumps(read_csv(path) if path.lower().endswith(".csv") else read_xlsx(path)))
