// Password-protected workbooks against real peers: workbooks encrypted by xlsx-populate and
// officecrypto-tool (committed fixtures, made by peers/make_encrypted_fixtures.sh) open here,
// and Debian's msoffcrypto-tool decrypts what this engine writes.
#include "catalogue/excel_application.hpp"
#include "catalogue/xlsx/encryption.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "tests/support/captured_log.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace slik::xlsx {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The fixtures' password; beyond ASCII, so that its UTF-16 form counts.
const std::string kPeerPassword = "Slib\u20ac\u00ebl\u00f6t 2024";

fs::path fixture(const std::string& name) { return test::fixtures_dir() / "catalogue" / name; }

// Makes a word that the shell passes on unchanged. An embedded quote closes the string, adds an
// escaped quote and opens the string again, so it's becomes 'it'\''s'. Paths and passwords with
// spaces or non-ASCII characters stay one argument.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Stderr is merged into the result, so a Python traceback comes back as text and shows in the
// failing assertion. The exit status is dropped, which is why callers compare the text itself, for
// instance with "ok".
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "cannot run " + command;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// The script is written into dir, which must exist until the call returns. args goes to the shell
// as it stands, so callers pass each argument through quoted.
std::string python(const TempDir& dir, const std::string& script, const std::string& args) {
    test::write_file(dir / "peer.py", script);
    return run("/usr/bin/python3 " + (dir / "peer.py").string() + " " + args);
}

// Debian's msoffcrypto-tool, with the password and the integrity checked: "ok" or its error.
std::string msoffcrypto_decrypt(const fs::path& file, const std::string& password,
                                const fs::path& out) {
    // This directory holds just the script and goes away on return; the decrypted workbook is
    // written to the path the caller gave.
    TempDir dir;
    // "ok" is printed last and without a newline, so the result equals "ok" only when the password
    // check, the decryption and the integrity check have all passed. An exception on the way
    // leaves its traceback instead.
    return python(dir,
                  "import msoffcrypto,sys\n"
                  "f=msoffcrypto.OfficeFile(open(sys.argv[1],'rb'))\n"
                  "f.load_key(password=sys.argv[2],verify_password=True)\n"
                  "f.decrypt(open(sys.argv[3],'wb'),verify_integrity=True)\n"
                  "print('ok',end='')\n",
                  quoted(file.string()) + " " + quoted(password) + " " + quoted(out.string()));
}

// The value comes back as its Python repr, so the number 60 gives 60 and the text gives '60' in
// quotes. The workbook is loaded without data_only, so a formula cell would give its formula and
// not its cached value.
std::string openpyxl_cell(const fs::path& file, const std::string& sheet, const std::string& cell) {
    TempDir dir;
    return python(dir,
                  "import openpyxl,sys\n"
                  "print(repr(openpyxl.load_workbook(sys.argv[1])[sys.argv[2]][sys.argv[3]].value),"
                  "end='')\n",
                  quoted(file.string()) + " " + quoted(sheet) + " " + quoted(cell));
}

// Passing nullopt gives options without a password, which the missing-password cases below depend
// on.
OpenOptions with_password(std::optional<std::string> password) {
    OpenOptions o;
    o.password = std::move(password);
    return o;
}

// Puts the rows of every sheet in one list, in sheet order. Sheet names and boundaries are not
// kept, so two equal lists mean equal cell values and nothing about names or styles.
std::vector<std::vector<CellValue>> all_values(const Workbook& wb) {
    std::vector<std::vector<CellValue>> out;
    for (std::size_t i = 0; i < wb.sheet_count(); ++i) {
        const Worksheet s = wb.sheet(i);
        const CellRef extent = s.used_extent();
        // A used extent with row 0 means an empty sheet; a range from row 1 to row 0 would make no
        // sense, so the sheet adds no rows.
        if (extent.row == 0) continue;
        for (auto& row : s.range({1, 1}, extent)) out.push_back(std::move(row));
    }
    return out;
}

// An encrypted workbook is stored in an OLE compound file, while a plain xlsx is a zip. The
// container type therefore shows whether a save was encrypted, without needing the password.
bool is_compound(const fs::path& file) { return is_compound_file(test::read_file(file)); }

