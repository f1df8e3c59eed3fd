/*
 * Wraps project answers in two callbacks, one looking up the volume answer and one setting the bb
 * trigger. Both reach the live object when called, so a view made earlier still sees later
 * answers.
 */
#include "catalogue/answers_access.hpp"

#include "assessment/project_answers.hpp"

namespace slik::catalogue {

AnswersAccess answers_access(assessment::ProjectAnswers& answers) {
    AnswersAccess access;
    access.volume_answer = [&answers] { return answers.find(assessment::keys::volume); };
    access.set_bb_trigger = [&answers](const Value& v) { answers.set_bb_trigger(v); };
    return access;
}

AnswersAccess answers_access(std::shared_ptr<assessment::ProjectAnswers> answers) {
    AnswersAccess access;
    // Each callback captures its own shared_ptr, so a copy of either one alone keeps the answers
    // alive.
    access.volume_answer = [answers] { return answers->find(assessment::keys::volume); };
    access.set_bb_trigger = [answers](const Value& v) { answers->set_bb_trigger(v); };
    return access;
}

}  // namespace slik::catalogue
