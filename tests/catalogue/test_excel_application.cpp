/*
 * Drives the application interface against real workbook files in a temporary folder. ProgramDir
 * writes a catalogue and a variables workbook whose cell C2 links to the catalogue's C5, and the
 * tests follow that value through opening, refreshing, saving and reopening. Failures are compared
 * as text, which failure_text takes from the thrown AutomationError. The last test puts a fake
 * window behind an Application to watch what reaches it and to simulate a busy or closed instance.
 */
#include "catalogue/excel_application.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace slik::catalogue {
namespace {

using test::TempDir;

// Catches AutomationError only; another exception type escapes and fails the test. When nothing is
// thrown, the fixed text makes a comparison fail with a readable message.
std::string failure_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const AutomationError& e) {
        return e.what();
    }
    return "(no failure)";
}

// Puts c5 in row 5, column 3, the cell the variables workbook links to. Calling it again on the
// same path replaces the file, which is how tests change the catalogue.
void write_catalogue(const std::filesystem::path& file, double c5) {
    auto wb = xlsx::Workbook::create();
    auto g = wb.add_sheet("Graafmachine");
    g.set_number(5, 3, c5);
    wb.add_sheet("Draadkraan").set_number(1, 1, 1);
    wb.save(file);
}

void write_variables(const std::filesystem::path& file) {
    auto wb = xlsx::Workbook::create();
    auto s = wb.add_sheet("Blad1");
    // The "[1]" in the formula below refers to this link. Its target points one folder up, yet the
    // refresh tests expect the catalogue beside this workbook to be used.
    wb.add_external_link("../Catalogus_outline_edit.xlsx", {"Graafmachine"});
    s.set_text(1, 1, "Variabele");
    // The stored result 1.0 differs from the catalogue's 5 on purpose: reading 1 means the cached
    // value, reading 5 means a refresh took place.
    s.set_formula(2, 3, "[1]Graafmachine!$C$5", 1.0);
    s.set_bool(3, 3, true);
    s.set_formula(4, 3, "1/0", xlsx::ErrorValue{"#DIV/0!"});
    wb.save(file);
}

// dir has to stay the first member: the two paths are built from it, and members are initialised
// in order of declaration.
struct ProgramDir {
    TempDir dir;
    std::filesystem::path catalogue = dir / "Catalogus_outline_edit.xlsx";
    std::filesystem::path variables = dir / "Invul_tabel_bdvariabelen_V9.xlsx";
    ProgramDir() {
        write_catalogue(catalogue, 5);
        write_variables(variables);
    }
};

