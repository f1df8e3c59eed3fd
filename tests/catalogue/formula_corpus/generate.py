#!/usr/bin/python3
"""Writes the formula corpus and the values LibreOffice Calc computes for it.

    /usr/bin/python3 tests/catalogue/formula_corpus/generate.py [OUTDIR]

OUTDIR (default tests/fixtures/catalogue/formula_corpus) receives:
- corpus_bron.xlsx: the workbook the corpus links to as [1] (constants only);
- corpus.xlsx: the formulas on sheet "Reken", the data they read on sheet "Data" (with a few
  formulas of its own), defined names, and the link to corpus_bron.xlsx. Written by openpyxl,
  so no formula cell holds a cached value;
- expected.json: per formula cell its formula and the value LibreOffice computed, read back by
  openpyxl (data_only) from the file LibreOffice saved after recalculating on load.

Needs python3-openpyxl and libreoffice-calc-nogui; the tests read only the committed files.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.packaging.relationship import Relationship
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.workbook.external_link.external import (
    ExternalBook, ExternalCell, ExternalLink, ExternalRow, ExternalSheetData,
    ExternalSheetDataSet, ExternalSheetNames)

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "fixtures", "catalogue", "formula_corpus")

# The linked workbook: sheet Prijzen.
BRON = {
    "B1": 12.5, "B2": -3, "B3": "zand", "B5": "#N/A", "B6": 8, "D1": True,
    "C1": 1, "C2": 2, "C3": 3, "C4": 4, "C5": 5,
}

# Sheet Data: constants of every kind, an empty A8, an error constant in A9, tables.
# LibreOffice has no boolean cells (TRUE is a 1 shown as TRUE), so the booleans stand apart
# from the ranges the aggregates read (C1, C2), but for a few cases that name the difference.
DATA = {
    "A1": 2, "A2": 3, "A3": -1.5, "A4": 0, "A5": "tekst", "A6": "4", "A7": 7,
    "A9": "#DIV/0!", "A10": 0.1, "A11": 2.675, "A12": 1e10, "A13": "Zand", "A14": "zand",
    "A15": "", "C1": True, "C2": False,
}
for i, (d, e, f, g) in enumerate([(0, "nul", 10, 60), (10, "tien", 20, 50),
                                  (20, "twintig", 30, 40), (50, "vijftig", 40, 30),
                                  (100, "honderd", 50, 20), (500, "vijfhonderd", 60, 10)], 1):
    DATA["D%d" % i], DATA["E%d" % i], DATA["F%d" % i], DATA["G%d" % i] = d, e, f, g
for i, (h, v) in enumerate([("Storten", 90), ("Op de kant", 45.5), ("Weilanddepot", 12),
                            ("Oeverblokken", 7)], 1):
    DATA["H%d" % i], DATA["I%d" % i] = h, v
for i, (k, t) in enumerate([(1, "a"), (2, "b"), (3, "c"), (4, "d"), (5, "e")]):
    col = "KLMNO"[i]
    DATA[col + "1"], DATA[col + "2"] = k, t
# Formulas on the data sheet, read by the corpus and reading it back.
DATA_FORMULAS = {
    "B1": "=A1*10",
    "B2": "=B1+Reken!A3",
    "B3": "=45*2",
}

NAMES = {
    "btw": "0.21",
    "tarief": "Data!$A$2",
    "tabel": "Data!$D$1:$F$6",
    "dubbel": "Data!$A$1*2",
}


def corpus():
    f = []
    # Order of evaluation: the first cells read cells further down and on the data sheet.
    f += ["=A3+1", "=A1*2", "=Data!B1+1", "=Data!B2*2", "=Data!B3", "=SUM(A1:A3)"]

    # Operators.
    f += ["=1+2*3", "=(1+2)*3", "=2^3^2", "=-2^2", "=2^-1", "=-Data!A1^2", "=10%",
          "=50%*Data!A2", "=Data!A1%", "=1/0", "=Data!A1/Data!A4", "=0/0", "=0^-1",
          "=(-8)^(1/3)", "=2^0.5", "=Data!A1&Data!A2", '="a"&"b"', '=1/3&""',
          '=Data!A10*3&""', '=TRUE&""', '=Data!A8&"x"', '=Data!A9&"x"', '="Zand"="zand"',
          "=Data!A13=Data!A14", '="a"<"B"', '="b"<"A"', '=1<"a"', '="a"<TRUE', "=TRUE>1",
          "=FALSE<TRUE", "=Data!A8=0", '=Data!A8=""', "=Data!A8=FALSE", "=1=1", "=1<>2",
          "=2<=2", "=3>=4", "=Data!A5+1", "=Data!A6+1", "=Data!C1+1", '="3"*"4"',
          "=-Data!A5", "=--Data!C1", "=+Data!A3", "=Data!A9+1", "=#N/A+1", "=#DIV/0!",
          "=1+#REF!", "=Data!A1=#N/A", "=Data!A12*Data!A12*Data!A12", "=1-0.9",
          "=0.1+0.2=0.3", '="abc"<>"ABC"', "=Data!A8+Data!A8", "=Data!A8*5", "=Data!C2+0", "=0^0", "=Data!A15&\"|\"", "=Data!A15=Data!A8",
          '=2&3*4', "=1+2&3", "=2*3>5", '="10"=10', "=Data!A3*-Data!A3"]

    inputs = ["Data!A1", "Data!A3", "Data!A4", "2.5", "-2.5", "Data!A5", "Data!A6", "Data!C1",
              "Data!A8", "Data!A9", "0.001", "100"]
    for fn in ["INT", "ABS", "SQRT", "EXP", "LN", "LOG10"]:
        f += ["=%s(%s)" % (fn, x) for x in inputs]

    rounding = [("2.675", "2"), ("Data!A11", "2"), ("-2.5", "0"), ("2.5", "0"),
                ("1234.5678", "-2"), ("1234.5678", "1.9"), ("-1234.5678", "-1"),
                ("0.1+0.2", "1"), ("Data!A10*3", "1"), ("Data!A8", "2"), ("Data!A5", "1"),
                ("1/3", "10"), ("Data!A12/7", "3")]
    for fn in ["ROUND", "ROUNDUP", "ROUNDDOWN"]:
        f += ["=%s(%s,%s)" % (fn, x, d) for x, d in rounding]

    f += ["=MOD(%s,%s)" % p for p in [("10", "3"), ("-10", "3"), ("10", "-3"), ("-10", "-3"),
                                      ("5.5", "2"), ("1", "0"), ("Data!A1", "Data!A2"),
                                      ("Data!A3", "1"), ("Data!A8", "2")]]
    f += ["=POWER(%s,%s)" % p for p in [("2", "10"), ("Data!A2", "Data!A1"), ("-8", "1/3"),
                                        ("0", "-1"), ("4", "0.5"), ("Data!C1", "2"), ("0", "0"),
                                        ("Data!A5", "2")]]

    arguments = ["Data!A1:A4", "Data!A1:A8", "Data!A1:A10", "Data!A1,Data!A2,5", "Data!A5:A8",
                 '1,TRUE,"3"', "Data!A7,Data!A6", "Data!D1:D6", "[1]Prijzen!B1:B6",
                 "[1]Prijzen!C1:C5", "tabel", "Data!A1:A4,Data!D1:D6,100"]
    for fn in ["SUM", "PRODUCT", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA"]:
        f += ["=%s(%s)" % (fn, a) for a in arguments]

    f += ['=IF(Data!A1>1,"groot","klein")', "=IF(Data!A4,1,2)", "=IF(Data!A8,1,2)",
          "=IF(Data!A5,1,2)", "=IF(Data!A9,1,2)", "=IF(TRUE,Data!A8)", "=IF(FALSE,1)",
          "=IF(1,,2)", '=IF(Data!A1=2,IF(Data!A2=3,"beide","een"),"geen")',
          "=IF(Data!A1>0,1/0,1)", "=IF(Data!C1,Data!A1,Data!A2)", "=IF(Data!A3<0,-Data!A3)"]
    f += ['=IFERROR(1/0,"fout")', "=IFERROR(Data!A9,0)", "=IFERROR(Data!A1,0)",
          '=IFERROR(VLOOKUP(7,tabel,2,FALSE),"niet gevonden")', "=IFERROR(Data!A5+1,-1)",
          "=IFERROR(Data!A8,5)", "=IFERROR(#N/A,#REF!)"]
    f += ["=AND(TRUE,1)", "=AND(Data!A1>1,Data!A2>5)", "=OR(Data!A1>1,Data!A2>5)",
          "=AND(Data!A1:A4)", "=OR(Data!A5:A8)", "=AND(Data!A5)", "=OR(Data!A9,TRUE)",
          "=NOT(Data!A4)", "=NOT(Data!A5)", "=NOT(1)", "=AND(Data!A8)", "=OR(0,FALSE)",
          "=NOT(Data!A1>Data!A2)", "=OR(Data!A13=Data!A14,1/0)"]
    f += ["=SUMPRODUCT(Data!D1:D6,Data!F1:F6)", "=SUMPRODUCT(Data!D1:D6)",
          "=SUMPRODUCT((Data!D1:D6>10)*Data!F1:F6)", "=SUMPRODUCT(Data!D1:D6,Data!F1:F5)",
          "=SUMPRODUCT(Data!A1:A8,Data!A1:A8)", "=SUMPRODUCT(Data!A1:A10)",
          "=SUMPRODUCT([1]Prijzen!C1:C5,[1]Prijzen!C1:C5)",
          '=SUMPRODUCT((Data!H1:H4="storten")*Data!I1:I4)',
          "=SUMPRODUCT(ROUND(Data!D1:D6/3,0))", "=SUMPRODUCT(--(Data!D1:D6>=20))",
          "=SUMPRODUCT(Data!D1:E6)", "=SUMPRODUCT(Data!D1:D6*Data!F1:F6)/SUM(Data!F1:F6)"]
    f += ["=VLOOKUP(20,Data!D1:F6,2,FALSE)", "=VLOOKUP(25,Data!D1:F6,2)",
          "=VLOOKUP(25,Data!D1:F6,3,TRUE)", "=VLOOKUP(-1,Data!D1:F6,2)",
          "=VLOOKUP(1000,tabel,3)", "=VLOOKUP(25,tabel,2,FALSE)", "=VLOOKUP(20,tabel,4,FALSE)",
          "=VLOOKUP(20,tabel,0,FALSE)", '=VLOOKUP("op de kant",Data!H1:I4,2,FALSE)',
          '=VLOOKUP("Weiland*",Data!H1:I4,2,FALSE)', "=VLOOKUP(Data!A9,tabel,2)",
          '=VLOOKUP("x",Data!H1:I4,2,FALSE)', "=VLOOKUP(50,tabel,2,0)",
          "=VLOOKUP(Data!A1*5,tabel,3,FALSE)+1"]
    f += ["=HLOOKUP(3,Data!K1:O2,2,FALSE)", "=HLOOKUP(3.5,Data!K1:O2,2)",
          "=HLOOKUP(9,Data!K1:O2,2)", "=HLOOKUP(0,Data!K1:O2,2)", "=HLOOKUP(2,Data!K1:O2,3,FALSE)",
          '=HLOOKUP(4,Data!K1:O2,2,FALSE)&"!"']
    f += ["=INDEX(tabel,3,2)", "=INDEX(Data!D1:F6,6,3)", "=INDEX(Data!D1:F6,7,1)",
          "=INDEX(Data!D1:D6,4)", "=INDEX(Data!K1:O1,3)", "=SUM(INDEX(Data!D1:F6,0,3))",
          "=SUM(INDEX(Data!D1:F6,2,0))", "=INDEX(Data!D1:F6,MATCH(50,Data!D1:D6,0),2)",
          "=INDEX([1]Prijzen!C1:C5,2)", "=INDEX(Data!A1:A10,9)", "=INDEX(Data!A1:A10,8)",
          "=INDEX(Data!D1:F6,2,4)"]
    f += ["=MATCH(50,Data!D1:D6,0)", "=MATCH(55,Data!D1:D6)", "=MATCH(55,Data!D1:D6,1)",
          '=MATCH("WEILANDDEPOT",Data!H1:H4,0)', '=MATCH("Op*",Data!H1:H4,0)',
          "=MATCH(7,Data!D1:D6,0)", "=MATCH(4,Data!K1:O1,0)", "=MATCH(-5,Data!D1:D6)",
          "=MATCH(45,Data!G1:G6,-1)", "=MATCH(Data!A9,Data!D1:D6,0)",
          "=MATCH(20,Data!D1:F6,0)", '=MATCH("?ten",Data!H1:H4,0)']
    f += ["=btw*100", "=tarief*2", "=dubbel+1", "=SUM(tabel)", "=onbekend+1",
          "=VLOOKUP(10,tabel,2,FALSE)", "=ROUND(Data!I2*(1+btw),2)"]
    f += ["=[1]Prijzen!B1*2", "=[1]Prijzen!B2+[1]Prijzen!B1", '=[1]Prijzen!B3&"!"',
          "=[1]Prijzen!B4+1", "=[1]Prijzen!B5", "=ROUND([1]Prijzen!B1/3,2)",
          '=IF([1]Prijzen!D1,"ja","nee")', "=SUM([1]Prijzen!B1:B6)", "=COUNT([1]Prijzen!B1:B6)", "=[1]Prijzen!B4",
          "=[1]Prijzen!$B$1+Data!$A$1"]

    # Nested, as cost tables nest them.
    f += ["=ROUND(AVERAGE(Data!D1:D6)*btw,2)",
          "=IF(AND(Data!A1>0,OR(Data!A2<0,Data!C1)),SUM(Data!A1:A4)^2,-1)",
          '=IFERROR(INDEX(Data!I1:I4,MATCH("Storten",Data!H1:H4,0))*1.21,0)',
          "=MAX(MIN(Data!D1:D6),ROUNDUP(SQRT(Data!A2),1))",
          '=SUMPRODUCT((Data!H1:H4<>"Storten")*(Data!I1:I4))/COUNTA(Data!H1:H4)',
          "=MOD(INT(Data!A12/7),100)", "=EXP(LN(Data!A2))", "=LOG10(POWER(10,Data!A1))",
          "=ABS(ROUNDDOWN(-Data!A11,1))", '=IF(Data!A4=0,"nul",1/Data!A4)',
          '=VLOOKUP(MAX(Data!D1:D6)/5,tabel,2)&" ton"',
          "=PRODUCT(Data!A1:A2,ROUND(Data!A11,1))", "=COUNT(Data!A1:A15)+COUNTA(Data!A1:A15)",
          "=AVERAGE(IF(Data!A1>0,Data!D1:D6,0))", "=SQRT(SUMPRODUCT(Data!D1:D6,Data!D1:D6))",
          "=IF(Data!A8=\"\",\"leeg\",\"gevuld\")", "=MIN(Data!A1:A4)*MAX(Data!A1:A4)",
          "=ROUND(-Data!A3*btw,0)+INT(-Data!A3)", "=IFERROR(1/Data!A4,MAX(Data!A1:A2))",
          "=AND(NOT(Data!C2),Data!C1,Data!A1<>Data!A2)",
          "=SUM(Data!C1:C2)", "=COUNT(Data!C1:C2)", "=AND(Data!C1:C2)", "=OR(Data!C1:C2)",
          "=COUNTA(Data!C1:C2)"]
    for fn in ["SUM", "AVERAGE", "MAX", "MIN", "PRODUCT"]:
        f += ["=ROUND(%s(Data!D1:D6)/7,%d)" % (fn, d) for d in (0, 1, 2)]
    return f


# Where LibreOffice gives another value than Excel, the value Excel gives (from Excel's
# documentation of the function or operator); the engine follows Excel there.
ERR = lambda code: {"error": code}
EXCEL = {
    # LibreOffice takes a cube root of a negative number and 0^negative as #NUM!.
    "=(-8)^(1/3)": ERR("#NUM!"), "=POWER(-8,1/3)": ERR("#NUM!"),
    "=0^-1": ERR("#DIV/0!"), "=POWER(0,-1)": ERR("#DIV/0!"),
    "=0^0": ERR("#NUM!"), "=POWER(0,0)": ERR("#NUM!"),
    # LibreOffice has no boolean type: TRUE is the number 1.
    '=TRUE&""': "TRUE", '="a"<TRUE': True, "=TRUE>1": True,
    "=SUM(Data!C1:C2)": 0, "=COUNT(Data!C1:C2)": 0,
    # Excel counts TRUE and the text "3" typed as arguments; LibreOffice refuses the text.
    '=SUM(1,TRUE,"3")': 5, '=PRODUCT(1,TRUE,"3")': 3, '=AVERAGE(1,TRUE,"3")': 5 / 3,
    '=MIN(1,TRUE,"3")': 1, '=MAX(1,TRUE,"3")': 3,
    # An argument outside the function's domain: Excel #NUM!, LibreOffice #VALUE!.
    "=SQRT(Data!A3)": ERR("#NUM!"), "=SQRT(-2.5)": ERR("#NUM!"),
    "=LN(Data!A3)": ERR("#NUM!"), "=LN(Data!A4)": ERR("#NUM!"), "=LN(-2.5)": ERR("#NUM!"),
    "=LN(Data!A8)": ERR("#NUM!"), "=LOG10(Data!A3)": ERR("#NUM!"),
    "=LOG10(Data!A4)": ERR("#NUM!"), "=LOG10(-2.5)": ERR("#NUM!"),
    "=LOG10(Data!A8)": ERR("#NUM!"),
    # A column, row or position beyond the table: Excel #REF!; a 2-D MATCH range #N/A.
    "=VLOOKUP(20,tabel,4,FALSE)": ERR("#REF!"), "=HLOOKUP(2,Data!K1:O2,3,FALSE)": ERR("#REF!"),
    "=INDEX(Data!D1:F6,7,1)": ERR("#REF!"), "=INDEX(Data!D1:F6,2,4)": ERR("#REF!"),
    "=MATCH(20,Data!D1:F6,0)": ERR("#N/A"),
    # LibreOffice rounds 1428571428.5714285 up at three decimals to 1428571428.57.
    "=ROUNDUP(Data!A12/7,3)": 1428571428.572,
}


def external_link():
    rows = {}
    for ref, v in BRON.items():
        rows.setdefault(int(ref[1:]), []).append((ref, v))
    sheet_rows = []
    for r in sorted(rows):
        cells = []
        for ref, v in sorted(rows[r]):
            if isinstance(v, bool):
                cells.append(ExternalCell(r=ref, t="b", v="1" if v else "0"))
            elif isinstance(v, str) and v.startswith("#"):
                cells.append(ExternalCell(r=ref, t="e", v=v))
            elif isinstance(v, str):
                cells.append(ExternalCell(r=ref, t="str", v=v))
            else:
                cells.append(ExternalCell(r=ref, v=repr(v)))
        sheet_rows.append(ExternalRow(r=r, cell=cells))
    book = ExternalBook(
        sheetNames=ExternalSheetNames(sheetName=["Prijzen"]),
        sheetDataSet=ExternalSheetDataSet(sheetData=[ExternalSheetData(sheetId=0, row=sheet_rows)]),
        id="rId1")
    link = ExternalLink(externalBook=book)
    link.file_link = Relationship(type="externalLinkPath", Target="corpus_bron.xlsx",
                                  TargetMode="External", Id="rId1")
    return link


def add_name(wb, name, text):
    defined = DefinedName(name=name, attr_text=text)
    if hasattr(wb.defined_names, "append"):
        wb.defined_names.append(defined)
    else:
        wb.defined_names[name] = defined


def write(out):
    bron = openpyxl.Workbook()
    ws = bron.active
    ws.title = "Prijzen"
    for ref, v in BRON.items():
        ws[ref] = v
    bron.save(os.path.join(out, "corpus_bron.xlsx"))

    wb = openpyxl.Workbook()
    reken = wb.active
    reken.title = "Reken"
    data = wb.create_sheet("Data")
    for ref, v in DATA.items():
        data[ref] = v
    for ref, text in DATA_FORMULAS.items():
        data[ref] = text
    formulas = corpus()
    for row, text in enumerate(formulas, 1):
        reken.cell(row=row, column=1).value = text
    for name, text in NAMES.items():
        add_name(wb, name, text)
    wb._external_links.append(external_link())
    wb.save(os.path.join(out, "corpus.xlsx"))
    return formulas


# A throw-away profile that recalculates every formula of an xlsx file on loading.
PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
  xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
</oor:items>
"""


