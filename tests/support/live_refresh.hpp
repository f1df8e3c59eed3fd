#pragma once

// The refresh on a real program directory (the build's, or a copy of it), reading the
// workbooks as the program does: what the results preview, the refresh benchmark and the
// golden tests start from.

#include "catalogue/catalogue_state.hpp"
#include "catalogue/variables_reader.hpp"
#include "session/refresh_controller.hpp"

#include <filesystem>
#include <memory>
#include <sstream>

namespace slik::assessment {
class ProjectAnswers;
}

namespace slik::test {

struct LiveRefresh {
    /// Loads the start-up data of `program_dir`, which holds the working copy of the
    /// catalogue already, and wires the refresh to the real workbook read.
    LiveRefresh(const std::filesystem::path& program_dir, assessment::ProjectAnswers batch);
    LiveRefresh(const LiveRefresh&) = delete;
    LiveRefresh& operator=(const LiveRefresh&) = delete;

    session::StartupData data;
    catalogue::CatalogueState catalogue;
    std::shared_ptr<assessment::ProjectAnswers> answers;
    /// The workbook steps' progress lines.
    std::ostringstream progress;
    catalogue::ReaderContext reader;
    std::unique_ptr<session::RefreshController> refresh;
};

/// Copies the catalogue workbook of a program directory to its working copy, as start-up does.
void make_catalogue_working_copy(const std::filesystem::path& program_dir);

}  // namespace slik::test