// A text counts as a bridge failure when it carries the bridge's own marks, such as its module
// name; a rejected or disconnected call and the application's own messages do not.
TEST(FailureTexts, BridgeFailuresAreToldApartByText) {
    const struct {
        std::string text;
        bool bridge;
    } cases[] = {
        {std::string(kBridgeModule) + ": Range.Value failed: bad_alloc", true},
        {"SLIK_AUTOMATION: something", true},
        {"'Workbook' object has no Attribute 'UpdateLinks'", true},
        {kCallRejected, false},
        {kDisconnected, false},
        {"Microsoft Excel: Sorry, we couldn't find x.xlsx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_bridge_failure(c.text), c.bridge) << c.text;
}

TEST(Application, OperationsBehaveAsTheAutomationInterface) {
    ProgramDir p;
    auto app = create_application(0);
    app->Visible(false);
    app->DisplayAlerts(false);
    app->AskToUpdateLinks(false);
    app->WindowState(xlMaximized);
    EXPECT_EQ(app->WindowState(), xlMaximized);

    // Names match without regard to case, as on the platform the workbooks come from.
    Workbook& cat =
        app->Workbooks().Open(p.dir / "catalogus_outline_edit.xlsx", {0, true, true, std::nullopt});
    // Opened with a small first letter, but FullName reports the name as it is on disk.
    EXPECT_EQ(cat.FullName().filename(), "Catalogus_outline_edit.xlsx");
    EXPECT_EQ(cat.Sheets("graafmachine").Name(), "Graafmachine");
    EXPECT_EQ(cat.Worksheets("Draadkraan").Name(), "Draadkraan");
    // The catalogue has two sheets and indices start at 1, so 3 is one past the end.
    EXPECT_NE(failure_text([&] { cat.Sheets(3); }).find("Invalid index"), std::string::npos);
    EXPECT_NE(failure_text([&] { cat.Save(); }).find("read-only"), std::string::npos);

    Workbook& var = app->Workbooks().Open(p.variables, {0, false, true, std::nullopt});
    // Cells counts from 1 but the returned rows and columns from 0, so values[1][2] is row 2,
    // column 3. The range reaches past the filled cells and still has to come back as a full 24 by
    // 19 grid.
    const auto values = var.Sheets(1).Range(Cells(1, 1), Cells(24, 19)).Value();
    ASSERT_EQ(values.size(), 24u);
    for (const auto& row : values) ASSERT_EQ(row.size(), 19u);
    EXPECT_EQ(values[0][0], Value(std::string("Variabele")));
    EXPECT_EQ(values[1][2], Value(1.0));  // UpdateLinks 0: the cached value as stored
    EXPECT_EQ(values[2][2], Value(1.0));  // a boolean reads as a number
    EXPECT_EQ(values[3][2], Value(std::string("#DIV/0!")));
    // An empty cell reads as a default Value.
    EXPECT_EQ(values[23][18], Value());
    EXPECT_EQ(app->Workbooks().Count(), 2u);

    cat.Close();
    // The reference stays usable after Close, but calls through it have to report the
    // disconnection.
    EXPECT_EQ(failure_text([&] { cat.Sheets(1); }), kDisconnected);
    // The refresh has to come before SaveAs, or the file would keep the cached 1.0 that the last
    // check must not find.
    var.UpdateLinks(3);
    var.RefreshAll();
    app->CalculateUntilAsyncQueriesDone();
    var.SaveAs(p.variables, xlOtherSessionChanges);
    app->Quit();
    EXPECT_EQ(failure_text([&] { app->Visible(true); }), kDisconnected);
    EXPECT_EQ(failure_text([&] { var.Save(); }), kDisconnected);

    // The refresh went to disk: another instance reads the linked value.
    auto other = create_application(1);
    Workbook& again = other->Workbooks().Open(p.variables, {0, true, true, std::nullopt});
    // Opened with UpdateLinks 0, so nothing is refreshed here and the 5 can only have been read
    // from the saved file.
    EXPECT_EQ(again.Sheets(1).Range(Cells(2, 3), Cells(2, 3)).Value()[0][0], Value(5.0));
}

TEST(Application, OpenFailuresComeFromTheApplication) {
    ProgramDir p;
    auto app = create_application(0);
    const std::string missing =
        failure_text([&] { app->Workbooks().Open(p.dir / "Ontbreekt.xlsx"); });
    EXPECT_NE(missing.find("couldn't find"), std::string::npos);
    EXPECT_FALSE(is_bridge_failure(missing));

    // Starts with the zip signature but holds no package, so opening gets past a missing file and
    // fails on the content.
    test::write_file(p.dir / "kapot.xlsx", "PK\x03\x04 kapot");
    const std::string broken = failure_text([&] { app->Workbooks().Open(p.dir / "kapot.xlsx"); });
    EXPECT_NE(broken.find("kapot.xlsx"), std::string::npos) << broken;
    EXPECT_FALSE(is_bridge_failure(broken));

    // A compound file signature followed by zeros: the kind of file is recognised, but there is
    // nothing to decrypt.
    test::write_file(p.dir / "beveiligd.xlsx",
                     std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
    const std::string locked = failure_text([&] {
        app->Workbooks().Open(p.dir / "beveiligd.xlsx", {0, true, true, "geheim"});
    });
    EXPECT_NE(locked.find("beveiligd.xlsx"), std::string::npos) << locked;
    EXPECT_NE(locked.find("compound file"), std::string::npos) << locked;
    EXPECT_EQ(locked.find("geheim"), std::string::npos) << "the password must never show";

    // The first option accepts 0 and 3 in the other tests; 2 has to be refused with a message
    // naming UpdateLinks.
    EXPECT_NE(failure_text([&] {
                  app->Workbooks().Open(p.variables, {2, false, true, std::nullopt});
              }).find("UpdateLinks"),
              std::string::npos);
    EXPECT_THROW(create_application(2), AutomationError);
    // Instance numbers 0 and 1 work above; 2 and 7 are refused, and that refusal counts as a
    // bridge failure.
    EXPECT_TRUE(is_bridge_failure(failure_text([] { create_application(7); })));
}

TEST(Application, AnInstanceBelongsToTheThreadThatMadeIt) {
    auto app = create_application(0);
    std::string text;
    // failure_text catches inside the thread, since an exception leaving a thread ends the
    // program. The join comes before text is read.
    std::thread([&] { text = failure_text([&] { app->Visible(false); }); }).join();
    EXPECT_NE(text.find("different thread"), std::string::npos);
    // The refused call must not harm the instance: its own thread can go on using it.
    app->Visible(false);
}

TEST(LinkRefresh, ACatalogueChangeReachesTheVariablesWorkbook) {
    ProgramDir p;
    // 42 is neither the stored result 1 nor the usual 5, so it can only come from this file.
    write_catalogue(p.catalogue, 42);
    auto app = create_application(0);
    // With 3 as the first option the links are refreshed on opening, without a separate call.
    Workbook& var = app->Workbooks().Open(p.variables, {3, false, true, std::nullopt});
    EXPECT_EQ(var.Sheets(1).Range(Cells(2, 3), Cells(2, 3)).Value()[0][0], Value(42.0));
    // Changed while the variables workbook is open, so RefreshAll has to read the catalogue again
    // instead of reusing 42.
    write_catalogue(p.catalogue, 43);
    var.RefreshAll();
    EXPECT_EQ(var.Sheets(1).Range(Cells(2, 3), Cells(2, 3)).Value()[0][0], Value(43.0));
    app->Quit();
}

TEST(LinkRefresh, TheEditCopyOpenInTheSameInstanceWinsWithItsUnsavedValue) {
    ProgramDir p;
    auto app = create_application(0);
    Workbook& cat = app->Workbooks().Open(p.catalogue, {0, false, true, std::nullopt});
    // The file still holds 5, so a result of 77 proves the link was read from the open copy.
    cat.engine().sheet("Graafmachine").set_number(5, 3, 77);  // edited, not saved
    Workbook& var = app->Workbooks().Open(p.variables, {3, false, true, std::nullopt});
    EXPECT_EQ(var.Sheets(1).Range(Cells(2, 3), Cells(2, 3)).Value()[0][0], Value(77.0));

    // Without the copy open, the file on disk counts again.
    cat.Close();
    var.RefreshAll();
    EXPECT_EQ(var.Sheets(1).Range(Cells(2, 3), Cells(2, 3)).Value()[0][0], Value(5.0));
    app->Quit();
}

// Records what the application passes to its window. The test sets busy_ and closed_ to steer how
// later calls are answered.
class FakeWindow final : public InstanceWindow {
public:
    bool busy_ = false, closed_ = false;
    std::string selected;
    int state = 0;
    bool visible = false, activated = false;
    void set_visible(bool v) override { visible = v; }
    void set_window_state(int s) override { state = s; }
    bool busy() const override { return busy_; }
    bool closed() const override { return closed_; }
    void workbook_opened(Workbook&) override {}
    void workbook_closed(Workbook&) override {}
    void select_sheet(Workbook&, const std::string& sheet) override { selected = sheet; }
    void activate() override { activated = true; }
};

TEST(VisibleInstance, TheWindowSeamCarriesSelectionAndTheUsersState) {
    ProgramDir p;
    auto window = std::make_unique<FakeWindow>();
    // Taken before the move, because the application owns the window afterwards; use it only while
    // app exists.
    FakeWindow* w = window.get();
    Application app(std::move(window));
    app.WindowState(xlMaximized);
    Workbook& cat = app.Workbooks().Open(p.catalogue, {3, false, true, std::nullopt});
    cat.UpdateLinks(3);
    app.Visible(true);
    cat.Sheets("Graafmachine").Select();
    app.ActiveWindowActivate();
    EXPECT_EQ(w->state, xlMaximized);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->selected, "Graafmachine");
    EXPECT_TRUE(w->activated);

    w->busy_ = true;
    // While the window is busy the call is refused; once the flag is cleared, the same call has to
    // succeed.
    EXPECT_NE(failure_text([&] { cat.Save(); }).find("Call was rejected"), std::string::npos);
    w->busy_ = false;
    cat.Save();
    w->closed_ = true;
    EXPECT_NE(failure_text([&] { cat.Save(); }).find("The object invoked has disconnected"),
              std::string::npos);
}

}  // namespace
}  // namespace slik::catalogue
