"""Prints an .xlsx file as JSON, read with openpyxl (a reader this project did not write):
the sheet's title, direction, frozen cell, the bold header row and every cell below it, dates as
YYYY-MM-DD (with the time when it has one) and the number format of each date cell."""
import datetime
import json
import sys

import openpyxl


def value_of(cell):
    value = cell.value
    if isinstance(value, datetime.datetime):
        text = value.strftime('%Y-%m-%d %H:%M') if (value.hour or value.minute) else value.strftime('%Y-%m-%d')
        return {'date': text, 'format': cell.number_format}
    return value


book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
rows = list(sheet.iter_rows())
header_index = next(i for i, row in enumerate(rows) if row[0].font and row[0].font.b and i > 1)
print(json.dumps({
    'title': sheet.title,
    'rtl': bool(sheet.sheet_view.rightToLeft),
    'freeze': sheet.freeze_panes,
    'heading': [rows[0][0].value, rows[1][0].value],
    'headerBold': all(c.font.b for c in rows[header_index] if c.value is not None),
    'header': [c.value for c in rows[header_index]],
    'rows': [[value_of(c) for c in row] for row in rows[header_index + 1:]],
}, ensure_ascii=False))
