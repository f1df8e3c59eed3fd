#pragma once

#include "catalogue/variables_reader.hpp"

namespace slik::assessment {
class ProjectAnswers;
}

namespace slik::catalogue {

/// The reader's view of the project answers; answers must outlive every read that uses it.
/// ProjectAnswers locks each operation, so the view is safe from any thread.
AnswersAccess answers_access(assessment::ProjectAnswers& answers);

}  // namespace slik::catalogue
