/*
 * Derives a sheet name from a button id by erasing fixed fragments. Three ids instead gain a
 * "Transport " prefix and lower case, and the lower-cased copy otherwise serves just to pick the
 * fragment to erase.
 */
#include "screens/catalogue_editing/sheet_name.hpp"

#include <algorithm>
#include <cctype>

namespace slik::catalogue_editing {
namespace {

void remove_all(std::string& text, std::string_view part) {
    // `part` must not be empty: find would keep matching at the same position.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

std::string lower(std::string text) {
    // tolower needs non-negative values, hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string catalogus_sheet_name(std::string_view button_id) {
    std::string name(button_id);
    remove_all(name, "Km");
    if (name == "Per as" || name == "Per leiding" || name == "Per schip")
        name = "Transport " + lower(name);
    const std::string folded = lower(name);
    if (folded.find("schuifboot") != std::string::npos)
        remove_all(name, "Schuifboot +\n");
    else if (folded.find("toepassen") != std::string::npos)
        remove_all(name, "Toepassen als\n");
    return name;
}

}  // namespace slik::catalogue_editing
