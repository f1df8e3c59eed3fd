#pragma once

// What the results screen shows about why an application got its label.

#include <string>

namespace slik::session {
class RefreshController;
}

namespace slik::screens {

/// The short line under the label of a scored application ("A+ · 3,0 punten tot A++") from
/// the last computation's explanation; empty when it has none. A failed explanation is told
/// on the diagnostic log and leaves the line out.
std::string label_line_of(session::RefreshController& refresh, const std::string& display_name);

}  // namespace slik::screens
