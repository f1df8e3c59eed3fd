/*
 * Turns the uncertainty options of the command line into a request, and the outcome of a stability
 * run into output. The options are taken one at a time, checked together once all are known, and
 * then filled up with defaults. Results go under "stabiliteit" in the JSON or into extra cells of
 * the tidy table, where stability_columns() and add_stability_cells() must keep the same number
 * and order.
 */
#include "cli/uncertainty_fields.hpp"

#include "cli/assess_command.hpp"
#include "cli/json_values.hpp"
#include "common/value.hpp"

#include <charconv>
#include <cmath>

namespace slik::cli {

using json = nlohmann::ordered_json;

namespace {

// Accepts only text that is a number from its first character to its last and fits T. "250" gives
// 250; "12x" stops early, "+5" and " 5" do not start with a digit, and a value too large for T is
// out of range, so all of these give nothing. For the unsigned types used here "-1" fails too.
template <typename T>
std::optional<T> whole_number(const std::string& text) {
    T x{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return x;
}

}  // namespace

// False means the flag is not one of these two, so the caller can try it elsewhere. A known flag
// with an unusable value throws and leaves the request unchanged.
bool take_uncertainty_option(const std::string& flag, const std::string& value,
                             UncertaintyRequest& request) {
    if (flag == "--uncertainty") {
        const auto n = whole_number<std::size_t>(value);
        // The message below spells out the upper limit in digits, so a change to the constant
        // needs a change there too.
        if (!n || *n < 1 || *n > largest_uncertainty_samples)
            throw UsageError(
                "--uncertainty verwacht een geheel aantal steekproeven van 1 tot en met 1000000, "
                "niet \"" +
                value + "\"");
        request.samples = *n;
        return true;
    }
    if (flag == "--seed") {
        // Zero is a valid seed, which is why the field is optional: "not given" and "given as 0"
        // must stay different.
        const auto s = whole_number<std::uint64_t>(value);
        if (!s)
            throw UsageError(
                "--seed verwacht een geheel getal van 0 tot en met 18446744073709551615, "
                "niet \"" +
                value + "\"");
        request.seed = *s;
        return true;
    }
    return false;
}

// Run this after all arguments are parsed. "--seed 7 --uncertainty 500" is valid, so a missing
// sample count cannot be judged while --seed itself is being read.
void check_uncertainty_request(const UncertaintyRequest& request) {
    if (request.seed && !request.samples) throw UsageError("--seed hoort bij --uncertainty N");
}

// The request's fields stay empty until an option sets them, so the defaults enter only here and
// the check above can still see what was given.
assessment::StabilityOptions stability_options(const UncertaintyRequest& request) {
    assessment::StabilityOptions o;
    o.samples = request.samples.value_or(assessment::default_stability_samples);
    o.seed = request.seed.value_or(assessment::default_stability_seed);
    return o;
}

void add_stability(json& result, const assessment::StabilityResult& stability) {
    json s;
    s["steekproeven"] = stability.samples;
    s["startwaarde"] = stability.seed;
    s["volledig_berekend"] = stability.full_computations;
    s["gevarieerde_waarden"] = stability.varied.size();
    // Left out when there are no notes, so readers must treat the key as optional.
    if (!stability.notes.empty()) s["meldingen"] = stability.notes;
    json apps = json::object();
    for (const assessment::ApplicationStability& a : stability.applications) {
        json x;
        x["CE label"] = text_or_null(a.label);
        json probabilities = json::object();
        // Pairs names and probabilities by index, so both must list the labels in the same order.
        // Labels with probability 0 are written as well.
        for (std::size_t l = 0; l < assessment::label_names.size(); ++l)
            probabilities[std::string(assessment::label_names[l])] = a.label_probabilities[l];
        x["labelkansen"] = std::move(probabilities);
        x["zekerheid"] = a.label_probability;
        x["CE score numeriek"] = number_or_null(a.score);
        x["score_interval_5_95"] =
            json::array({number_or_null(a.score_low), number_or_null(a.score_high)});
        x["rang"] = a.rank;
        x["kans_zelfde_rang"] = a.rank_probability;
        apps[a.toepassing] = std::move(x);
    }
    s["toepassingen"] = std::move(apps);
    result["stabiliteit"] = std::move(s);
}

// One column per label, then six fixed ones. The score itself, the rank and the number of varied
// values appear only in the JSON part.
std::vector<std::string> stability_columns() {
    std::vector<std::string> out;
    for (const auto label : assessment::label_names) out.push_back("kans_" + std::string(label));
    for (const char* c : {"zekerheid", "score_p5", "score_p95", "kans_zelfde_rang", "steekproeven",
                          "volledig_berekend"})
        out.emplace_back(c);
    return out;
}

// Appends to the cells a row already has, so column names must be joined in the same order as the
// groups of cells.
void add_stability_cells(std::vector<session::ResultRow>& rows,
                         const assessment::StabilityResult& stability) {
    const std::size_t columns = stability_columns().size();
    for (session::ResultRow& row : rows) {
        const auto a = std::find_if(stability.applications.begin(), stability.applications.end(),
                                    [&](const assessment::ApplicationStability& x) {
                                        return x.toepassing == row.application;
                                    });
        if (a == stability.applications.end()) {
            // An application without a stability result gets blanks of the full width, so that
            // cells added later stay in their own columns.
            row.added.resize(row.added.size() + columns);
            continue;
        }
        // Fills the label columns by position: there must be as many probabilities as label names,
        // or the six cells after them shift.
        for (const double p : a->label_probabilities) row.added.emplace_back(p);
        row.added.emplace_back(a->label_probability);
        row.added.emplace_back(a->score_low);
        row.added.emplace_back(a->score_high);
        row.added.emplace_back(a->rank_probability);
        // The two counts belong to the whole set and repeat on each matched row. They are cast
        // because table numbers are stored as double, which holds counts up to the allowed sample
        // limit exactly.
        row.added.emplace_back(static_cast<double>(stability.samples));
        row.added.emplace_back(static_cast<double>(stability.full_computations));
    }
}

}  // namespace slik::cli
