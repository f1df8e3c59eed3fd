/*
 * Builds a refresh that reads real workbooks: start-up data is loaded first, the reader is tied to
 * it, and the controller gets a callback that runs that reader. The edit copy of the catalogue
 * must be in place before a LiveRefresh is constructed.
 */
#include "tests/support/live_refresh.hpp"

#include "assessment/project_answers.hpp"
#include "common/settings.hpp"
#include "session/reader_context.hpp"

namespace slik::test {

// The reader is made from data, catalogue and answers, so those members must stay declared ahead
// of it.
LiveRefresh::LiveRefresh(const std::filesystem::path& program_dir, assessment::ProjectAnswers batch)
    : data(session::load_startup_data(program_dir, default_settings())),
      answers(std::make_shared<assessment::ProjectAnswers>(std::move(batch))),
      reader(session::reader_context(data, catalogue, answers)) {
    reader.progress = &progress;
    session::RefreshServices services;
    // Captures this, so the object must keep its address; the deleted copy operations, which also
    // rule out moves, ensure that.
    services.read_parameter_matrix = [this] { catalogue::catalogus_read_write(reader); };
    refresh =
        std::make_unique<session::RefreshController>(data, catalogue, answers, std::move(services));
}

void make_catalogue_working_copy(const std::filesystem::path& program_dir) {
    // Without overwrite_existing a second call on the same directory would throw.
    std::filesystem::copy_file(program_dir / catalogue::kCatalogueWorkbook,
                               program_dir / catalogue::kCatalogueEditCopy,
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace slik::test
