#pragma once

#include "Local_scripts/Scripts/CE_tool_determine_score_january_20210118_V3.hpp"
#include "catalogue/catalogue_state.hpp"
#include "catalogue/reference_tables.hpp"
#include "screens/catalogue_editing/consent.hpp"
#include "screens/results/result_page.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace slik::screens {

/// The values the start-up sequence sets once per process, owned by the application object
/// and handed by reference to the pages that read or change them.
struct StartupValues {
    /// The event log "my_application"; the crash handler writes to it.
    std::shared_ptr<spdlog::logger> logger;
    /// The program directory followed by "Local_scripts/Benchmarks/".
    std::filesystem::path base_path;
    /// Consent to share catalogue edits; not answered means not asked yet.
    catalogue_editing::ConsentState accepted;
    int dis_doorgangsdepot = 18;
    int dis_stort = 10;
    /// The reference parameter table, element 0 of the reference tables file.
    std::shared_ptr<const catalogue::ReferenceTable> catalogus_matrix;
    /// idx_cat, laagdiktes and excel_error, published by the workbook reads.
    catalogue::CatalogueState catalogue;
    /// emission_sed, prev_check_state, version_date and the benchmark (data_benchmark,
    /// df_all_sum), as the results refresh reads and replaces them.
    ResultShared result;
};

/// The data file name prefix of this release.
inline constexpr const char* data_version_date = "20210618";

}  // namespace slik::screens
