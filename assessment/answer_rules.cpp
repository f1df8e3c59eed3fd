/*
 * Decides whether an answer is acceptable, what it means as a number and in which form it is kept.
 * A key selects its NumberRule, read_number applies that rule to typed text or a stored number,
 * and each refusal comes back as a Dutch reason. answer_violations runs this over a whole set and
 * adds the checks on unknown keys, classes and derived quality; check_cli_answers adds the sum of
 * three fractions. store_accepted_forms then rewrites accepted numbers so that later readings give
 * the same value.
 */
#include "assessment/answer_rules.hpp"

#include "assessment/answer_check.hpp"
#include "common/dutch_number.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace slik::assessment {

namespace {

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The Dutch quotes the number reader uses for an entry.
std::string in_quotes(std::string_view s) {
    return "\xE2\x80\x9E" + std::string(s) + "\xE2\x80\x9C";
}

std::string shown(const Value& v) {
    if (is_text(v)) return quoted(text_of(v));
    if (is_number(v)) return dutch_number_text(number_of(v));
    return "leeg";
}

// The caller supplies the verb in the allowed part, such as "is "Ja" of "Nee"", because the
// wording differs per question.
std::string violation(std::string_view key, const Value& v, std::string_view allowed) {
    return "Antwoord " + quoted(key) + " is " + shown(v) + ": toegestaan " + std::string(allowed);
}

// Empty text is not digits, and a sign, blank, dot or comma also disqualifies it.
bool only_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the rule allows; with how decimals are written for an entry that is no number at all.
std::string allowed_text(const NumberRule& rule, bool how_to_write) {
    std::string text = rule.whole ? "een heel getal van 0 tot en met " : "0 tot en met ";
    text += dutch_number_text(rule.largest);
    if (!rule.unit.empty()) text += " " + std::string(rule.unit);
    if (how_to_write && !rule.whole)
        text += rule.largest > 1 ? " (decimalen na een komma, zoals 1,5)"
                                 : " (decimalen na een komma, zoals 0,5)";
    return text;
}

constexpr NumberRule amount_m3{largest_amount, false, "m3"};
constexpr NumberRule amount_km{largest_amount, false, "km"};
constexpr NumberRule percentage{100.0, true, "%"};
constexpr NumberRule weight{1.0, false, ""};

// Three texts a, b and c become "a", "b" of "c"; a single text stands alone.
std::string listed(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += i + 1 == texts.size() ? " of " : ", ";
        out += quoted(texts[i]);
    }
    return out;
}

// Counts the fewest insertions, deletions and replacements that turn a into b, keeping one row of
// the table. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before being overwritten, because the next column needs this value from the
            // previous row as its diagonal.
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

// Built once on first use. The order matters beyond display: nearest_answer_key settles ties in
// favour of the earlier key.
const std::vector<std::string>& known_answer_keys() {
    static const std::vector<std::string> known = [] {
        std::vector<std::string> k;
        for (std::string_view key :
             {keys::volume, keys::distance_landfill, keys::distance_depot, keys::land_class,
              keys::water_class, keys::spreading_class, keys::chemical_quality, keys::sand,
              keys::silt, keys::clay, keys::organic, keys::physical_contamination})
            k.emplace_back(key);
        for (std::string_view application : distance_applications)
            k.push_back(distance_answer_key(application));
        k.emplace_back("id");
        return k;
    }();
    return known;
}

const std::string& nearest_answer_key(std::string_view key) {
    // Relative to the longer of the two, so that a short key ("id") does not win for every
    // long label typed wrongly; case is ignored.
    const auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    const std::string typed = lower(key);
    const auto& known = known_answer_keys();
    std::size_t best = 0;
    // A share is at most 1, so starting at 2 guarantees that the first key is taken and there is
    // always a result.
    double best_share = 2.0;
    for (std::size_t i = 0; i < known.size(); ++i) {
        // "ik" against "id" is 1 edit over 2 letters, 0.5. A ten-letter entry against "id" needs
        // at least 8 edits, so its share is 0.8 or more.
        const double share = static_cast<double>(edit_distance(typed, lower(known[i]))) /
                             static_cast<double>(std::max(typed.size(), known[i].size()));
        if (share < best_share) {
            best = i;
            best_share = share;
        }
    }
    return known[best];
}

