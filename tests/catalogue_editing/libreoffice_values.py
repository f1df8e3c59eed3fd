#!/usr/bin/python3
"""Prints, as JSON, the values LibreOffice Calc computes for column A of the first sheet.

    /usr/bin/python3 libreoffice_values.py WORKBOOK.xlsx ROWS

Every formula is recalculated on loading (a throw-away profile), the result saved as xlsx
and read back by openpyxl: errors as {"error": code}.
"""

import json
import os
import subprocess
import sys
import tempfile

import openpyxl

PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
  xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""

book, rows = sys.argv[1], int(sys.argv[2])
with tempfile.TemporaryDirectory() as tmp:
    os.makedirs(os.path.join(tmp, "profile", "user"))
    with open(os.path.join(tmp, "profile", "user", "registrymodifications.xcu"), "w") as fh:
        fh.write(PROFILE)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(tmp, "profile"),
                    "--headless", "--convert-to", "xlsx", "--outdir", os.path.join(tmp, "out"),
                    book], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sheet = openpyxl.load_workbook(os.path.join(tmp, "out", os.path.basename(book)),
                                   data_only=True).worksheets[0]
    out = []
    for row in range(1, rows + 1):
        c = sheet.cell(row=row, column=1)
        out.append({"error": c.value} if c.data_type == "e" else c.value)
    print(json.dumps(out))
