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

}  // namespace slik::test
