#pragma once

// What the end-to-end CLI tests share: the generated program directory and copies of it.

#include "catalogue/xlsx/workbook.hpp"
#include "cli/assess_command.hpp"
#include "tests/support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace slik::cli::test_fixture {

inline const std::filesystem::path& app_dir() {
    static const std::filesystem::path dir = [] {
        const char* env = std::getenv("SLIK_APP_DIR");
        return env ? std::filesystem::path(env) : std::filesystem::path();
    }();
    return dir;
}

struct Assessed {
    int status = 0;
    std::string out, err;
};

// `slikwijzer-cli assess` on the generated program directory, the answers on standard input.
inline Assessed assess(const std::string& input, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"assess", "--answers", "-", "--program-dir",
                                     app_dir().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::istringstream in(input);
    std::ostringstream out, err;
    Assessed r;
    r.status = main_with(args, "/nonexistent/slikwijzer-cli", in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

inline nlohmann::json typical_batch() {
    return nlohmann::json::parse(
        test::read_file(test::fixtures_dir() / "assessment" / "typical_batch.json"));
}

// A program directory of links to the generated one, with the named files copied instead so
// a test may change them, and the skipped ones left out.
inline std::filesystem::path linked_program_dir(const test::TempDir& dir,
                                                const std::vector<std::string>& copied,
                                                const std::vector<std::string>& skipped = {}) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(app_dir())) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), app_dir());
        if (std::find(skipped.begin(), skipped.end(), rel.string()) != skipped.end()) continue;
        fs::create_directories(dir.path() / rel.parent_path());
        if (std::find(copied.begin(), copied.end(), rel.string()) != copied.end())
            fs::copy_file(entry.path(), dir.path() / rel);
        else
            fs::create_symlink(entry.path(), dir.path() / rel);
    }
    return dir.path();
}

// Writes a text into a cell of a parameter's row of the variables workbook's first sheet, as a
// user typing where a number belongs. Returns the row, 0 when no row names the parameter.
inline int put_text_in_parameter_row(const std::filesystem::path& workbook,
                                     std::string_view parameter, int column,
                                     const std::string& text) {
    auto book = xlsx::Workbook::open(workbook);
    auto sheet = book.sheet(std::size_t{0});
    int row = 0;
    for (int r = 1; r <= 24; ++r) {
        const auto v = sheet.value(r, 1);
        if (std::holds_alternative<std::string>(v) && std::get<std::string>(v) == parameter)
            row = r;
    }
    if (row == 0) return 0;
    sheet.set_text(row, column, text);
    book.save(workbook);
    return row;
}

}  // namespace slik::cli::test_fixture
