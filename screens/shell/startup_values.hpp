#pragma once

#include "catalogue/catalogue_state.hpp"
#include "screens/catalogue_editing/consent.hpp"
#include "session/startup_data.hpp"

#include <filesystem>
#include <memory>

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
    /// idx_cat, laagdiktes and excel_error, published by the workbook reads.
    catalogue::CatalogueState catalogue;
    /// The reference table, the chain table and the benchmark; the results refresh replaces
    /// the benchmark when the sediment switch changed.
    session::StartupData data;
};

}  // namespace slik::screens