def libreoffice_values(out, formulas):
    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "profile")
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as fh:
            fh.write(PROFILE)
        work = os.path.join(tmp, "in")
        os.makedirs(work)
        for name in ("corpus.xlsx", "corpus_bron.xlsx"):
            shutil.copy(os.path.join(out, name), work)
        result = os.path.join(tmp, "out")
        subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                        "--convert-to", "xlsx", "--outdir", result,
                        os.path.join(work, "corpus.xlsx")],
                       check=True, stdout=subprocess.DEVNULL)
        sheet = openpyxl.load_workbook(os.path.join(result, "corpus.xlsx"),
                                       data_only=True)["Reken"]
        cases = []
        for row, text in enumerate(formulas, 1):
            c = sheet.cell(row=row, column=1)
            if c.data_type == "e":
                value = {"error": c.value}
            else:
                value = c.value
            case = {"cell": "Reken!A%d" % row, "formula": text, "libreoffice": value}
            if text in EXCEL:
                case["excel"] = EXCEL[text]
            cases.append(case)
        missing = set(EXCEL) - set(formulas)
        if missing:
            raise SystemExit("differences named for formulas not in the corpus: %s" % missing)
        return cases


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
    os.makedirs(out, exist_ok=True)
    formulas = write(out)
    cases = libreoffice_values(out, formulas)
    with open(os.path.join(out, "expected.json"), "w") as fh:
        json.dump({"producer": "LibreOffice Calc, recalculated on load; read by openpyxl",
                   "cases": cases}, fh, indent=1, ensure_ascii=False)
        fh.write("\n")
    print("%d formulas" % len(cases))


if __name__ == "__main__":
    main()
