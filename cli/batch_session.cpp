/*
 * Loads the program directory once and scores answer sets against it. The constructor copies the
 * two workbooks into a private folder, reads them through one spreadsheet session and keeps the
 * values, sources and warnings as members. Each score call makes its own answers and catalogue
 * state and runs a refresh controller on them, whose callback fetches the matrix for the volume
 * through matrix_for. Calls share the loaded data, the scoring context and a small matrix cache;
 * matrices_mutex_ guards that cache and the notes that come with it.
 */
#include "cli/batch_session.hpp"

#include "catalogue/spreadsheet_session.hpp"
#include "cli/private_folder.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/settings.hpp"
#include "common/whole_file.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace slik::cli {

namespace fs = std::filesystem;

namespace {

// File names in the program directory are matched without regard to case.
fs::path find_file(const fs::path& dir, const std::string& name) {
    // Without a match the plain path comes back, so that copy_into can name the expected file in
    // its error.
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
    catalogue::SheetSources error_origins;
    /// Cached values used for formulas the engine could not compute, cell by cell.
    std::vector<std::string> formula_warnings;
};

SheetRead read_sheet_values(const fs::path& catalogue_copy, const fs::path& variables_copy,
                            const std::string& catalogue_name) {
    catalogue::SessionOpening opening;
    opening.variables_read_only = true;
    // The copy is private: messages name the catalogue the user put in the program folder.
    opening.catalogue_shown_name = catalogue_name;
    opening.password = catalogue::workbook_password_from_environment();
    catalogue::SpreadsheetSession session(catalogue::create_application, catalogue_copy,
                                          variables_copy, opening);
    // Everything needed is taken out here, while the workbooks are still open; the lines below
    // close both and quit the application.
    SheetRead read{catalogue::read_sheet_values(session.variables()),
                   catalogue::read_sheet_sources(session.variables()),
                   catalogue::read_error_origins(session.variables()),
                   catalogue::formula_warnings(session.catalogue())};
    for (std::string& w : catalogue::formula_warnings(session.variables()))
        read.formula_warnings.push_back(std::move(w));
    session.close_variables();
    session.close_catalogue();
    session.quit();
    return read;
}

// Cache key of a volume. The prefix keeps types apart: the text 5 gives t5, the number 5 gives n
// and its 64 bits written as a decimal number, so numbers share a key only when they are bit for
// bit equal.
std::string value_key(const Value& v) {
    if (is_text(v)) return "t" + text_of(v);
    if (is_number(v)) return "n" + std::to_string(std::bit_cast<std::uint64_t>(number_of(v)));
    return "e";
}

}  // namespace

// data_ takes the sediment setting from settings_, because the parameter has been moved from by
// then. This relies on settings_ being declared before data_ in the class.
BatchSession::BatchSession(const fs::path& program_dir, BatchSettings settings)
    : settings_(std::move(settings)),
      data_(session::load_startup_data(program_dir, default_settings(),
                                       {.emission_sed = settings_.sediment_emissions})) {
    PrivateFolder folder;
    const fs::path catalogue_file = find_file(program_dir, catalogue::kCatalogueWorkbook);
    const fs::path catalogue_copy =
        copy_into(catalogue_file, folder.path(), catalogue::kCatalogueEditCopy);
    const fs::path variables_copy = copy_into(find_file(program_dir, catalogue::kVariablesWorkbook),
                                              folder.path(), catalogue::kVariablesWorkbook);
    // The copies are what is read: their bytes are the ones the fingerprints must name.
    const auto bytes_of = [](const fs::path& file) {
        std::string why_not;
        return read_whole_file(file, std::uint64_t{64} << 20, why_not);
    };
    // Taken before the spreadsheet session opens the copies. A file that yields no bytes does not
    // stop the constructor; its fingerprint then has no digest.
    workbook_bytes_ = {{catalogue::kCatalogueWorkbook, bytes_of(catalogue_copy)},
                       {catalogue::kVariablesWorkbook, bytes_of(variables_copy)}};
    SheetRead read =
        read_sheet_values(catalogue_copy, variables_copy, catalogue_file.filename().string());
    sheet_ = std::move(read.values);
    sources_ = std::move(read.sources);
    error_origins_ = std::move(read.error_origins);
    formula_warnings_ = std::move(read.formula_warnings);
    laagdiktes_ = catalogue::read_laagdiktes(sheet_);
}

const std::vector<session::WorkbookFingerprint>& BatchSession::fingerprints() const {
    std::call_once(fingerprinted_, [this] {
        for (const auto& [name, bytes] : workbook_bytes_)
            fingerprints_.push_back(
                {name, bytes ? std::optional(session::sha256_of(*bytes)) : std::nullopt});
    });
    return fingerprints_;
}

void BatchSession::score(const assessment::ProjectAnswers& answers_in, const Use& use,
                         std::shared_ptr<const scoring::ParameterMatrix> matrix) {
    // A copy, because bb_trigger is changed below and again during the refresh; the caller's set
    // stays as it was.
    auto answers = std::make_shared<assessment::ProjectAnswers>(answers_in);
    // As after start-up: BB_trigger 0, the matrix of the start-up read (no volume yet).
    answers->set_bb_trigger(0.0);
    catalogue::CatalogueState state;
    state.publish_laagdiktes(laagdiktes_);
    // matrix_for locks matrices_mutex_ itself, so this call must stay outside the locked block
    // below: the mutex is not recursive.
    state.publish_idx_cat(matrix ? matrix : matrix_for({}));
    {
        std::vector<std::string> notes = formula_warnings_;
        std::lock_guard lock(matrices_mutex_);
        notes.insert(notes.end(), catalogue_notes_.begin(), catalogue_notes_.end());
        state.publish_formula_warnings(std::move(notes));
    }

    session::RefreshServices services;
    // state and answers are captured by reference and must stay declared before the controller, so
    // that they outlive it. A matrix given by the caller also wins here, while bb_trigger still
    // follows the volume.
    services.read_parameter_matrix = [this, &state, &answers, matrix] {
        const Value volume = answers->get(assessment::keys::volume);
        state.publish_idx_cat(matrix ? matrix : matrix_for(volume));
        answers->set_bb_trigger(volume);
    };
    session::RefreshController refresh(data_, state, answers, std::move(services), settings_.ketens,
                                       scoring_);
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
    // Held during the build too: a second thread asking for the same volume waits and then finds
    // the matrix instead of building it again.
    std::lock_guard lock(matrices_mutex_);
    const auto it = std::find_if(matrices_.begin(), matrices_.end(),
                                 [&](const auto& m) { return m.first == key; });
    if (it != matrices_.end()) {
        // A hit moves to the front and the others keep their order: A, B, C with a hit on C
        // becomes C, A, B.
        std::rotate(matrices_.begin(), it, it + 1);
        return matrices_.front().second;
    }
    // The last entry is the least recently used. A batch still scoring with it holds its own
    // shared_ptr, so the matrix lives on until that batch is done.
    if (matrices_.size() == kept_matrices) matrices_.pop_back();
    catalogue::BuiltMatrix built =
        catalogue::build_idx_cat(sheet_, *data_.catalogus_matrix, volume, &sources_,
                                 &error_origins_, data_.catalogue_ranges.get());
    catalogue_notes_ = std::move(built.notes);
    matrices_.emplace(matrices_.begin(), key, std::move(built.matrix));
    return matrices_.front().second;
}

}  // namespace slik::cli
