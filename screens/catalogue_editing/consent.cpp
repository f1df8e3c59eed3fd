/*
 * Gives each consent state the word used on the progress lines, with "False" when nothing was
 * answered.
 */
#include "screens/catalogue_editing/consent.hpp"

namespace slik::catalogue_editing {

std::string consent_text(Consent consent) {
    switch (consent) {
    case Consent::accepted: return "True";
    case Consent::rejected: return "rejected";
    case Consent::not_answered: break;
    }
    return "False";
}

}  // namespace slik::catalogue_editing
