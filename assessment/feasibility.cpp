#include "assessment/feasibility.hpp"

#include "assessment/application_chains.hpp"

#include <algorithm>

namespace slik::assessment {

std::optional<int> texture_category(long long clay, long long silt, long long sand,
                                    long long organic) {
    if (organic <= 5) {
        if (clay <= 8 && silt <= 50 && sand >= 50) return 1;
        if (clay >= 8 && clay <= 25 && silt <= 42 && sand >= 50) return 2;
        if (clay <= 25 && silt >= 25 && sand <= 50) return 3;
        if (clay >= 25 && silt <= 75 && sand <= 75) return 4;
        return std::nullopt;
    }
    return 5;
}

std::vector<std::string> stroomschema(const ProjectAnswers& answers) {
    const bool any_fraction = answers.contains(keys::sand) || answers.contains(keys::silt) ||
                              answers.contains(keys::clay) || answers.contains(keys::organic);
    if (!any_fraction) return {alle_toepassingen.begin(), alle_toepassingen.end()};

    const long long clay = answers.get_whole(keys::clay);
    const long long silt = answers.get_whole(keys::silt);
    const long long sand = answers.get_whole(keys::sand);
    const long long organic = answers.get_whole(keys::organic);
    const auto category = texture_category(clay, silt, sand, organic);
    // Classes are compared as stored: a number (the placeholder 50) matches no class text.
    const auto text = [&](std::string_view key) {
        const Value v = answers.get(key);
        return is_text(v) ? text_of(v) : std::string();
    };
    const std::string land = text(keys::land_class);
    const std::string water = text(keys::water_class);
    const std::string spreading = text(keys::spreading_class);

    std::vector<std::string> out;
    const auto add = [&](std::string_view name) {
        if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
    };
    if (spreading == "Vrij verspreidbaar" ||
        spreading == "Verspreidbaar over aangrenzend perceel") {
        add("Op de kant");
        add("Weilanddepot");
    }
    if ((water == "Vrij toepasbaar" || water == "Klasse A" || water == "Klasse B") && organic < 50)
        add("Oeverblokken");
    if (land == "Altijd toepasbaar" || land == "Klasse wonen" || land == "Klasse industrie") {
        if (category == 1) {
            add("Terreinophoging");
            if (clay < 20) add("Wegophoging");
        } else if (category == 2 || category == 3 || category == 4) {
            add("Terreinophoging");
            add("Afdekken Stortplaats");
            if (clay < 20) add("Wegophoging");
            if (sand < 40) add("Dijkversterking");
        } else if (category == 5) {
            add("Terreinophoging");
        }
    }
    if (land == "Niet toepasbaar" || water == "Niet toepasbaar") add("Storten");
    return out;
}

}  // namespace slik::assessment
