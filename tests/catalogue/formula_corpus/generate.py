#!/usr/bin/python3
"""Writes the formula corpus and the values LibreOffice Calc computes for it.

    /usr/bin/python3 tests/catalogue/formula_corpus/generate.py [OUTDIR]

OUTDIR (default tests/fixtures/catalogue/formula_corpus) receives:
- corpus_bron.xlsx: the workbook the corpus links to as [1] (constants only);
- corpus.xlsx: the formulas of the first functions on sheet "Reken", those of the functions
  of cost tables, array constants, whole columns and rows and 3-D references on sheet
  "Functies" (stored with "_xlfn." where Excel writes it), the data they read on sheet "Data"
  (with a few formulas of its own) and sheets "Kw1" to "Kw3", defined names, and the link to
  corpus_bron.xlsx. Written by openpyxl, so no formula cell holds a cached value;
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


# ---- The functions of cost tables (sheet "Functies") ----------------------------------------

# Data for them, on sheet Data beside the first tables: a tariff list with a text number and
# an empty cell (Q), categories (R), sorted keys (S) with labels (T), texts in several
# alphabets (U), numbers for the statistics (V), a range with an error (W), a column read
# whole (X), a row read whole (20).
DATA.update({
    "Q1": 10, "Q2": 20, "Q3": "30", "Q4": 40, "Q6": 50, "Q7": -5, "Q8": 0,
    "R1": "zand", "R2": "Klei", "R3": "ZAND", "R4": "slib", "R5": "zandgrond", "R6": "",
    "R7": "klei", "R8": "Zand?",
    "U1": "één", "U2": "ÉÉN", "U3": "Straße", "U4": "  twee  spaties ", "U5": "Oeverblokken",
    "U6": "dijk-versterking", "U7": "ÇA", "U8": "ça",
    "V1": 2, "V2": 4, "V3": 4, "V4": 4, "V5": 5, "V6": 5, "V7": 7, "V8": 9,
    "W1": 1, "W2": "#N/A", "W3": 3,
    "X1": 1, "X2": 2, "X3": "x", "X5": 4,
    "A20": 1, "B20": 2, "C20": 3, "D20": "t", "E20": 5,
})
for i, (k, t) in enumerate([(0, "a"), (5, "b"), (10, "c"), (20, "d"), (50, "e"), (100, "f"),
                            (200, "g"), (500, "h")], 1):
    DATA["S%d" % i], DATA["T%d" % i] = k, t
# Three quarters for the 3-D references.
QUARTERS = {"Kw1": {"B2": 10, "B3": 1}, "Kw2": {"B2": 20, "B3": 2}, "Kw3": {"B2": 30, "B3": "x"}}

# Functions written with "_xlfn." in a file, as Excel writes them.
FUTURE = ["CEILING.MATH", "FLOOR.MATH", "MAXIFS", "MINIFS", "IFS", "SWITCH", "IFNA", "XLOOKUP",
          "RANK.EQ", "STDEV.S", "STDEV.P", "VAR.S", "VAR.P", "CONCAT", "TEXTJOIN"]


def as_stored(text):
    import re
    for name in sorted(FUTURE, key=len, reverse=True):
        text = re.sub(r"(?<![A-Z._])" + re.escape(name) + r"\(", "_xlfn." + name + "(", text)
    return text


def functions_corpus():
    f = []
    nums = ["Data!A1", "Data!A3", "Data!A4", "2.5", "-2.5", "Data!A5", "Data!A6", "Data!A8",
            "Data!A9", "0.5", "-0.5", "1E15"]
    for fn in ["SIGN", "TRUNC", "EVEN", "ODD"]:
        f += ["=%s(%s)" % (fn, x) for x in nums]
    f += ["=PI()", "=PI()*2", "=ROUND(PI(),4)", "=TRUNC(-2.75,1)", "=TRUNC(1234.567,-2)",
          "=TRUNC(PI(),3)"]
    pairs = [("2.5", "1"), ("-2.5", "-2"), ("-2.5", "2"), ("2.5", "-1"), ("0", "3"),
             ("7", "0"), ("4.42", "0.05"), ("Data!A1", "Data!A2"), ("Data!A8", "2"),
             ("Data!A5", "1"), ("1.5", "0.1"), ("-7", "3")]
    for fn in ["CEILING", "FLOOR", "MROUND", "QUOTIENT"]:
        f += ["=%s(%s,%s)" % (fn, x, s) for x, s in pairs]
    for fn in ["CEILING.MATH", "FLOOR.MATH"]:
        f += ["=%s(%s)" % (fn, x) for x in ["2.5", "-2.5", "Data!A3", "0", "Data!A8"]]
        f += ["=%s(%s,%s)" % (fn, x, s) for x, s in [("6.7", "2"), ("-6.7", "2"), ("-6.7", "-2"),
                                                     ("6.7", "0"), ("24.3", "5")]]
        f += ["=%s(%s,%s,%s)" % (fn, x, s, m) for x, s, m in [("-6.7", "2", "1"), ("-6.7", "2", "0"),
                                                              ("6.7", "2", "1"), ("-5.5", "1", "-1")]]
    f += ["=GCD(%s)" % a for a in ["12,18", "24,36,60", "0,5", "0,0", "7", "12.9,18.2", "-4,2",
                                   "Data!D1:D6", "Data!V1:V8", "{12,18;24,30}"]]
    f += ["=LCM(%s)" % a for a in ["4,6", "3,5,7", "0,5", "1", "2.7,3", "-4,2", "Data!V1:V4",
                                   "{4,6,8}"]]
    f += ["=LOG(%s)" % a for a in ["100", "8,2", "1000,10", "Data!A4", "-1", "10,1", "10,0",
                                   "Data!A1,Data!A2", "1", "0.001", "Data!A5", "Data!A6,2"]]
    # MOD where the quotient is large, and the sign rules.
    f += ["=MOD(%s)" % a for a in ["1E15,7", "-1E15,7", "1E15,-7", "999999999999999,7",
                                   "123456789012345,97", "2^50,3", "3E15,7", "0.3,0.1",
                                   "0.7,0.1", "-0.3,0.1", "12.3,0.01", "5.5,-2", "2.6,1.3",
                                   "1E10,3", "2^48+1,3"]]

    # Criteria: numbers, text, wildcards, operators, the empty cell, text numbers.
    crits = ['">15"', '"<=20"', '"<>20"', "20", '"20"', '"30"', '">=0"', '"<0"', '""', '"="',
             '"<>"', "Data!A1*10", '">"&Data!A1*10']
    for fn in ["COUNTIF", "SUMIF"]:
        f += ["=%s(Data!Q1:Q8,%s)" % (fn, c) for c in crits]
    f += ["=AVERAGEIF(Data!Q1:Q8,%s)" % c for c in ['">15"', '"<0"', '">1000"', "20", '"<>"']]
    text_crits = ['"zand"', '"ZAND"', '"zand*"', '"*and*"', '"?and"', '"<>zand"', '"klei"',
                  '"Zand~?"', '"z*d"', '"<m"', '">=klei"', '"*"', '"?????"']
    f += ["=COUNTIF(Data!R1:R8,%s)" % c for c in text_crits]
    f += ["=SUMIF(Data!R1:R8,%s,Data!Q1:Q8)" % c for c in text_crits]
    f += ["=AVERAGEIF(Data!R1:R8,%s,Data!Q1:Q8)" % c for c in ['"zand"', '"klei"', '"slib"',
                                                                '"geen"', '"*"']]
    f += ["=COUNTIF(Data!H1:H4,\"*de*\")", "=SUMIF(Data!H1:H4,\"op*\",Data!I1:I4)",
          "=COUNTIF(Data!A1:A15,\"tekst\")", "=COUNTIF(Data!A1:A15,\"<>tekst\")",
          "=COUNTIF(Data!A1:A15,\">2\")", "=COUNTIF(Data!A1:A15,\"4\")",
          "=COUNTIF(Data!W1:W3,\"#N/A\")", "=SUMIF(Data!W1:W3,\">0\")",
          "=COUNTIF(Data!U1:U8,\"één\")", "=COUNTIF(Data!U1:U8,\"ça\")",
          "=COUNTIF(Data!U1:U8,\"*ß*\")", "=SUMIF(Data!D1:D6,\">=20\",Data!F1:F6)",
          "=SUMIF(Data!D1:D6,\"<>50\",Data!G1:G6)", "=COUNTIF({1,2,3,4},\">2\")"]
    f += ["=SUMIFS(Data!Q1:Q8,Data!R1:R8,%s,Data!Q1:Q8,%s)" % (a, b)
          for a, b in [('"zand*"', '">0"'), ('"klei"', '"<100"'), ('"*"', '"<>20"'),
                       ('"zand"', '">100"'), ('"<>slib"', '">=10"')]]
    f += ["=COUNTIFS(Data!R1:R8,%s,Data!Q1:Q8,%s)" % (a, b)
          for a, b in [('"zand*"', '">0"'), ('"klei"', '"<100"'), ('"*"', '"<>20"'),
                       ('"<>"', '""')]]
    f += ["=COUNTIFS(Data!Q1:Q8,\">0\")", "=COUNTIFS(Data!D1:D6,\">10\",Data!G1:G6,\">20\")",
          "=SUMIFS(Data!F1:F6,Data!D1:D6,\">10\",Data!G1:G6,\">20\")",
          "=AVERAGEIFS(Data!F1:F6,Data!D1:D6,\">10\",Data!G1:G6,\">20\")",
          "=AVERAGEIFS(Data!Q1:Q8,Data!R1:R8,\"geen\")",
          "=AVERAGEIFS(Data!Q1:Q8,Data!R1:R8,\"*a*\",Data!Q1:Q8,\"<45\")",
          "=SUMIFS(Data!F1:F6,Data!D1:D5,\">10\")", "=COUNTIFS(Data!D1:D6,\">10\",Data!G1:G5,\">0\")"]
    for fn in ["MAXIFS", "MINIFS"]:
        f += ["=%s(Data!Q1:Q8,Data!R1:R8,%s)" % (fn, c) for c in ['"zand*"', '"klei"', '"geen"',
                                                                   '"<>"', '"*"']]
        f += ["=%s(Data!F1:F6,Data!D1:D6,\">10\",Data!G1:G6,\">20\")" % fn,
              "=%s(Data!F1:F6,Data!D1:D6,\">1000\")" % fn, "=%s(Data!F1:F6,Data!D1:D5,\">0\")" % fn]

    # Choice and information.
    f += ["=CHOOSE(%s)" % a for a in ['2,"a","b","c"', '1,Data!A1,Data!A2', '3.9,1,2,3,4',
                                      '0,1,2', '4,1,2,3', 'Data!A1,10,20,30', 'Data!A5,1,2',
                                      'Data!A9,1,2', '2,1/0,5', '1,Data!A8']]
    f += ["=SUM(CHOOSE(2,Data!D1:D6,Data!F1:F6))", "=CHOOSE(2,Data!A1,Data!A2)+1"]
    f += ["=IFS(%s)" % a for a in ['Data!A1>5,"groot",Data!A1>1,"middel",TRUE,"klein"',
                                   'FALSE,1', 'Data!A5,1,TRUE,2', 'Data!A9,1', '1,"een"',
                                   'Data!A4,1,Data!A1,2', 'Data!A8,1,TRUE,Data!A8']]
    f += ["=SWITCH(%s)" % a for a in ['2,1,"een",2,"twee","anders"', '9,1,"een",2,"twee"',
                                      '9,1,"een",2,"twee","anders"', 'Data!A1,2,"twee"',
                                      '"B","a",1,"b",2', 'Data!A9,1,2', 'Data!A8,0,"nul",1',
                                      'Data!A5,"tekst",1,2', '1,Data!A9,2,3']]
    f += ["=IFNA(%s)" % a for a in ['NA(),"geen"', '1/0,"geen"', 'Data!A1,0',
                                    'VLOOKUP(7,tabel,2,FALSE),"niet gevonden"',
                                    'MATCH(99,Data!D1:D6,0),-1', 'Data!A8,5']]
    f += ["=NA()", "=NA()+1", "=IFERROR(NA(),2)"]
    infos = ["Data!A1", "Data!A5", "Data!A6", "Data!A8", "Data!A9", "Data!A15", "Data!C1",
             "NA()", "1/0", '"x"', "TRUE", "Data!W2"]
    for fn in ["ISBLANK", "ISNUMBER", "ISTEXT", "ISLOGICAL", "ISERROR", "ISERR", "ISNA", "N", "T"]:
        f += ["=%s(%s)" % (fn, x) for x in infos]

    # Lookups.
    f += ["=LOOKUP(%s,Data!S1:S8,Data!T1:T8)" % x for x in ["25", "0", "-1", "500", "1000",
                                                           "Data!A1*10", "Data!A9", "Data!A8"]]
    f += ["=LOOKUP(%s,Data!S1:T8)" % x for x in ["25", "-1", "600"]]
    f += ["=LOOKUP(%s,Data!K1:O2)" % x for x in ["3", "3.5", "0", "9"]]
    f += ["=LOOKUP(%s,{1,2,3},{\"a\",\"b\",\"c\"})" % x for x in ["2", "2.5", "0.5"]]
    f += ["=LOOKUP(\"d\",Data!T1:T8,Data!S1:S8)", "=LOOKUP(\"dd\",Data!T1:T8,Data!S1:S8)"]
    f += ["=XLOOKUP(%s)" % a for a in [
        "20,Data!S1:S8,Data!T1:T8", "25,Data!S1:S8,Data!T1:T8", '25,Data!S1:S8,Data!T1:T8,"geen"',
        "25,Data!S1:S8,Data!T1:T8,,-1", "25,Data!S1:S8,Data!T1:T8,,1", "1000,Data!S1:S8,Data!T1:T8,,1",
        "-1,Data!S1:S8,Data!T1:T8,,-1", '"d",Data!T1:T8,Data!S1:S8', '"D",Data!T1:T8,Data!S1:S8',
        '"z*",Data!R1:R8,Data!Q1:Q8', '"z*",Data!R1:R8,Data!Q1:Q8,,2',
        '"klei",Data!R1:R8,Data!Q1:Q8,,0,-1', '"klei",Data!R1:R8,Data!Q1:Q8,,0,1',
        "3,Data!K1:O1,Data!K2:O2", "20,Data!S1:S8,Data!T1:T7",
        "Data!A9,Data!S1:S8,Data!T1:T8", '"één",Data!U1:U8,Data!V1:V8',
        '"ÉÉN",Data!U1:U8,Data!V1:V8']]
    f += ["=SUM(XLOOKUP(50,Data!D1:D6,Data!E1:G6))", "=XLOOKUP(7,Data!S1:S8,Data!T1:T8,NA())"]

    # Statistics.
    ranges = ["Data!V1:V8", "Data!D1:D6", "Data!A1:A10", "Data!A5:A8", "Data!Q1:Q8",
              "{1,2;3,4}", "2,4,4,4,5,5,7,9", "1"]
    for fn in ["MEDIAN", "STDEV.S", "STDEV.P", "VAR.S", "VAR.P"]:
        f += ["=%s(%s)" % (fn, r) for r in ranges]
        f += ["=%s(Data!W1:W3)" % fn]
    for fn in ["LARGE", "SMALL"]:
        f += ["=%s(%s,%s)" % (fn, r, k) for r, k in [("Data!V1:V8", "1"), ("Data!V1:V8", "3"),
                                                     ("Data!V1:V8", "8"), ("Data!V1:V8", "9"),
                                                     ("Data!V1:V8", "0"), ("Data!Q1:Q8", "2"),
                                                     ("{3,1,2}", "2"), ("Data!W1:W3", "1")]]
    f += ["=RANK.EQ(%s)" % a for a in ["4,Data!V1:V8", "9,Data!V1:V8", "2,Data!V1:V8,1",
                                       "5,Data!V1:V8,1", "3,Data!V1:V8", "Data!A1*10,Data!D1:D6",
                                       "40,Data!Q1:Q8", "Data!A9,Data!V1:V8"]]
    f += ["=COUNTBLANK(%s)" % r for r in ["Data!A1:A15", "Data!Q1:Q8", "Data!R1:R8", "Data!X1:X6",
                                          "Data!V1:V8"]]

    # Text.
    texts = ['"Oeverblokken"', "Data!U1", "Data!U3", "Data!A1", "Data!A10", "Data!C1",
             "Data!A8", "Data!A9", '""', "1/3"]
    for fn in ["LEN", "UPPER", "LOWER", "PROPER", "TRIM"]:
        f += ["=%s(%s)" % (fn, t) for t in texts]
    f += ["=TRIM(Data!U4)", "=LEN(Data!U4)", "=PROPER(Data!U6)", "=PROPER(\"o'neil 3ab\")",
          "=UPPER(Data!U7)=UPPER(Data!U8)", "=LOWER(\"ΣΟΦΙΑ\")"]
    for fn in ["LEFT", "RIGHT"]:
        f += ["=%s(%s)" % (fn, a) for a in ['"Oeverblokken"', '"Oeverblokken",5', "Data!U1,2",
                                            '"abc",0', '"abc",10', '"abc",-1', "Data!A12,3",
                                            "1234.5,2", '"abc",Data!A5']]
    f += ["=MID(%s)" % a for a in ['"Oeverblokken",6,3', '"Oeverblokken",0,3', '"abc",2,0',
                                   '"abc",5,2', '"abc",2,-1', 'Data!U1,2,2', 'Data!U3,5,10',
                                   '123456,2,3']]
    f += ["=CONCATENATE(%s)" % a for a in ['"a","b"', 'Data!A1,"-",Data!A2', 'Data!A9,"x"',
                                           'Data!A8,"|"', '1/4,TRUE', 'Data!U1," ",Data!U2']]
    f += ["=CONCAT(%s)" % a for a in ['"a","b"', "Data!T1:T8", "Data!A1:A4", "Data!K1:O2",
                                      "Data!W1:W3", '{1,2;3,4},"x"']]
    f += ["=TEXTJOIN(%s)" % a for a in ['", ",TRUE,Data!R1:R8', '", ",FALSE,Data!R1:R8',
                                        '"-",TRUE,"a","","b"', '"-",FALSE,"a","","b"',
                                        '"",TRUE,Data!T1:T4', '";",TRUE,Data!W1:W3',
                                        '" ",TRUE,Data!A1:A4,Data!D1:D2']]
    f += ["=VALUE(%s)" % a for a in ['"12.5"', '" 3 "', '"1e3"', '"abc"', "Data!A6",
                                     "Data!A1", '"-4"', '"50%"', '""', "Data!A8", '"12,5"']]
    f += ["=SUBSTITUTE(%s)" % a for a in ['"zand en zand","zand","klei"',
                                          '"zand en zand","zand","klei",2',
                                          '"zand en zand","zand","klei",3',
                                          '"zand en zand","zand","klei",0', '"abc","","x"',
                                          '"abc","B","x"', 'Data!A12,"0","-"',
                                          'Data!U1,"é","e"']]
    f += ["=REPLACE(%s)" % a for a in ['"Oeverblokken",1,5,"Dijk"', '"abc",2,1,"XYZ"',
                                       '"abc",5,1,"!"', '"abc",0,1,"x"', '"abc",2,-1,"x"',
                                       '"abc",1,0,">"', 'Data!U1,2,1,"e"']]
    f += ["=FIND(%s)" % a for a in ['"blok","Oeverblokken"', '"Blok","Oeverblokken"',
                                    '"e","Oeverblokken",3', '"","abc"', '"x","abc"',
                                    '"a","abc",0', '"a","abc",5', '"c","abc",3', '"é",Data!U1',
                                    '"e","Oeverblokken",13']]
    f += ["=SEARCH(%s)" % a for a in ['"blok","Oeverblokken"', '"BLOK","Oeverblokken"',
                                      '"b?ok","Oeverblokken"', '"v*k","Oeverblokken"',
                                      '"~*","a*b"', '"x","abc"', '"É",Data!U1',
                                      '"e","Oeverblokken",4']]
    f += ["=EXACT(%s)" % a for a in ['"Zand","zand"', '"zand","zand"', "Data!A13,Data!A14",
                                     "Data!A1,2", '"1",1', "Data!U1,Data!U2", "Data!A8,\"\""]]
    f += ["=REPT(%s)" % a for a in ['"ab",3', '"ab",0', '"ab",-1', '"ab",2.9', 'Data!A1,3',
                                    '"-",Data!A5']]
    f += ["=TEXT(%s)" % a for a in ['1234.567,"0.00"', '1234.567,"#,##0"',
                                    '1234.567,"#,##0.00"', '0.256,"0%"', '0.256,"0.0%"',
                                    '-1234.5,"0.0"', '5,"000"', '1234.5,"0"', '0.5,"#.##"',
                                    '12,"0.0 ""ton"""', '-3,"0;(0)"', '0,"0;-0;""nul"""',
                                    'Data!A1,"0.000"', '"abc","0.0"', '2.675,"0.00"',
                                    '1234567.891,"#,##0.0"', '0.004,"0.00"', '-0.004,"0.00"']]

    # Money, rate 0 included.
    f += ["=PMT(%s)" % a for a in ["0.05/12,60,-20000", "0,10,1000", "0.05,10,1000,0,1",
                                   "0.05,10,0,-10000", "0,0,1000", "0.05,0,1000",
                                   "-0.05,10,1000", "Data!A5,10,1000", "0.08,20,-250000,50000",
                                   "0,12,1200,-1200"]]
    f += ["=PV(%s)" % a for a in ["0.05,10,-1000", "0,10,-1000", "0.05,10,-1000,0,1",
                                  "0.05,10,0,10000", "0.1,0,-1000", "0,5,-100,-50"]]
    f += ["=FV(%s)" % a for a in ["0.05,10,-1000", "0,10,-1000", "0.05,10,-1000,-5000,1",
                                  "0.05/12,120,-100", "0,0,-100,-50", "-1,2,-100"]]
    f += ["=NPV(%s)" % a for a in ["0.1,-10000,3000,4200,6800", "0,100,200", "0.05,Data!D1:D6",
                                   "0.1,Data!A1:A10", "-1,100", "0.1,Data!W1:W3",
                                   "0.08,{1000,2000,3000}"]]
    f += ["=NPER(%s)" % a for a in ["0.01,-100,1000", "0,-100,1000", "0.01,-100,-1000,10000",
                                    "0.01,-1,1000", "0,0,1000", "0.05,-500,10000,0,1"]]
    f += ["=RATE(%s)" % a for a in ["10,-100,800", "60,-500,25000",
                                    "10,0,-1000,2000", "12,-100,1000,0,1", "4,-100,1000",
                                    "10,-100,800,0,0,0.2"]]
    f += ["=ROUND(RATE(10,-100,1000),9)"]

    # Array constants, whole columns and rows, 3-D references.
    f += ["=SUM({1,2;3,4})", "=AVERAGE({1,2,3,\"x\"})", "=COUNT({1,\"a\",TRUE})",
          "=COUNTA({1,\"a\",TRUE})", "=MAX({-1,-5;-3,-2})", "=INDEX({1,2;3,4},2,1)",
          "=INDEX({1,2;3,4},1,2)", "=MATCH(3,{1,2,3,4},0)", "=VLOOKUP(2,{1,\"a\";2,\"b\"},2,FALSE)",
          "=HLOOKUP(\"b\",{\"a\",\"b\";1,2},2,FALSE)", "=SUMPRODUCT({1,2,3},{4,5,6})",
          "=SUMPRODUCT({1,2;3,4}*{2,2;2,2})", "={1,2}+0", "=SUM({1.5,-2.5})",
          "=SUMPRODUCT(Data!D1:D3*{1;2;3})", "=ROUND(SUM({0.1,0.2})*10,0)",
          "=VLOOKUP(\"x\",{\"a\",1;\"x\",2},2,FALSE)", "=SUM({1,2,3}*2)"]
    f += ["=SUM(Data!X:X)", "=COUNT(Data!X:X)", "=COUNTA(Data!X:X)", "=MAX(Data!X:X)",
          "=COUNTBLANK(Data!X1:X5)", "=SUM(Data!V:V)", "=AVERAGE(Data!V:V)",
          "=SUM(Data!20:20)", "=COUNT(Data!20:20)", "=COUNTA(Data!$20:$20)", "=SUM(Data!X:X,Data!V:V)",
          "=SUMIF(Data!R:R,\"klei\",Data!Q:Q)", "=COUNTIF(Data!R:R,\"zand*\")",
          "=VLOOKUP(20,Data!S:T,2,FALSE)", "=MATCH(50,Data!S:S,0)", "=INDEX(Data!T:T,3)",
          "=SUM(Data!S:T)", "=MAXIFS(Data!Q:Q,Data!R:R,\"*\")", "=SUMPRODUCT(Data!$S:$S)",
          "=MEDIAN(Data!V:V)"]
    f += ["=SUM(Kw1:Kw3!B2)", "=SUM(Kw1:Kw3!B2:B3)", "=AVERAGE(Kw1:Kw3!B2)",
          "=COUNT(Kw1:Kw3!B2:B3)", "=COUNTA(Kw1:Kw3!B2:B3)", "=MAX(Kw1:Kw3!B2:B3)",
          "=MIN(Kw1:Kw3!B2)", "=PRODUCT(Kw1:Kw3!B2)", "=SUM(Kw3:Kw1!B2)", "=SUM(Kw2:Kw3!B2)",
          "=SUM(Kw1:Kw2!B2,5)", "=SUM('Kw1:Kw3'!B2)", "=SUM(Kw1:Kw3!$B$2)"]
    # Text compared without regard to case, in every alphabet.
    f += ['="É"="é"', '="ÉÉN"="één"', '="ß"="SS"', '="ς"="Σ"', '="Ç"<"d"', '="é"<"f"',
          '="z"<"é"', '=Data!U1=Data!U2', "=Data!U7=Data!U8",
          '=VLOOKUP("ÉÉN",Data!U1:V8,2,FALSE)', '=MATCH("ÉÉN",Data!U1:U8,0)',
          '=MATCH("ça",Data!U1:U8,0)', '=MATCH("STRASSE",Data!U1:U8,0)', '="a"<"É"',
          '=COUNTIF(Data!U1:U8,"ÉÉN")', '="Ÿ"="ÿ"', '="Ǆ"="ǆ"']
    return f