// The pointers refer to constants that live for the whole program. Any key starting with "Km_"
// gets the distance rule, even one that is not a known key, so knowing the key is a separate
// check.
const NumberRule* number_rule(std::string_view key) {
    if (key == keys::volume) return &amount_m3;
    if (key == keys::distance_landfill || key == keys::distance_depot || key.starts_with("Km_"))
        return &amount_km;
    if (key == keys::sand || key == keys::silt || key == keys::clay || key == keys::organic)
        return &percentage;
    return nullptr;
}

const NumberRule& weight_rule() { return weight; }

NumberReading read_number(const NumberRule& rule, const Value& entry) {
    double value = 0;
    std::string as_entered;
    if (is_number(entry)) {
        value = number_of(entry);
        as_entered = std::isfinite(value) ? dutch_number_text(value) : "geen eindig getal";
        // Tested apart from the range because NaN compares false with both limits and would
        // otherwise pass a rule that allows decimals.
        if (!std::isfinite(value))
            return {std::nullopt, "het getal is te groot of te klein om mee te rekenen"};
    } else if (is_text(entry)) {
        const std::string& text = text_of(entry);
        const DutchNumber number = read_dutch_number(text);
        switch (number.kind) {
        case DutchNumber::Kind::number: break;
        // The number reader's own hint is passed on as the reason.
        case DutchNumber::Kind::refused: return {std::nullopt, number.hint};
        case DutchNumber::Kind::not_a_number:
            // Text of nothing but blanks is reported as not filled in, the same as an empty value.
            if (text.find_first_not_of(" \t\r\n") == std::string::npos)
                return {std::nullopt, "niet ingevuld"};
            return {std::nullopt, in_quotes(text) + " is geen getal: toegestaan is " +
                                      allowed_text(rule, true) + "."};
        }
        value = number.value;
        as_entered = text;
        // Blanks around the number are no part of it.
        while (!as_entered.empty() && as_entered.front() == ' ') as_entered.erase(0, 1);
        while (!as_entered.empty() && as_entered.back() == ' ') as_entered.pop_back();
    } else {
        return {std::nullopt, "niet ingevuld"};
    }
    // Both limits are allowed. Under the percentage rule 100 passes, while 2.5 is refused because
    // its floor is 2.
    if (value < 0.0 || value > rule.largest || (rule.whole && value != std::floor(value)))
        return {std::nullopt, in_quotes(as_entered) + " kan niet: toegestaan is " +
                                  allowed_text(rule, false) + "."};
    return {value, {}};
}

std::string refusal_message(std::string_view key, std::string_view reason) {
    return "Antwoord " + quoted(key) + ": " + std::string(reason);
}

Value stored_form(const Value& entry, double value) {
    // Digits are returned untouched, so leading zeros survive: "007" stays "007".
    if (!is_text(entry) || only_digits(text_of(entry))) return entry;
    // The size limit keeps the conversion to long long in range. "5,0" means 5 and is stored as
    // "5".
    if (value == std::floor(value) && std::fabs(value) <= largest_amount)
        return std::to_string(static_cast<long long>(value));
    return value;
}

std::string shown_number(double value) { return dutch_number_text(value); }