TEST(PeerEncryptedWorkbooks, OpenWithThePassword) {
    const Workbook populated =
        Workbook::open(fixture("encrypted_xlsx_populate_agile.xlsx"), with_password(kPeerPassword));
    EXPECT_TRUE(populated.is_protected());
    const Worksheet g = populated.sheet("Graafmachine");
    // The checks take in text, whole and fractional numbers, a boolean and a second sheet, so the
    // decrypted package is parsed as a workbook and not merely recognised.
    EXPECT_EQ(g.value(5, 1), CellValue(std::string("Kosten per uur")));
    EXPECT_EQ(g.value(5, 3), CellValue(45.0));
    EXPECT_EQ(g.value(6, 3), CellValue(0.125));
    EXPECT_EQ(g.value(6, 4), CellValue(true));
    EXPECT_EQ(populated.sheet("Storten").value(5, 2), CellValue(90.5));

    // officecrypto-tool encrypted the LibreOffice workbook twice: agile and standard.
    const auto plain = all_values(Workbook::open(fixture("libreoffice_variables.xlsx")));
    // Without this check two empty lists would compare equal below and the test would pass without
    // having read a single cell.
    ASSERT_FALSE(plain.empty());
    for (const char* name :
         {"encrypted_officecrypto_agile.xlsx", "encrypted_officecrypto_standard.xlsx"}) {
        const Workbook wb = Workbook::open(fixture(name), with_password(kPeerPassword));
        EXPECT_TRUE(wb.is_protected()) << name;
        EXPECT_EQ(all_values(wb), plain) << name;
    }
}

TEST(PeerEncryptedWorkbooks, AWrongOrMissingPasswordIsToldInDutch) {
    // The first attempt differs from kPeerPassword in its last digit alone. Both the agile and the
    // standard form must tell a wrong password from a missing one.
    const struct {
        const char* file;
        std::optional<std::string> password;
        EncryptedError::Reason reason;
    } cases[] = {
        {"encrypted_xlsx_populate_agile.xlsx", "Slib\u20ac\u00ebl\u00f6t 2025",
         EncryptedError::Reason::wrong_password},
        {"encrypted_officecrypto_standard.xlsx", "slib", EncryptedError::Reason::wrong_password},
        {"encrypted_officecrypto_agile.xlsx", std::nullopt, EncryptedError::Reason::no_password},
        {"encrypted_officecrypto_standard.xlsx", std::nullopt, EncryptedError::Reason::no_password},
    };
    for (const auto& c : cases) {
        try {
            (void)Workbook::open(fixture(c.file), with_password(c.password));
            // ADD_FAILURE records the failure without leaving the loop, so the remaining cases
            // still run.
            ADD_FAILURE() << c.file << " opened";
        } catch (const EncryptedError& e) {
            const std::string text = e.what();
            EXPECT_EQ(e.reason(), c.reason) << text;
            EXPECT_NE(text.find(std::string("\"") + c.file + "\""), std::string::npos) << text;
            EXPECT_NE(text.find("SLIKWIJZER_WORKBOOK_PASSWORD"), std::string::npos) << text;
            EXPECT_NE(text.find("met een wachtwoord beveiligd"), std::string::npos) << text;
            // The search is case-sensitive: "Slib" begins both kPeerPassword and the first
            // attempt, so it catches either one in the message. The lower-case attempt "slib" is
            // covered by the search for c.password below.
            EXPECT_EQ(text.find("Slib"), std::string::npos) << "a password shows: " << text;
            if (c.password) {
                EXPECT_EQ(text.find(*c.password), std::string::npos) << text;
            }
        }
    }
}

