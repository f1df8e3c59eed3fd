#pragma once

#include "tests/support/temp_dir.hpp"

#include <filesystem>
#include <string>

namespace slik::test {

/// A small program directory: settings.ini, the reference tables file, the seven benchmark
/// datasets of the variant with sediment emissions and a catalogue workbook. What a test
/// leaves out shows how the start-up copes.
struct ProgramDirContents {
    bool reference_file = true;
    bool benchmark_sum = true;
    bool catalogue = true;
    /// settings.ini text; the default points mail at a closed local port and sets no update
    /// feed.
    std::string settings;
};

void make_program_dir(const std::filesystem::path& dir, const ProgramDirContents& contents = {});

/// The bytes of a small sound workbook with one sheet whose A1 holds `text`: a start checks
/// the copies it makes and keeps, so the shipped workbooks must open.
std::string small_workbook(const std::string& sheet, const std::string& text);

/// The shipped catalogue of make_program_dir, and the variables workbook tests add.
std::string catalogue_bytes();
std::string variables_bytes();

}  // namespace slik::test