EXCEL.update({
    # LibreOffice 7.4 has no XLOOKUP (#NAME?); the values of Excel's documentation.
    "=XLOOKUP(20,Data!S1:S8,Data!T1:T8)": "d",
    "=XLOOKUP(25,Data!S1:S8,Data!T1:T8)": ERR("#N/A"),
    '=XLOOKUP(25,Data!S1:S8,Data!T1:T8,"geen")': "geen",
    "=XLOOKUP(25,Data!S1:S8,Data!T1:T8,,-1)": "d",
    "=XLOOKUP(25,Data!S1:S8,Data!T1:T8,,1)": "e",
    "=XLOOKUP(1000,Data!S1:S8,Data!T1:T8,,1)": ERR("#N/A"),
    "=XLOOKUP(-1,Data!S1:S8,Data!T1:T8,,-1)": ERR("#N/A"),
    '=XLOOKUP("d",Data!T1:T8,Data!S1:S8)': 20,
    '=XLOOKUP("D",Data!T1:T8,Data!S1:S8)': 20,
    '=XLOOKUP("z*",Data!R1:R8,Data!Q1:Q8)': ERR("#N/A"),
    '=XLOOKUP("z*",Data!R1:R8,Data!Q1:Q8,,2)': 10,
    '=XLOOKUP("klei",Data!R1:R8,Data!Q1:Q8,,0,-1)': -5,
    '=XLOOKUP("klei",Data!R1:R8,Data!Q1:Q8,,0,1)': 20,
    "=XLOOKUP(3,Data!K1:O1,Data!K2:O2)": "c",
    "=XLOOKUP(20,Data!S1:S8,Data!T1:T7)": ERR("#VALUE!"),
    "=XLOOKUP(Data!A9,Data!S1:S8,Data!T1:T8)": ERR("#DIV/0!"),
    '=XLOOKUP("één",Data!U1:U8,Data!V1:V8)': 2,
    '=XLOOKUP("ÉÉN",Data!U1:U8,Data!V1:V8)': 2,
    "=SUM(XLOOKUP(50,Data!D1:D6,Data!E1:G6))": 70,
    # An argument outside the domain: Excel's documentation gives #NUM! (a positive number
    # with a negative significance, number and multiple of other signs, a negative number
    # for GCD and LCM, k beyond the data for LARGE and SMALL, LOG of 0 or below or to a base
    # of 0) and #DIV/0! (FLOOR to 0, QUOTIENT by 0, LOG to base 1); LibreOffice #VALUE!, and
    # MROUND of different signs rounds.
    "=CEILING(2.5,-1)": ERR("#NUM!"), "=FLOOR(2.5,-1)": ERR("#NUM!"),
    "=FLOOR(7,0)": ERR("#DIV/0!"), "=QUOTIENT(7,0)": ERR("#DIV/0!"),
    "=MROUND(-2.5,2)": ERR("#NUM!"), "=MROUND(2.5,-1)": ERR("#NUM!"),
    "=MROUND(-7,3)": ERR("#NUM!"), "=GCD(-4,2)": ERR("#NUM!"), "=LCM(-4,2)": ERR("#NUM!"),
    "=LOG(Data!A4)": ERR("#NUM!"), "=LOG(-1)": ERR("#NUM!"), "=LOG(10,1)": ERR("#DIV/0!"),
    "=LOG(10,0)": ERR("#NUM!"),
    "=LARGE(Data!V1:V8,9)": ERR("#NUM!"), "=LARGE(Data!V1:V8,0)": ERR("#NUM!"),
    "=SMALL(Data!V1:V8,9)": ERR("#NUM!"), "=SMALL(Data!V1:V8,0)": ERR("#NUM!"),
    # A number not in the list has no rank: Excel #N/A, LibreOffice the rank it would have.
    "=RANK.EQ(3,Data!V1:V8)": ERR("#N/A"),
    # FIND of the empty text finds the first character (Excel's documentation).
    '=FIND("","abc")': 1,
    # LibreOffice has no boolean type: TRUE is the number 1, and so is the text it becomes.
    "=ISNUMBER(Data!C1)": False, "=ISNUMBER(TRUE)": False, "=LEN(Data!C1)": 4,
    "=UPPER(Data!C1)": "TRUE", "=LOWER(Data!C1)": "true", "=PROPER(Data!C1)": "True",
    "=TRIM(Data!C1)": "TRUE", "=CONCATENATE(1/4,TRUE)": "0.25TRUE",
    '=COUNT({1,"a",TRUE})': 1,
    # A 3-D reference in quotes, as a file writes it where a sheet name needs them.
    "=SUM('Kw1:Kw3'!B2)": 60,
})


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
    functies = wb.create_sheet("Functies")
    for row, text in enumerate(functions_corpus(), 1):
        functies.cell(row=row, column=1).value = as_stored(text)
    for name, cells in QUARTERS.items():
        quarter = wb.create_sheet(name)
        for ref, v in cells.items():
            quarter[ref] = v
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
        book = openpyxl.load_workbook(os.path.join(result, "corpus.xlsx"), data_only=True)
        cases = []
        for sheet_name, texts in (("Reken", formulas), ("Functies", functions_corpus())):
            sheet = book[sheet_name]
            for row, text in enumerate(texts, 1):
                c = sheet.cell(row=row, column=1)
                if c.data_type == "e":
                    value = {"error": c.value}
                else:
                    value = c.value
                case = {"cell": "%s!A%d" % (sheet_name, row), "formula": text,
                        "libreoffice": value}
                if text in EXCEL:
                    case["excel"] = EXCEL[text]
                cases.append(case)
        missing = set(EXCEL) - set(formulas) - set(functions_corpus())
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
