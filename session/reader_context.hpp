#pragma once

#include "catalogue/variables_reader.hpp"
#include "session/startup_data.hpp"

#include <memory>

namespace slik::assessment {
class ProjectAnswers;
}

namespace slik::session {

/// The context of the application's workbook reads: the folders of the working workbooks and
/// of the shipped catalogue, the workbook
/// password of the settings, the reference matrix and the state the reads publish to. With
/// answers, the reads scale the capacity share with their volume and record BB_trigger;
/// without, as the start-up read before the questionnaire exists, they leave both alone.
catalogue::ReaderContext reader_context(const StartupData& data, catalogue::CatalogueState& state,
                                        std::shared_ptr<assessment::ProjectAnswers> answers);

}  // namespace slik::session
