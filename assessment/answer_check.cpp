/*
 * Checks a whole set of answers for what scoring needs and words the outcome in Dutch.
 * missing_answers gathers every absent or unusable answer in page order, and describe turns that
 * list into text. The note functions instead comment on values that were accepted but look
 * unlikely. Numbers are judged by read_number from the answer rules, so both kinds of message
 * agree on what counts as readable.
 */
#include "assessment/answer_check.hpp"

#include "assessment/answer_rules.hpp"
#include "common/dutch_number.hpp"

#include <algorithm>
#include <cmath>

namespace slik::assessment {

// Callers pair these lists by index with the land, water and spreading keys, so the order of the
// three must stay. The table is built on first use and shared by reference.
const std::array<std::vector<std::string>, 3>& class_choices() {
    static const std::array<std::vector<std::string>, 3> classes{{
        {"Altijd toepasbaar", "Klasse wonen", "Klasse industrie", "Niet toepasbaar"},
        {"Vrij toepasbaar", "Klasse A", "Klasse B", "Niet toepasbaar"},
        {"Vrij verspreidbaar", "Verspreidbaar over aangrenzend perceel",
         "Niet verspreidbaar over aangrenzend perceel"},
    }};
    return classes;
}

namespace {

std::string shown(const Value& v) {
    if (is_text(v)) return "\"" + text_of(v) + "\"";
    return "een getal";
}

// Why a stored answer cannot be used as the number its question asks; empty when it can.
std::string unreadable(const ProjectAnswers& answers, std::string_view key) {
    const auto v = answers.find(key);
    if (!v || is_empty(*v)) return "niet ingevuld";
    return read_number(*number_rule(key), *v).reason;
}

std::string unchosen(const ProjectAnswers& answers, std::string_view key,
                     const std::vector<std::string>& classes) {
    const auto v = answers.find(key);
    if (!v || !is_text(*v)) return "geen klasse gekozen";
    // Only an exact drop-down text counts, so the placeholder "Kies klasse" is reported as not
    // chosen, with the stored text quoted.
    if (std::find(classes.begin(), classes.end(), text_of(*v)) == classes.end())
        return "geen klasse gekozen (staat op " + shown(*v) + ")";
    return {};
}

// A decimal number the Dutch way, at most two decimals.
std::string dutch(double x) { return dutch_number_text(std::round(x * 100.0) / 100.0); }

}  // namespace

std::vector<MissingAnswer> missing_answers(const ProjectAnswers& answers) {
    std::vector<MissingAnswer> out;
    // An empty reason means the answer is usable and adds nothing.
    const auto check = [&](std::string_view key, int page, std::string why) {
        if (!why.empty()) out.push_back({std::string(key), page, std::move(why)});
    };
    for (std::string_view key : {keys::volume, keys::distance_landfill, keys::distance_depot})
        check(key, 1, unreadable(answers, key));
    const std::array<std::string_view, 3> class_keys{keys::land_class, keys::water_class,
                                                     keys::spreading_class};
    for (std::size_t i = 0; i < class_keys.size(); ++i)
        check(class_keys[i], 2, unchosen(answers, class_keys[i], class_choices()[i]));
    for (std::string_view key : {keys::sand, keys::silt, keys::clay, keys::organic})
        check(key, 3, unreadable(answers, key));
    return out;
}

// Newlines go between entries only, so one entry gives a single line and an empty list gives empty
// text.
std::string describe(const std::vector<MissingAnswer>& missing) {
    std::string text;
    for (const MissingAnswer& m : missing) {
        if (!text.empty()) text += '\n';
        text += "Pagina " + std::to_string(m.page) + ": " + m.key + ": " + m.why;
    }
    return text;
}

namespace {

// A note is about a number the user gave; an absent or refused answer has its own message.
std::optional<double> given_number(const ProjectAnswers& answers, std::string_view key) {
    const auto v = answers.find(key);
    if (!v) return std::nullopt;
    return read_number(*number_rule(key), *v).value;
}

}  // namespace

std::optional<std::string> volume_note(const ProjectAnswers& answers) {
    const auto given = given_number(answers, keys::volume);
    if (!given) return std::nullopt;
    const double volume = *given;
    if (volume <= 0.0) return "Let op: een volume van 0 m3 of minder";
    // The limit itself is still plausible: exactly 10,000,000 gives no note.
    if (volume > plausible_volume_max) return "Let op: meer dan 10.000.000 m3";
    return std::nullopt;
}

std::optional<std::string> organic_note(const ProjectAnswers& answers) {
    const auto organic = given_number(answers, keys::organic);
    if (!organic) return std::nullopt;
    if (*organic > plausible_organic_max) return "Let op: meer dan 50 % organisch materiaal";
    return std::nullopt;
}

std::optional<std::string> weights_note(const std::array<double, 4>& weights) {
    double sum = 0.0;
    for (double w : weights) sum += w;
    // Decimal weights such as 0.1 have no exact binary form, so the sum is compared with a small
    // tolerance rather than for equality.
    if (std::fabs(sum - 1.0) <= 1e-6) return std::nullopt;
    return "Let op: de wegingen tellen op tot " + dutch(sum) + " in plaats van 1";
}

}  // namespace slik::assessment
