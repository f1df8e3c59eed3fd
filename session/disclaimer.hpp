#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace slik::session {

/// The five lines of the disclaimer, the second with the contact address `mail_to`. The
/// info popup and the report show the same text.
std::vector<std::string> disclaimer_lines(std::string_view mail_to);

/// The lines joined by line breaks.
std::string disclaimer_text(std::string_view mail_to);

}  // namespace slik::session