TEST(OurEncryption, MsoffcryptoDecryptsWhatWeWriteToTheSamePackage) {
    TempDir dir;
    const std::string password = "Baggerspecie \u00e9\u00e9n";
    Workbook wb = Workbook::open(fixture("libreoffice_variables.xlsx"));
    EXPECT_FALSE(wb.is_protected());
    // The edit comes before the plain bytes are taken, so what gets encrypted includes a change
    // made by this engine.
    wb.sheet(0).set_number(2, 3, 12.5);
    // These bytes are the reference for the rest of the test and must be taken before protect,
    // after which the workbook is written encrypted.
    const std::string plain = wb.to_bytes();
    // More than one 4096-byte segment, with a short last one.
    ASSERT_GT(plain.size(), 4096u);
    ASSERT_NE(plain.size() % 4096, 0u);

    wb.protect(password);
    wb.save(dir / "beveiligd.xlsx");
    ASSERT_TRUE(is_compound(dir / "beveiligd.xlsx"));
    ASSERT_EQ(msoffcrypto_decrypt(dir / "beveiligd.xlsx", password, dir / "plain.xlsx"), "ok");
    // The comparison is byte for byte: encryption wraps the package that a plain save would give
    // and alters nothing in it.
    EXPECT_EQ(test::read_file(dir / "plain.xlsx"), plain) << "not the same package";
    // The peer must refuse a wrong password, which also shows that the "ok" above depended on the
    // right one.
    EXPECT_NE(msoffcrypto_decrypt(dir / "beveiligd.xlsx", "verkeerd", dir / "x.xlsx"), "ok");

    const Workbook back = Workbook::open(dir / "beveiligd.xlsx", with_password(password));
    EXPECT_TRUE(back.is_protected());
    EXPECT_EQ(back.sheet(0).value(2, 3), CellValue(12.5));
    EXPECT_EQ(all_values(back), all_values(Workbook::from_bytes(plain)));

    // Each save encrypts afresh; without a password the workbook is saved plain again.
    EXPECT_NE(back.to_bytes(), test::read_file(dir / "beveiligd.xlsx"));
    // Equality with the bytes taken at the start also requires that writing the same content twice
    // gives the same package.
    wb.protect(std::nullopt);
    EXPECT_EQ(wb.to_bytes(), plain);
}

TEST(OurEncryption, DamageIsFoundAndNeverReadAsAWorkbook) {
    TempDir dir;
    Workbook wb = Workbook::open(fixture("libreoffice_variables.xlsx"));
    wb.protect("geheim");
    wb.save(dir / "heel.xlsx");
    // olefile (msoffcrypto-tool's container library) changes one byte of the package stream
    // in place.
    const std::string tampered = python(
        dir,
        "import olefile,shutil,sys\n"
        "shutil.copy(sys.argv[1],sys.argv[2])\n"
        "ole=olefile.OleFileIO(sys.argv[2],write_mode=True)\n"
        "d=bytearray(ole.openstream('EncryptedPackage').read())\n"
        "d[5000]^=1\n"
        "ole.write_stream('EncryptedPackage',bytes(d))\n"
        "ole.close()\n"
        "print('ok',end='')\n",
        quoted((dir / "heel.xlsx").string()) + " " + quoted((dir / "veranderd.xlsx").string()));
    // Had the script failed, the changed copy could be absent or intact, and the open below would
    // prove nothing. Offset 5000 lies beyond the first 4096-byte segment, so the damage is not in
    // the part that is decrypted first.
    ASSERT_EQ(tampered, "ok");
    try {
        (void)Workbook::open(dir / "veranderd.xlsx", with_password("geheim"));
        ADD_FAILURE() << "a changed package was accepted";
    } catch (const EncryptedError& e) {
        // The password is right here, so the reason must be damaged and not wrong_password; the
        // user would otherwise be sent looking for another password.
        EXPECT_EQ(e.reason(), EncryptedError::Reason::damaged) << e.what();
        EXPECT_NE(std::string(e.what()).find("beschadigd"), std::string::npos) << e.what();
    }

    // Cutting at 600 bytes leaves the 512-byte compound header and 88 bytes more, while cutting at
    // half leaves a larger part of the container. Both must end in a FormatError although the
    // password is right.
    const std::string whole = test::read_file(dir / "heel.xlsx");
    for (const std::size_t keep : {whole.size() / 2, std::size_t{600}})
        EXPECT_THROW(Workbook::from_bytes(whole.substr(0, keep), with_password("geheim")),
                     FormatError)
            << keep;
}

}  // namespace
}  // namespace slik::xlsx

