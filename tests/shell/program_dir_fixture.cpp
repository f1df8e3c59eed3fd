/*
 * Writes a program directory small enough to generate for each test, with the contents flags
 * deciding which files are left out. The JSON tables are literal text or a copied fixture, the
 * datasets are generated, and the workbooks come from small_workbook as bytes.
 */
#include "tests/shell/program_dir_fixture.hpp"

#include "catalogue/xlsx/workbook.hpp"
#include "scoring/benchmark_loading.hpp"
#include "tests/support/local_port.hpp"
#include "tests/support/mail_settings.hpp"
#include "tests/support/netcdf_fixture.hpp"

namespace slik::test {

namespace fs = std::filesystem;

void make_program_dir(const fs::path& dir, const ProgramDirContents& contents) {
    const fs::path base = dir / "Local_scripts/Benchmarks";
    fs::create_directories(base);
    using namespace std::chrono_literals;
    // A closed port and short timeouts make an attempt to send mail fail within seconds and keep
    // it on this machine.
    LocalMail mail;
    mail.port = closed_local_port();
    mail.connect_timeout = 2s;
    mail.exchange_timeout = 2s;
    mail.mail_timeout = 5s;
    // Empty text selects the default settings, so a caller cannot ask for an empty settings.ini
    // this way.
    write_file(
        dir / "settings.ini",
        contents.settings.empty()
            ? mail.ini_lines() + "update_feed_url =\nintro_video_url = https://example.org/intro\n"
            : contents.settings);
    // A flag that is off skips the write but removes nothing, so leaving a file out works only in
    // a directory that does not hold it yet.
    if (contents.reference_file)
        write_file(base / "20210618_ref_scens.json",
                   R"([{"index": ["p1", "p2"], "columns": ["B", "storten", "kant"],)"
                   R"( "data": [[null, 1.5, 2], [null, 3, null]]}])");
    write_file(base / "20210618_bandbreedtes.json",
               R"({"index": ["0"], "columns": ["parameter", "kolom", "laag", "waarde", "hoog"],)"
               R"( "data": [["p1", "storten", 1, 1.5, 2]]})");
    // Without overwrite_existing a second call on the same directory would throw here, as the
    // target is already there.
    fs::copy_file(fixtures_dir() / "assessment" / "20210618_df_ketens.json",
                  base / "20210618_df_ketens.json", fs::copy_options::overwrite_existing);
    for (std::string_view name : scoring::BenchmarkSet::dataset_names) {
        const fs::path file = base / scoring::benchmark_file_name("20210618", name, true);
        // Only the "sum" dataset can be left out; the others are dummies that are written
        // regardless.
        if (name == "sum") {
            if (contents.benchmark_sum) write_sum_dataset(file, {});
        } else {
            write_dummy_dataset(file);
        }
    }
    write_benchmark_manifest(base, true);
    if (contents.catalogue) write_file(dir / "Catalogus_outline.xlsx", catalogue_bytes());
}

std::string small_workbook(const std::string& sheet, const std::string& text) {
    auto workbook = xlsx::Workbook::create();
    workbook.add_sheet(sheet).set_text(1, 1, text);
    return workbook.to_bytes();
}

std::string catalogue_bytes() { return small_workbook("Graafmachine", "catalogue"); }
std::string variables_bytes() { return small_workbook("Blad1", "variables"); }

}  // namespace slik::test
