#pragma once

#include <string>
#include <string_view>

namespace slik::catalogue_editing {

/// The catalogue sheet of a step from its info button's id ("Km" followed by the step's
/// display name): "KmSchuifboot +\nGraafmachine" → "Graafmachine", "KmPer as" →
/// "Transport per as", "KmToepassen als\nOeverblokken" → "Oeverblokken".
std::string catalogus_sheet_name(std::string_view button_id);

}  // namespace slik::catalogue_editing