std::vector<std::string> answer_violations(const ProjectAnswers& answers) {
    std::vector<std::string> out;
    const auto& known = known_answer_keys();
    const std::array<std::string_view, 3> class_keys{keys::land_class, keys::water_class,
                                                     keys::spreading_class};
    // Holds only classes that passed their check, in the order of class_keys, for the quality
    // check after the loop.
    std::array<std::optional<std::string>, 3> classes;

    for (const auto& [key, value] : answers.entries()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            out.push_back("Onbekende vraag " + quoted(key) + ": bedoelt u " +
                          quoted(nearest_answer_key(key)) +
                          "? Toegestaan zijn alleen de vragen van de vragenlijst");
            continue;
        }
        // The set's own id is a known key, but its value is not restricted.
        if (key == "id") continue;
        if (const NumberRule* rule = number_rule(key)) {
            const NumberReading reading = read_number(*rule, value);
            if (!reading.value) out.push_back(refusal_message(key, reading.reason));
            continue;
        }
        const auto cls = std::find(class_keys.begin(), class_keys.end(), key);
        // The position of the key in class_keys also selects its list in class_choices, so both
        // must keep the same order.
        if (cls != class_keys.end()) {
            const auto& choices =
                class_choices()[static_cast<std::size_t>(cls - class_keys.begin())];
            if (!is_text(value) ||
                std::find(choices.begin(), choices.end(), text_of(value)) == choices.end())
                out.push_back(
                    violation(key, value, "is een klasse van de keuzelijst: " + listed(choices)));
            else
                classes[static_cast<std::size_t>(cls - class_keys.begin())] = text_of(value);
            continue;
        }
        if (key == keys::physical_contamination) {
            if (!is_text(value) || (text_of(value) != "Ja" && text_of(value) != "Nee"))
                out.push_back(violation(key, value, "is \"Ja\" of \"Nee\""));
            continue;
        }
    }

    // "Chemische kwaliteit" is derived from the classes, so it is checked once they are known.
    if (const auto quality = answers.find(keys::chemical_quality)) {
        std::vector<std::string> allowed;
        // With three valid classes just the derived quality is accepted. If one is absent or
        // refused nothing can be derived, so each of the three possible qualities passes.
        if (classes[0] && classes[1] && classes[2])
            allowed = {derive_chemische_kwaliteit(*classes[0], *classes[1], *classes[2])};
        else
            allowed = {"Overal toepasbaar", "Gedeeltelijk toepasbaar", "Verontreinigd"};
        if (!is_text(*quality) ||
            std::find(allowed.begin(), allowed.end(), text_of(*quality)) == allowed.end())
            out.push_back(violation(
                keys::chemical_quality, *quality,
                (allowed.size() == 1 ? "is bij deze klassen alleen " : "is ") + listed(allowed)));
    }
    return out;
}

// Refused answers stay as they were. Repeating the call changes nothing, since plain digits and
// stored numbers are returned unchanged.
void store_accepted_forms(ProjectAnswers& answers) {
    for (const auto& [key, value] : answers.entries())
        if (const NumberRule* rule = number_rule(key))
            if (const auto reading = read_number(*rule, value); reading.value)
                answers.put(key, stored_form(value, *reading.value));
}

std::vector<std::string> check_cli_answers(const ProjectAnswers& answers) {
    std::vector<std::string> out = answer_violations(answers);
    std::array<std::optional<long long>, 3> fractions;
    const std::array<std::string_view, 3> fraction_keys{keys::sand, keys::silt, keys::clay};
    for (std::size_t i = 0; i < fraction_keys.size(); ++i)
        if (const auto v = answers.find(fraction_keys[i]))
            if (const auto reading = read_number(percentage, *v); reading.value)
                fractions[i] = static_cast<long long>(*reading.value);
    if (fractions[0] && fractions[1] && fractions[2]) {
        const long long sum = *fractions[0] + *fractions[1] + *fractions[2];
        // 40, 40 and 10 add up to 90 and are reported; the organic fraction is not part of this
        // sum.
        if (sum != 100)
            out.push_back("De fracties zand (" + std::to_string(*fractions[0]) + "), silt (" +
                          std::to_string(*fractions[1]) + ") en klei (" +
                          std::to_string(*fractions[2]) + ") tellen op tot " + std::to_string(sum) +
                          " %: toegestaan is samen precies 100 %");
    }
    return out;
}

}  // namespace slik::assessment
