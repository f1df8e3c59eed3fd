#pragma once

#include "catalogue/variables_reader.hpp"

#include <memory>

namespace slik::assessment {
class ProjectAnswers;
}

namespace slik::catalogue {

/// The reader's view of the project answers; answers must outlive every read that uses it.
/// ProjectAnswers locks each operation, so the view is safe from any thread.
AnswersAccess answers_access(assessment::ProjectAnswers& answers);
/// The same view keeping the answers alive for as long as the view is kept.
AnswersAccess answers_access(std::shared_ptr<assessment::ProjectAnswers> answers);

}  // namespace slik::catalogue
