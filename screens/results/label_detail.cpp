#include "screens/results/label_detail.hpp"

#include "assessment/explanation_text.hpp"
#include "common/diagnostic_log.hpp"
#include "session/refresh_controller.hpp"

namespace slik::screens {

std::string label_line_of(session::RefreshController& refresh, const std::string& display_name) {
    try {
        for (const assessment::LabelExplanation& e : refresh.explanation().applications)
            if (e.toepassing == display_name) return assessment::label_line(e);
    } catch (const std::exception& e) {
        diagnostic_log().warn("Geen toelichting bij het label van {}: {}", display_name, e.what());
    }
    return {};
}

}  // namespace slik::screens
