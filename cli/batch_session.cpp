#include "cli/batch_session.hpp"

#include "catalogue/spreadsheet_session.hpp"
#include "cli/private_folder.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/settings.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace slik::cli {

namespace fs = std::filesystem;

namespace {

// File names in the program directory are matched without regard to case.
fs::path find_file(const fs::path& dir, const std::string& name) {
    return find_file_ignoring_case(dir, name).value_or(dir / name);
}

fs::path copy_into(const fs::path& source, const fs::path& folder, const std::string& name) {
    if (!fs::is_regular_file(source))
        throw MissingEntryError("bestand ontbreekt: " + utf8_of(source));
    const fs::path target = folder / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
}

// The values of the variables workbook's first sheet as a read finds them: the catalogue
// copy opened first without link updates, the variables workbook with them, neither saved.
struct SheetRead {
    catalogue::SheetValues values;
    catalogue::SheetSources sources;
    /// Cached values used for formulas the engine could not compute, cell by cell.
    std::vector<std::string> formula_warnings;
};

SheetRead read_sheet_values(const fs::path& catalogue_copy, const fs::path& variables_copy) {
    catalogue::SessionOpening opening;
    opening.variables_read_only = true;
    opening.password = catalogue::workbook_password_from_environment();
    catalogue::SpreadsheetSession session(catalogue::create_application, catalogue_copy,
                                          variables_copy, opening);
    SheetRead read{catalogue::read_sheet_values(session.variables()),
                   catalogue::read_sheet_sources(session.variables()),
                   catalogue::formula_warnings(session.catalogue())};
    for (std::string& w : catalogue::formula_warnings(session.variables()))
        read.formula_warnings.push_back(std::move(w));
    session.close_variables();
    session.close_catalogue();
    session.quit();
    return read;
}

std::string value_key(const Value& v) {
    if (is_text(v)) return "t" + text_of(v);
    if (is_number(v)) return "n" + std::to_string(std::bit_cast<std::uint64_t>(number_of(v)));
    return "e";
}

}  // namespace

BatchSession::BatchSession(const fs::path& program_dir, BatchSettings settings)
    : settings_(std::move(settings)),
      data_(session::load_startup_data(program_dir, default_settings(),
                                       {.emission_sed = settings_.sediment_emissions})) {
    PrivateFolder folder;
    const fs::path catalogue_copy = copy_into(find_file(program_dir, catalogue::kCatalogueWorkbook),
                                              folder.path(), catalogue::kCatalogueEditCopy);
    const fs::path variables_copy = copy_into(find_file(program_dir, catalogue::kVariablesWorkbook),
                                              folder.path(), catalogue::kVariablesWorkbook);
    SheetRead read = read_sheet_values(catalogue_copy, variables_copy);
    sheet_ = std::move(read.values);
    sources_ = std::move(read.sources);
    formula_warnings_ = std::move(read.formula_warnings);
    laagdiktes_ = catalogue::read_laagdiktes(sheet_);
}

void BatchSession::score(const assessment::ProjectAnswers& answers_in, const Use& use) {
    auto answers = std::make_shared<assessment::ProjectAnswers>(answers_in);
    // As after start-up: BB_trigger 0, the matrix of the start-up read (no volume yet).
    answers->set_bb_trigger(0.0);
    catalogue::CatalogueState state;
    state.publish_laagdiktes(laagdiktes_);
    state.publish_idx_cat(matrix_for({}));
    state.publish_formula_warnings(formula_warnings_);

    session::RefreshServices services;
    services.read_parameter_matrix = [this, &state, &answers] {
        const Value volume = answers->get(assessment::keys::volume);
        state.publish_idx_cat(matrix_for(volume));
        answers->set_bb_trigger(volume);
    };
    session::RefreshController refresh(data_, state, answers, std::move(services), settings_.ketens,
                                       &pool_, &edges_);
    const session::RefreshOutcome outcome =
        refresh.refresh({settings_.weights, settings_.sediment_emissions});
    if (outcome.failure == session::RefreshFailure::missing_answer)
        throw ValueError(outcome.message);
    if (outcome.failure == session::RefreshFailure::wrong_catalogue)
        throw TypeError(outcome.message);
    use(refresh, state, outcome.notes);
}

// The matrix depends on the answers only through the volume's capacity share. The last few
// are kept, not all: memory must not grow with the number of sets.
std::shared_ptr<const scoring::ParameterMatrix> BatchSession::matrix_for(
    const std::optional<Value>& volume) {
    const std::string key = volume ? value_key(*volume) : "none";
    std::lock_guard lock(matrices_mutex_);
    const auto it = std::find_if(matrices_.begin(), matrices_.end(),
                                 [&](const auto& m) { return m.first == key; });
    if (it != matrices_.end()) {
        std::rotate(matrices_.begin(), it, it + 1);
        return matrices_.front().second;
    }
    if (matrices_.size() == kept_matrices) matrices_.pop_back();
    matrices_.emplace(
        matrices_.begin(), key,
        catalogue::build_idx_cat(sheet_, *data_.catalogus_matrix, volume, &sources_).matrix);
    return matrices_.front().second;
}

}  // namespace slik::cli
