// What Slikwijzer checks when the catalogue comes back from the user's own spreadsheet
// program: the lock files, a copy in another format, and which cells changed.

#include "catalogue/external_edit.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace slik::catalogue {
namespace {

namespace fs = std::filesystem;

// Each case gets a fresh directory, so a lock file left by one case cannot count in the next.
TEST(ExternalEdit, TheLockFilesOfLibreOfficeAndExcel) {
    // LibreOffice puts the whole file name between ".~lock." and "#". Excel's "~$" either precedes
    // the whole name or takes the place of its first two characters, so "Catalogus..." becomes
    // "~$talogus...".
    const struct {
        const char* lock;  // nullptr: none
    } cases[] = {{nullptr},
                 {".~lock.Catalogus_outline_edit.xlsx#"},
                 {"~$Catalogus_outline_edit.xlsx"},
                 {"~$talogus_outline_edit.xlsx"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock ? c.lock : "none");
        test::TempDir dir;
        const fs::path file = dir.path() / "Catalogus_outline_edit.xlsx";
        test::write_file(file, "x");
        // The lock of another document lies in the directory in every case. With no lock of our
        // own the result must still be empty, so a lock has to match the file's name.
        test::write_file(dir.path() / ".~lock.Ander_bestand.xlsx#", "elders");
        if (c.lock) test::write_file(dir.path() / c.lock, "slot");
        const auto locks = lock_files_of(file);
        // Stops the test here on a wrong count, since front() on an empty list is undefined.
        ASSERT_EQ(locks.size(), c.lock ? 1u : 0u);
        if (c.lock) {
            EXPECT_EQ(locks.front().filename(), c.lock);
        }
    }
}

// Only a copy the program wrote since the catalogue was handed over counts: an old export
// beside it is not the user's answer.
TEST(ExternalEdit, ACopyInAnotherFormatWrittenSinceTheHandOver) {
    test::TempDir dir;
    const fs::path file = dir.path() / "Catalogus_outline_edit.xlsx";
    test::write_file(file, "x");
    test::write_file(dir.path() / "Catalogus_outline_edit.csv", "oud");
    // The csv has the right stem and a spreadsheet extension, so only its age of an hour can rule
    // it out.
    fs::last_write_time(dir.path() / "Catalogus_outline_edit.csv",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    // One second back, so that files written from here on count as newer even where the file
    // system keeps coarser times than the clock.
    const auto since = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    // The workbook itself is also newer than this moment, and must not be reported as a copy of
    // itself.
    EXPECT_FALSE(other_format_copy(file, since));
    // The stem and the extension both differ in case from what was handed over; the copy must be
    // found all the same, and returned as spelled on disk.
    test::write_file(dir.path() / "catalogus_outline_edit.ODS", "nieuw");
    test::write_file(dir.path() / "Catalogus_outline_edit.txt", "geen rekenblad");
    const auto copy = other_format_copy(file, since);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->filename(), "catalogus_outline_edit.ODS");
}

TEST(ExternalEdit, TheChangedCellsAfterRecalculation) {
    test::TempDir dir;
    const fs::path file = dir.path() / "c.xlsx";
    auto book = xlsx::Workbook::create();
    auto storten = book.add_sheet("Storten");
    auto kant = book.add_sheet("Op de kant");
    storten.set_text(5, 1, "kosten_uitvoering");
    storten.set_number(5, 2, 45);
    // The stored result 90 is 45 * 2, so the first snapshot already agrees with the formula.
    storten.set_formula(6, 2, "=B5*2", 90.0);
    storten.set_number(7, 2, 2);
    kant.set_text(1, 1, "titel");
    book.save(file);
    const CatalogueSnapshot before = snapshot_workbook(file, std::nullopt);

    auto edited = xlsx::Workbook::open(file);
    edited.sheet("Storten").set_number(5, 2, 45.5);  // the formula below follows
    edited.sheet("Storten").clear(7, 2);
    edited.sheet("Op de kant").set_text(2, 1, "nieuw");
    edited.save(file);
    // B6 is never edited, yet must be reported: 45.5 * 2 = 91 replaces 90. Changes come in sheet
    // order, then by row, and untouched cells such as A5 are left out.
    const auto changes = changed_cells(before, snapshot_workbook(file, std::nullopt));
    std::vector<std::string> described;
    for (const auto& c : changes) described.push_back(describe(c));
    EXPECT_EQ(described, (std::vector<std::string>{"Storten!B5: 45 → 45,5", "Storten!B6: 90 → 91",
                                                   "Storten!B7: 2 → leeg",
                                                   "Op de kant!A2: leeg → \"nieuw\""}));
    EXPECT_TRUE(changed_cells(before, before).empty());
}

// Each step removes the obstacle just reported, which uncovers the next: lock file, copy in
// another format, unreadable workbook, and at last the changes.
TEST(ExternalEdit, TheReturnIsCheckedInOrder) {
    test::TempDir dir;
    const fs::path file = dir.path() / "Catalogus_outline_edit.xlsx";
    auto book = xlsx::Workbook::create();
    book.add_sheet("Storten").set_number(5, 2, 45);
    book.save(file);
    const CatalogueSnapshot before = snapshot_workbook(file, std::nullopt);
    const auto since = fs::file_time_type::clock::now() - std::chrono::seconds(1);

    // The lock and the ods copy are both there for the first check, so its answer shows that the
    // lock goes first.
    test::write_file(dir.path() / ".~lock.Catalogus_outline_edit.xlsx#", "slot");
    test::write_file(dir.path() / "Catalogus_outline_edit.ods", "ods");
    auto r = check_external_return(file, std::nullopt, since, before);
    ASSERT_TRUE(r.refusal);
    EXPECT_EQ(r.refusal->first, "De catalogus is nog geopend in uw rekenprogramma");

    fs::remove(dir.path() / ".~lock.Catalogus_outline_edit.xlsx#");
    r = check_external_return(file, std::nullopt, since, before);
    ASSERT_TRUE(r.refusal);
    EXPECT_NE(r.refusal->second.find("opgeslagen als Catalogus_outline_edit.ods"),
              std::string::npos)
        << r.refusal->second;

    fs::remove(dir.path() / "Catalogus_outline_edit.ods");
    test::write_file(file, "kosten_uitvoering;46\n");  // csv under the workbook's name
    r = check_external_return(file, std::nullopt, since, before);
    ASSERT_TRUE(r.refusal);
    EXPECT_NE(r.refusal->second.find("is geen Excel-werkmap (.xlsx) meer"), std::string::npos)
        << r.refusal->second;

    // The book in memory still holds the original cells; saving it replaces the csv text with a
    // real workbook in which only B5 differs from the snapshot.
    book.sheet("Storten").set_number(5, 2, 46);
    book.save(file);
    r = check_external_return(file, std::nullopt, since, before);
    EXPECT_FALSE(r.refusal);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(describe(r.changes.front()), "Storten!B5: 45 → 46");
}

}  // namespace
}  // namespace slik::catalogue
