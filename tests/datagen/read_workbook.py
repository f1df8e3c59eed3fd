"""Prints the cached values and formulas of sheet 1, A1:S24, as openpyxl reads them.

usage: read_workbook.py FILE
"""
import json
import sys

import openpyxl

values = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]
formulas = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps({
    "values": [[values.cell(r, c).value for c in range(1, 20)] for r in range(1, 25)],
    "formulas": [[formulas.cell(r, c).value if formulas.cell(r, c).data_type == "f" else None
                  for c in range(1, 20)] for r in range(1, 25)],
}))
