/*
 * Tests a set of answers against what the questionnaire's inputs can hold and words each misfit as
 * a Dutch message. One pass over the entries sorts each key into a group with its own rule and
 * appends a message when the value does not fit. The same pass remembers the fractions and classes
 * that were accepted, because the two checks that combine answers, the chemical quality and the
 * sum of the fractions, can only run after it. Unknown keys are answered with a suggestion found
 * by edit distance. No state is kept except the list of known keys, which is built once.
 */
#include "assessment/answer_rules.hpp"

#include "assessment/answer_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace slik::assessment {

namespace {

// Eight nines, the largest number that answer_length_cap digits can spell; it is also the bound
// for JSON numbers, which have no text length to cap.
constexpr double largest_digits_value = 99'999'999.0;

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The %.15g format drops trailing zeros, so 12.5 is shown as "12,5" and 40.0 as "40".
std::string shown_number(double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", x);
    std::string s = buffer;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// Text is quoted and a number is not, so a message tells the text "120" from the JSON number 120.
std::string shown(const Value& v) {
    if (is_text(v)) return quoted(text_of(v));
    if (is_number(v)) return shown_number(number_of(v));
    return "leeg";
}

std::string violation(std::string_view key, const Value& v, std::string_view allowed) {
    return "Antwoord " + quoted(key) + " is " + shown(v) + ": toegestaan " + std::string(allowed);
}

// The empty text needs its own test, since all_of accepts an empty range. Signs, blanks and
// decimal marks fail.
bool only_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole number an answer holds when it fits a digits-only input of the length cap and is
// at most `largest`.
std::optional<long long> digits_value(const Value& v, double largest) {
    if (is_text(v)) {
        const std::string& s = text_of(v);
        // The length test also protects std::stoll, which throws on overflow: eight digits fit a
        // long long with room to spare. Leading zeros use up length, so "00000050" reads as 50
        // while "000000050" is refused.
        if (s.size() > answer_length_cap || !only_digits(s)) return std::nullopt;
        const long long n = std::stoll(s);
        if (static_cast<double>(n) > largest) return std::nullopt;
        return n;
    }
    if (is_number(v)) {
        const double x = number_of(v);
        // All tests come before the cast, because converting a double outside the range of long
        // long is undefined. 12.5 fails on floor, which gives 12.
        if (!std::isfinite(x) || x != std::floor(x) || x < 0.0 || x > largest) return std::nullopt;
        return static_cast<long long>(x);
    }
    return std::nullopt;
}

// Three texts come out as "A", "B" of "C"; a single text stands alone and an empty list gives an
// empty string.
std::string listed(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += i + 1 == texts.size() ? " of " : ", ";
        out += quoted(texts[i]);
    }
    return out;
}

// The volume is grouped with the distances because it follows the same digits-only rule. The loose
// prefix test is enough, since the caller has already turned away keys outside the known list.
bool is_distance_key(std::string_view key) {
    return key == keys::volume || key == keys::distance_landfill || key == keys::distance_depot ||
           key.starts_with("Km_");
}

// Levenshtein distance in a single row: before round i, row[j] holds the edits between the first i
// - 1 characters of a and the first j of b. The old row[j] is saved before it is overwritten, as
// the next column needs it as its diagonal. "idd" against "id" gives 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

const std::vector<std::string>& known_answer_keys() {
    // Built on the first call and kept until the program ends, so the references returned here and
    // by nearest_answer_key stay valid.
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
    // Higher than any real share, as the distance never exceeds the longer length and a share is
    // therefore at most 1. The strict comparison below keeps the earlier of two equal keys.
    double best_share = 2.0;
    for (std::size_t i = 0; i < known.size(); ++i) {
        const double share = static_cast<double>(edit_distance(typed, lower(known[i]))) /
                             static_cast<double>(std::max(typed.size(), known[i].size()));
        if (share < best_share) {
            best = i;
            best_share = share;
        }
    }
    return known[best];
}

std::vector<std::string> check_cli_answers(const ProjectAnswers& answers) {
    std::vector<std::string> out;
    const auto& known = known_answer_keys();
    const std::array<std::string_view, 3> class_keys{keys::land_class, keys::water_class,
                                                     keys::spreading_class};
    const std::array<std::string_view, 3> fraction_keys{keys::sand, keys::silt, keys::clay};
    // Both arrays are filled only with values that passed their own check, so the combined checks
    // after the loop never build on a refused answer.
    std::array<std::optional<long long>, 3> fractions;
    std::array<std::optional<std::string>, 3> classes;

    for (const auto& [key, value] : answers.entries()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            out.push_back("Onbekende vraag " + quoted(key) + ": bedoelt u " +
                          quoted(nearest_answer_key(key)) +
                          "? Toegestaan zijn alleen de vragen van de vragenlijst");
            continue;
        }
        // No rule limits the id, so text and numbers alike pass.
        if (key == "id") continue;
        if (is_distance_key(key)) {
            if (!digits_value(value, largest_digits_value))
                out.push_back(violation(key, value,
                                        "zijn alleen cijfers, hoogstens 8 (een geheel getal van "
                                        "0 tot en met 99999999)"));
            continue;
        }
        const auto fraction = std::find(fraction_keys.begin(), fraction_keys.end(), key);
        // The organic fraction shares the range of 0 to 100 but is not stored, because the sum
        // below covers only sand, silt and clay.
        if (fraction != fraction_keys.end() || key == keys::organic) {
            const auto n = digits_value(value, 100.0);
            if (!n)
                out.push_back(violation(key, value,
                                        "zijn alleen cijfers: een geheel getal van 0 tot en met "
                                        "100 (procent)"));
            else if (fraction != fraction_keys.end())
                fractions[static_cast<std::size_t>(fraction - fraction_keys.begin())] = n;
            continue;
        }
        const auto cls = std::find(class_keys.begin(), class_keys.end(), key);
        if (cls != class_keys.end()) {
            // The position in class_keys picks the list in class_choices(), so both must keep the
            // order land, water, spreading.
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
        // A chemical quality entry matches none of the groups in this loop and is handled after
        // it.
        if (key == keys::physical_contamination) {
            if (!is_text(value) || (text_of(value) != "Ja" && text_of(value) != "Nee"))
                out.push_back(violation(key, value, "is \"Ja\" of \"Nee\""));
            continue;
        }
    }

    // "Chemische kwaliteit" is derived from the classes, so it is checked once they are known.
    if (const auto quality = answers.find(keys::chemical_quality)) {
        // Three accepted classes leave exactly one allowed text. When one is absent or was
        // refused, there is nothing to derive from and each of the three texts listed here passes.
        std::vector<std::string> allowed;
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
    if (fractions[0] && fractions[1] && fractions[2]) {
        // Whole numbers need no tolerance: 33, 33 and 34 pass, while 33, 33 and 33 give 99 and are
        // reported.
        const long long sum = *fractions[0] + *fractions[1] + *fractions[2];
        if (sum != 100)
            out.push_back("De fracties zand (" + std::to_string(*fractions[0]) + "), silt (" +
                          std::to_string(*fractions[1]) + ") en klei (" +
                          std::to_string(*fractions[2]) + ") tellen op tot " + std::to_string(sum) +
                          " %: toegestaan is samen precies 100 %");
    }
    return out;
}

}  // namespace slik::assessment
