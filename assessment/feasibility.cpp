/*
 * Decides from the soil fractions and the three class answers which applications a batch allows,
 * and words why the others fall away. Both paths read the answers through feasibility_inputs,
 * which also derives the texture category. ruled_out_reasons first asks stroomschema for the
 * feasible set and then tests the conditions again one by one to collect sentences, so a changed
 * rule or limit has to change in both functions; otherwise an application can be left out without
 * a reason.
 */
#include "assessment/feasibility.hpp"

#include "assessment/application_chains.hpp"

#include <algorithm>
#include <initializer_list>

namespace slik::assessment {

// The tests overlap at their limits and the first match wins, so their order is part of the rule:
// clay 20, silt 30, sand 50 meets both the second and the third and gets 2. More than 5 percent
// organic gives 5 whatever the other fractions are. Some mixtures fit nowhere, such as clay 24,
// silt 24, sand 49 with organic 3, which gives no category.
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

// What feasibility reads of the answers: the texture category and the three classes as
// stored (a number, the placeholder 50, matches no class text).
struct FeasibilityInputs {
    // The callers unpack this struct by position into named bindings. Swapping two members of the
    // same type still compiles and silently exchanges, for instance, clay and silt.
    long long clay = 0, silt = 0, sand = 0, organic = 0;
    std::optional<int> category;
    std::string land, water, spreading;
};

FeasibilityInputs feasibility_inputs(const ProjectAnswers& answers) {
    const auto text = [&](std::string_view key) {
        const Value v = answers.get(key);
        return is_text(v) ? text_of(v) : std::string();
    };
    // Read in this order, so that a missing answer is named as before.
    const long long clay = answers.get_whole(keys::clay);
    const long long silt = answers.get_whole(keys::silt);
    const long long sand = answers.get_whole(keys::sand);
    const long long organic = answers.get_whole(keys::organic);
    FeasibilityInputs in;
    in.clay = clay;
    in.silt = silt;
    in.sand = sand;
    in.organic = organic;
    in.category = texture_category(clay, silt, sand, organic);
    in.land = text(keys::land_class);
    in.water = text(keys::water_class);
    in.spreading = text(keys::spreading_class);
    return in;
}

std::vector<std::string> stroomschema(const ProjectAnswers& answers) {
    // One fraction answer is enough to leave the shortcut that allows everything; from then on the
    // other fractions and the classes are needed too.
    const bool any_fraction = answers.contains(keys::sand) || answers.contains(keys::silt) ||
                              answers.contains(keys::clay) || answers.contains(keys::organic);
    if (!any_fraction) return {alle_toepassingen.begin(), alle_toepassingen.end()};

    const auto [clay, silt, sand, organic, category, land, water, spreading] =
        feasibility_inputs(answers);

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
    // With clay 15, silt 25, sand 57 and organic 3 the category is 2, so a suitable land class
    // adds Terreinophoging, Afdekken Stortplaats and Wegophoging, while sand 57 keeps
    // Dijkversterking out. Without a category no branch applies and the land class adds nothing.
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
    // Independent of the rules above: land "Niet toepasbaar" with water "Klasse A" and little
    // organic matter gives both Oeverblokken and Storten.
    if (land == "Niet toepasbaar" || water == "Niet toepasbaar") add("Storten");
    return out;
}

namespace {

bool one_of(const std::string& value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The empty text that feasibility_inputs makes of a stored number and the text "Kies klasse" are
// both told as not chosen yet.
std::string shown_class(const std::string& text) {
    return text.empty() || text == "Kies klasse" ? "nog niet gekozen" : "\"" + text + "\"";
}

std::string percent(long long v) { return std::to_string(v) + " %"; }

}  // namespace

std::vector<RuledOut> ruled_out_reasons(const ProjectAnswers& answers) {
    const std::vector<std::string> feasible = stroomschema(answers);
    std::vector<RuledOut> out;
    const auto is_feasible = [&](std::string_view a) {
        return std::find(feasible.begin(), feasible.end(), a) != feasible.end();
    };
    bool all_feasible = true;
    for (std::string_view a : alle_toepassingen) all_feasible = all_feasible && is_feasible(a);
    // Leaving here matters when no fraction is answered: stroomschema then returns everything, and
    // reading the inputs below would fail on the missing fractions.
    if (all_feasible) return out;

    const auto [clay, silt, sand, organic, category, land, water, spreading] =
        feasibility_inputs(answers);

    const std::string spreading_reason =
        "Verspreiden op aangrenzend perceel is " + shown_class(spreading) +
        "; nodig is \"Vrij verspreidbaar\" of \"Verspreidbaar over aangrenzend perceel\"";
    const std::string water_reason = "Toepassen op waterbodem is " + shown_class(water) +
                                     "; nodig is \"Vrij toepasbaar\", \"Klasse A\" of \"Klasse B\"";
    const std::string land_reason =
        "Toepassen op landbodem is " + shown_class(land) +
        "; nodig is \"Altijd toepasbaar\", \"Klasse wonen\" of \"Klasse industrie\"";
    const std::string composition = "zand " + percent(sand) + ", silt " + percent(silt) +
                                    ", klei " + percent(clay) + ", organisch " + percent(organic);
    const std::string no_category =
        "De samenstelling (" + composition + ") past in geen textuurklasse";
    const std::string too_organic =
        "Organische fractie is " + percent(organic) + "; nodig is ten hoogste 5 %";
    // The texture classes 2 to 4 that the covering and the dike ask for.
    // A copy: clang 14, which builds the fuzz targets, lets no lambda capture a structured
    // binding.
    const auto texture = category;
    const auto mid_category_reason = [&]() -> std::string {
        // Called only when the category is not 2, 3 or 4, so once none and 5 are handled just 1 is
        // left.
        if (!texture) return no_category;
        if (*texture == 5) return too_organic;
        return "De samenstelling (" + composition + ") valt in textuurklasse 1; nodig is " +
               "textuurklasse 2, 3 of 4";
    };

    const bool spreading_ok =
        one_of(spreading, {"Vrij verspreidbaar", "Verspreidbaar over aangrenzend perceel"});
    const bool water_ok = one_of(water, {"Vrij toepasbaar", "Klasse A", "Klasse B"});
    const bool land_ok = one_of(land, {"Altijd toepasbaar", "Klasse wonen", "Klasse industrie"});

    for (std::string_view a : alle_toepassingen) {
        if (is_feasible(a)) continue;
        RuledOut r{std::string(a), {}};
        auto& why = r.reasons;
        if (a == "Op de kant" || a == "Weilanddepot") {
            if (!spreading_ok) why.push_back(spreading_reason);
        } else if (a == "Oeverblokken") {
            if (!water_ok) why.push_back(water_reason);
            if (organic >= 50)
                why.push_back("Organische fractie is " + percent(organic) +
                              "; nodig is minder dan 50 %");
        } else if (a == "Storten") {
            // Either class suffices for this application, so it fails only when neither holds, and
            // one sentence names both answers.
            if (land != "Niet toepasbaar" && water != "Niet toepasbaar")
                why.push_back(
                    "Storten alleen wanneer toepassen op landbodem of op waterbodem "
                    "\"Niet toepasbaar\" is; nu landbodem " +
                    shown_class(land) + " en waterbodem " + shown_class(water));
        } else {
            // The conditions are tested separately and do not stop at the first failure. With no
            // land class chosen and clay 30, silt 30, sand 37, organic 3, Wegophoging gets the
            // land sentence and the clay sentence, Dijkversterking only the land one.
            if (!land_ok) why.push_back(land_reason);
            const bool mid = category && *category >= 2 && *category <= 4;
            if (a == "Terreinophoging") {
                if (!category) why.push_back(no_category);
            } else if (a == "Afdekken Stortplaats") {
                if (!mid) why.push_back(mid_category_reason());
            } else if (a == "Wegophoging") {
                if (!category) why.push_back(no_category);
                // An empty optional never equals 5, so this sentence and the one for a missing
                // category exclude each other.
                if (category == 5) why.push_back(too_organic);
                if (clay >= 20)
                    why.push_back("Klei fractie is " + percent(clay) +
                                  "; nodig is minder dan 20 %");
            } else if (a == "Dijkversterking") {
                if (!mid) why.push_back(mid_category_reason());
                if (sand >= 40)
                    why.push_back("Zand fractie is " + percent(sand) +
                                  "; nodig is minder dan 40 %");
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace slik::assessment