namespace slik::catalogue {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A protected catalogue beside a variables workbook that links to it, both opened, edited
// and saved through the application layer as the refresh and the catalogue editing do.
TEST(ProtectedCatalogue, StaysProtectedWhenEditedAndSavedAndStillOpensInThePeer) {
    TempDir dir;
    const fs::path catalogue = dir / "Catalogus_outline_edit.xlsx";
    // The test saves over the catalogue, so it works on a copy and the committed fixture stays as
    // it is.
    fs::copy_file(xlsx::fixture("encrypted_xlsx_populate_agile.xlsx"), catalogue);
    {
        auto var = xlsx::Workbook::create();
        var.add_sheet("Blad1");
        var.add_external_link("../Catalogus_outline_edit.xlsx", {"Graafmachine"});
        // The cached value is 0.0, so the 45 expected later can only come from reading the
        // catalogue.
        var.sheet(0).set_formula(1, 1, "[1]Graafmachine!$C$5", 0.0);
        var.save(dir / "Invul.xlsx");
    }
    // This local is an OpenArgs for the application layer, not the slik::xlsx helper function of
    // the same name.
    const OpenArgs with_password{3, false, true, xlsx::kPeerPassword};

    auto app = create_application(0);
    // The catalogue is not open: the link reads the protected file on disk.
    Workbook& var = app->Workbooks().Open(dir / "Invul.xlsx", with_password);
    // Invul.xlsx itself is not encrypted. The password given when opening it serves the linked
    // catalogue, whose C5 holds 45.
    EXPECT_EQ(var.Sheets(1).Range(Cells(1, 1), Cells(1, 1)).Value()[0][0], Value(45.0));
    var.Close();

    Workbook& cat = app->Workbooks().Open(catalogue, with_password);
    // The edit goes through the engine workbook beneath the application's one; row 5, column 3 is
    // C5, the cell the link reads.
    cat.engine().sheet("Graafmachine").set_number(5, 3, 60.0);
    cat.Save();
    // Neither Save nor SaveAs is given a password here, so both files must stay protected with the
    // one used to open the catalogue.
    cat.SaveAs(dir / "Kopie.xlsx", xlOtherSessionChanges);
    app->Quit();

    for (const fs::path& saved : {catalogue, dir / "Kopie.xlsx"}) {
        ASSERT_TRUE(xlsx::is_compound(saved)) << saved << " was saved unprotected";
        ASSERT_EQ(xlsx::msoffcrypto_decrypt(saved, xlsx::kPeerPassword, dir / "peer.xlsx"), "ok");
        EXPECT_EQ(xlsx::openpyxl_cell(dir / "peer.xlsx", "Graafmachine", "C5"), "60");
        // B5 on the other sheet was not edited and must come through the encrypted save unchanged.
        EXPECT_EQ(xlsx::openpyxl_cell(dir / "peer.xlsx", "Storten", "B5"), "90.5");
    }

    // A new application has no earlier workbook open, so the 60 must come from the catalogue as it
    // was encrypted and saved again.
    auto again = create_application(0);
    EXPECT_EQ(again->Workbooks()
                  .Open(dir / "Invul.xlsx", with_password)
                  .Sheets(1)
                  .Range(Cells(1, 1), Cells(1, 1))
                  .Value()[0][0],
              Value(60.0));
    again->Quit();

    // A wrong password: the catalogue fails to open with the Dutch message, and the link
    // that cannot read it is logged without the password.
    test::CapturedDiagnostics log;
    auto wrong = create_application(0);
    const OpenArgs wrong_password{3, false, true, "Klei-2024"};
    // This open must not throw: the workbook is plain, and a link that cannot be read is logged
    // without stopping the open.
    wrong->Workbooks().Open(dir / "Invul.xlsx", wrong_password);
    try {
        wrong->Workbooks().Open(catalogue, wrong_password);
        ADD_FAILURE() << "opened with the wrong password";
    } catch (const AutomationError& e) {
        const std::string text = e.what();
        // rfind with start position 0 returns 0 only if the text begins with this phrase.
        EXPECT_EQ(text.rfind("De werkmap \"Catalogus_outline_edit.xlsx\"", 0), 0u) << text;
        EXPECT_NE(text.find("SLIKWIJZER_WORKBOOK_PASSWORD"), std::string::npos) << text;
        EXPECT_FALSE(is_bridge_failure(text)) << text;
        EXPECT_EQ(text.find("Klei-2024"), std::string::npos) << text;
    }
    wrong->Quit();
    EXPECT_NE(log.str().find("Catalogus_outline_edit.xlsx"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("Klei-2024"), std::string::npos) << log.str();
}

}  // namespace
}  // namespace slik::catalogue
