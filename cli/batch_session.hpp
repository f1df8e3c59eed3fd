#pragma once

// What start-up loads, loaded once for all batches of a run; each batch is then refreshed
// as the results screen refreshes, from the state after start-up. `assess` and `report` share it.

#include "assessment/application_chains.hpp"
#include "assessment/project_answers.hpp"
#include "assessment/score_computation.hpp"
#include "catalogue/catalogue_state.hpp"
#include "catalogue/variables_reader.hpp"
#include "session/program_info.hpp"
#include "session/refresh_controller.hpp"
#include "session/startup_data.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace slik::cli {

/// The settings every batch of a run is scored with.
struct BatchSettings {
    std::array<double, 4> weights{0.25, 0.25, 0.25, 0.25};
    bool sediment_emissions = true;
    /// The chain templates with the run's changes.
    assessment::Ketens ketens = assessment::initial_ketens();
};

class BatchSession final {
public:
    /// Loads the program directory's data and reads the workbooks from private copies.
    /// Throws as start-up does.
    BatchSession(const std::filesystem::path& program_dir, BatchSettings settings);

    /// What `use` gets of a scored batch: the refresh, which holds the scores, the catalogue
    /// state it read, and what the user must know although the batch was scored (the cached
    /// values that stood in for formulas the engine could not compute, in Dutch).
    using Use = std::function<void(session::RefreshController&, const catalogue::CatalogueState&,
                                   const std::vector<std::string>& notes)>;

    /// Refreshes one batch and hands it to `use`. ValueError for a missing answer, TypeError
    /// for a wrongly filled catalogue. Batches may be scored on several threads at once.
    /// `matrix`: the parameter matrix to score with instead of the one this run's workbooks
    /// give (the values a saved assessment was scored with).
    void score(const assessment::ProjectAnswers& answers, const Use& use,
               std::shared_ptr<const scoring::ParameterMatrix> matrix = nullptr);

    const session::StartupData& data() const { return data_; }
    /// The fingerprints of the catalogue and the variables workbook as this run read them
    /// (the program directory's catalogue, not an edit copy lying beside it).
    /// Worked out at the first call: most runs never need them, and the digest's library is
    /// loaded only then.
    const std::vector<session::WorkbookFingerprint>& fingerprints() const;

private:
    std::shared_ptr<const scoring::ParameterMatrix> matrix_for(const std::optional<Value>& volume);

    static constexpr std::size_t kept_matrices = 8;

    BatchSettings settings_;
    session::StartupData data_;
    catalogue::SheetValues sheet_;
    catalogue::SheetSources sources_;
    catalogue::SheetSources error_origins_;
    std::vector<std::string> formula_warnings_;
    /// The notes of the value checks, the same for every volume; set by the first build.
    std::vector<std::string> catalogue_notes_;
    assessment::Laagdiktes laagdiktes_;
    // The bytes of the two copies read, for their fingerprints.
    std::vector<std::pair<std::string, std::optional<std::string>>> workbook_bytes_;
    mutable std::once_flag fingerprinted_;
    mutable std::vector<session::WorkbookFingerprint> fingerprints_;
    // One set of threads for the benchmark pass of every batch, and what the batches keep of
    // the benchmark between them.
    std::shared_ptr<session::ScoringContext> scoring_ = std::make_shared<session::ScoringContext>();
    std::mutex matrices_mutex_;
    // Most recently used first.
    std::vector<std::pair<std::string, std::shared_ptr<const scoring::ParameterMatrix>>> matrices_;
};

}  // namespace slik::cli
