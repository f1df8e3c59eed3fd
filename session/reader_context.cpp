/*
 * Gathers the folders, password, matrices and state that workbook reads need into one context, and
 * fits the hooks for the answers to whether there are any.
 */
#include "session/reader_context.hpp"

#include "catalogue/answers_access.hpp"

namespace slik::session {

catalogue::ReaderContext reader_context(const StartupData& data, catalogue::CatalogueState& state,
                                        std::shared_ptr<assessment::ProjectAnswers> answers) {
    catalogue::ReaderContext context;
    context.workbook_dir = data.paths.writable_dir;
    context.shipped_dir = data.paths.data_dir;
    if (!data.settings.workbook_password.empty())
        context.workbook_password = data.settings.workbook_password;
    context.catalogus_matrix = data.catalogus_matrix;
    context.catalogue_ranges = data.catalogue_ranges;
    // Only the address is taken, so `state` must outlive the context.
    context.state = &state;
    if (answers) {
        context.answers = catalogue::answers_access(std::move(answers));
    } else {
        // The hooks stay callable without answers: the volume reads as nothing and a trigger is
        // dropped.
        context.answers.volume_answer = [] { return std::optional<Value>(); };
        context.answers.set_bb_trigger = [](const Value&) {};
    }
    return context;
}

}  // namespace slik::session
