/*
 * Pins down how file names are compared and looked up without regard to case: only ASCII letters
 * are folded, and a lookup in a real temporary folder gives back the name as it is spelt on disk,
 * or nothing.
 */
#include "common/file_names.hpp"

#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, LowerCasesAsciiOnlyAndComparesThatWay) {
    EXPECT_EQ(slik::ascii_lower("Catalogus_Outline_EDIT.xlsx"), "catalogus_outline_edit.xlsx");
    // É is two bytes in UTF-8, both outside ASCII, so it stays while N and S become n and s.
    EXPECT_EQ(slik::ascii_lower("ÉÉN Stap"), "ÉÉn stap");
    EXPECT_TRUE(slik::equals_ignoring_case("Graafmachine", "GRAAFMACHINE"));
    EXPECT_FALSE(slik::equals_ignoring_case("Graafmachine", "Graafmachines"));
    EXPECT_FALSE(slik::equals_ignoring_case("Één", "één"));
}

TEST(FileNames, FindsTheExactNameFirstThenAnyCaseAndOnlyRegularFiles) {
    slik::test::TempDir dir;
    slik::test::write_file(dir / "Catalogus_outline_EDIT.xlsx", "a");
    slik::test::write_file(dir / "20210618_DF_ketens.json", "b");
    std::filesystem::create_directory(dir / "Invul_tabel.xlsx");

    EXPECT_EQ(slik::find_file_ignoring_case(dir.path(), "catalogus_outline_edit.xlsx"),
              dir / "Catalogus_outline_EDIT.xlsx");
    EXPECT_EQ(slik::find_file_ignoring_case(dir.path(), "20210618_DF_ketens.json"),
              dir / "20210618_DF_ketens.json");
    EXPECT_EQ(slik::find_file_ignoring_case(dir.path(), "invul_tabel.xlsx"), std::nullopt);
    EXPECT_EQ(slik::find_file_ignoring_case(dir.path(), "ontbreekt.xlsx"), std::nullopt);
    // A missing folder gives nullopt, as a missing file does, and not an exception.
    EXPECT_EQ(slik::find_file_ignoring_case(dir / "geen_map", "a.xlsx"), std::nullopt);
}

}  // namespace
