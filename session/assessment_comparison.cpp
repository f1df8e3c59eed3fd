/*
 * Sets saved assessments side by side, with the first as the base the others are measured against.
 * compare_assessments gathers the results per application, the inputs that differ and notes about
 * the catalogues used. comparison_table flattens the results into rows, and the CSV and workbook
 * exports both write those rows, so their columns agree. variant_applications and saved_matrix
 * work on the input side: one reads results out of a refresh controller, the other rebuilds a
 * parameter matrix from the values kept in a file. A missing score is carried as NaN and ends as
 * an empty cell.
 */
#include "session/assessment_comparison.hpp"

#include "assessment/application_chains.hpp"
#include "catalogue/variables_reader.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "common/dutch_number.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "scoring/parameter_matrix.hpp"
#include "session/refresh_controller.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace slik::session {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Scores are read back from the same computation: only a difference beyond rounding noise
// is a difference.
bool same_number(double a, double b) {
    // NaN compares unequal even to itself, so without this line two missing scores would count as
    // a difference.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // The margin is absolute up to 1 and relative above it: 1e-9 for scores around 0.5, 1e-6 for
    // values around 1000.
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

// A value that is neither text nor number gives an empty text, and so compares equal to an empty
// answer.
std::string value_text(const Value& v) {
    if (is_text(v)) return text_of(v);
    if (is_number(v)) return dutch_number_exact(number_of(v));
    return "";
}

// Chain steps can hold line breaks. setting_differences flattens them before comparing, so two
// steps that differ only in a break against a space count as the same.
std::string one_line(std::string step) {
    std::replace(step.begin(), step.end(), '\n', ' ');
    return step;
}

bool all_same(const std::vector<std::string>& values) {
    // Looks for the first unequal pair of neighbours; if there is none, all values are equal. An
    // empty list or a single value also passes.
    return std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) == values.end();
}

// The values stand in the order of the variants, one for each, because the exports put value v
// under the name of variant v. The comparison is on the texts as they will be shown.
void add_if_different(std::vector<InputDifference>& out, std::string kind, std::string item,
                      std::vector<std::string> values) {
    if (!all_same(values)) out.push_back({std::move(kind), std::move(item), std::move(values)});
}

// The edit copy the screen reads and the catalogue the CLI reads hold the same values.
std::string workbook_role(const std::string& file) {
    // Both names lead to one role, so an assessment that recorded the edit copy and one that
    // recorded the catalogue workbook are compared in the same row.
    return equals_ignoring_case(file, catalogue::kCatalogueEditCopy)
               ? std::string(catalogue::kCatalogueWorkbook)
               : file;
}

// Two kinds of absence are kept apart: `present` false means the workbook was not recorded at all,
// while an empty result with `present` true means it was recorded without a fingerprint. The first
// match counts.
std::optional<std::string> fingerprint_of(const std::vector<WorkbookFingerprint>& workbooks,
                                          const std::string& role, bool& present) {
    for (const WorkbookFingerprint& f : workbooks)
        if (equals_ignoring_case(workbook_role(f.file), role)) {
            present = true;
            return f.sha256;
        }
    present = false;
    return std::nullopt;
}

std::string fingerprint_text(const std::optional<std::string>& sha, bool present) {
    if (!present) return "onbekend";
    if (!sha) return "ontbrak";
    // The shortened form is for the table of differences; differing_workbooks compares the whole
    // fingerprint.
    return sha->substr(0, 12);
}

void answer_differences(const std::vector<ComparedVariant>& variants,
                        std::vector<InputDifference>& out) {
    // The keys of all variants together, in order of first appearance, so that an answer found
    // only in the last variant gets its row too.
    std::vector<std::string> keys;
    for (const ComparedVariant& v : variants)
        for (const auto& [key, value] : v.saved.answers)
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    for (const std::string& key : keys) {
        std::vector<std::string> values;
        for (const ComparedVariant& v : variants) {
            const auto it = std::find_if(v.saved.answers.begin(), v.saved.answers.end(),
                                         [&](const auto& e) { return e.first == key; });
            // The words for a missing answer differ from the empty text of an empty value, so
            // unanswered against empty is listed as a difference.
            values.push_back(it == v.saved.answers.end() ? "(geen antwoord)"
                                                         : value_text(it->second));
        }
        add_if_different(out, "Antwoord", key, std::move(values));
    }
}

void setting_differences(const std::vector<ComparedVariant>& variants,
                         std::vector<InputDifference>& out) {
    // The four aspects have a weight and a switch each. The fifth switch, for sediment, has no
    // weight and is handled after the loop.
    for (std::size_t i = 0; i < 4; ++i) {
        std::vector<std::string> weights, switches;
        for (const ComparedVariant& v : variants) {
            weights.push_back(dutch_number(v.saved.settings.asp_weights[i], 2));
            // Only the value 1 counts as on.
            switches.push_back(v.saved.settings.check_state[i] == 1 ? "aan" : "uit");
        }
        add_if_different(out, "Weging", std::string(aspect_names[i]), std::move(weights));
        add_if_different(out, "Schakelaar", std::string(aspect_names[i]), std::move(switches));
    }
    std::vector<std::string> sediment, sort;
    for (const ComparedVariant& v : variants) {
        sediment.push_back(v.saved.settings.check_state[4] == 1 ? "aan" : "uit");
        sort.push_back(v.saved.settings.sort_status);
    }
    add_if_different(out, "Schakelaar", "Emissies uit sediment", std::move(sediment));
    add_if_different(out, "Sortering", "Volgorde", std::move(sort));
    for (std::size_t k = 0; k < assessment::alle_toepassingen.size(); ++k) {
        // Needs at least one variant, which compare_assessments makes sure of before it calls
        // this.
        const std::size_t steps = variants.front().saved.ketens[k].size();
        for (std::size_t q = 0; q < steps; ++q) {
            std::vector<std::string> values;
            for (const ComparedVariant& v : variants)
                values.push_back(q < v.saved.ketens[k].size() ? one_line(v.saved.ketens[k][q])
                                                              : "");
            add_if_different(
                out, "Ketenstap",
                std::string(assessment::alle_toepassingen[k]) + ", stap " + std::to_string(q + 1),
                std::move(values));
        }
    }
}

void catalogue_differences(const std::vector<ComparedVariant>& variants,
                           std::vector<InputDifference>& out) {
    // As with the answers, each workbook found in any variant gets one row, in order of first
    // appearance.
    std::vector<std::string> roles;
    for (const ComparedVariant& v : variants)
        for (const WorkbookFingerprint& f : v.saved.workbooks)
            if (const std::string role = workbook_role(f.file);
                std::find(roles.begin(), roles.end(), role) == roles.end())
                roles.push_back(role);
    for (const std::string& role : roles) {
        std::vector<std::string> values;
        for (const ComparedVariant& v : variants) {
            bool present = false;
            const auto sha = fingerprint_of(v.saved.workbooks, role, present);
            values.push_back(fingerprint_text(sha, present));
        }
        add_if_different(out, "Catalogus", role, std::move(values));
    }

    // The values themselves, where at least two files hold them.
    const auto holding = std::count_if(variants.begin(), variants.end(), [](const auto& v) {
        return !v.saved.catalogue_values.empty();
    });
    // With fewer than two files holding values there is nothing to compare cell by cell, and the
    // fingerprints above have to do.
    if (holding < 2) return;
    std::vector<std::pair<std::string, std::string>> cells;
    std::vector<std::map<std::pair<std::string, std::string>, double>> by_variant;
    for (const ComparedVariant& v : variants) {
        auto& values = by_variant.emplace_back();
        for (const CatalogueValue& c : v.saved.catalogue_values) {
            std::pair<std::string, std::string> at{c.parameter, c.column};
            // The first value for a cell stands, and a repeated cell skips the search. emplace
            // copies the key, so moving it into the list afterwards is allowed.
            if (values.emplace(at, c.value).second &&
                std::find(cells.begin(), cells.end(), at) == cells.end())
                cells.push_back(std::move(at));
        }
    }
    for (const auto& at : cells) {
        std::vector<std::string> texts;
        std::optional<double> first;
        bool differs = false;
        for (std::size_t i = 0; i < variants.size(); ++i) {
            // A file without any values gets a text to keep the columns aligned, but takes no part
            // in deciding whether the cell differs: 2, no values, 2 gives no row.
            if (variants[i].saved.catalogue_values.empty()) {
                texts.emplace_back("niet in het bestand");
                continue;
            }
            const auto it = by_variant[i].find(at);
            // A cell that is absent and one that is empty both become NaN here; only the text
            // tells them apart.
            const double x = it == by_variant[i].end() ? NaN : it->second;
            texts.push_back(it == by_variant[i].end() ? "ontbreekt"
                            : std::isnan(x)           ? "leeg"
                                                      : dutch_number_exact(x));
            // The first file that holds values is the reference. Since same_number takes two NaNs
            // as equal, the second test below is what reports a later file that lacks a cell the
            // reference has left empty.
            if (!first)
                first = x;
            else if (!same_number(*first, x) || it == by_variant[i].end())
                differs = true;
        }
        if (differs)
            out.push_back({"Cataloguswaarde", at.first + " / " + at.second, std::move(texts)});
    }
}

std::vector<std::string> differing_workbooks(const SavedAssessment& saved,
                                             const std::vector<WorkbookFingerprint>& in_use) {
    std::vector<std::string> differing;
    // Goes by the workbooks in use, so one that is only named in the saved file is not reported.
    for (const WorkbookFingerprint& now : in_use) {
        bool present = false;
        const auto then = fingerprint_of(saved.workbooks, workbook_role(now.file), present);
        // A workbook the file did not record counts as differing, because nothing shows that it
        // was the same.
        if (!present || then != now.sha256) differing.push_back(workbook_role(now.file));
    }
    return differing;
}

std::vector<std::string> catalogue_notes(const std::vector<ComparedVariant>& variants,
                                         const std::vector<WorkbookFingerprint>& in_use) {
    std::vector<std::string> notes;
    for (const ComparedVariant& v : variants) {
        // Without any recorded workbook there is no list of differences to give, only the remark
        // that the catalogue is unknown.
        if (v.saved.workbooks.empty()) {
            notes.push_back(v.name +
                            ": niet bekend met welke catalogus dit is gemaakt; berekend met de "
                            "catalogus die nu in gebruik is.");
            continue;
        }
        const std::vector<std::string> differing = differing_workbooks(v.saved, in_use);
        if (differing.empty()) continue;
        std::string note = v.name + ": gemaakt met een andere catalogus dan die nu in gebruik is (";
        for (std::size_t i = 0; i < differing.size(); ++i) note += (i ? ", " : "") + differing[i];
        // The ending tells which values the scores rest on. scored_with_own_catalogue comes from
        // the caller and is taken as given; it is not checked here against the values in the file.
        notes.push_back(note + (v.scored_with_own_catalogue
                                    ? " verschilt); berekend met de cataloguswaarden uit het "
                                      "bestand (de laagdiktes uit de catalogus in gebruik)."
                                    : " verschilt); het bestand bevat de waarden niet, dus "
                                      "berekend met de catalogus die nu in gebruik is."));
    }
    return notes;
}

// Which aspect moved the score of `now` most against `base`, each weighed as in its own
// variant, and the chain step whose costs or emissions changed most within it.
std::string largest_change(const VariantApplication& base, const VariantApplication& now,
                           const std::array<double, 4>& base_weights,
                           const std::array<double, 4>& weights) {
    // No text when either side has no score: a change can only be measured between two numbers.
    if (!base.scored || !now.scored || std::isnan(base.score) || std::isnan(now.score)) return "";
    // 4 is one past the last aspect and means that none has changed.
    std::size_t top = 4;
    double largest = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Compares contributions to the score, so a change of weight counts as well. With weight
        // 0.25 and aspect 0.60 in the base against 0.40 and 0.50 now, 0.20 - 0.15 gives +5.0
        // points although the aspect itself fell.
        const double d = weights[i] * now.aspects[i] - base_weights[i] * base.aspects[i];
        // The small margin keeps rounding noise from counting as a change and lets the earlier
        // aspect win a tie. Aspects without a number are skipped.
        if (std::isfinite(d) && std::abs(d) > std::abs(largest) + 1e-12) {
            largest = d;
            top = i;
        }
    }
    if (top == 4) return "geen verschil in de aspecten";
    std::string text = std::string(aspect_names[top]) + ": " + (largest > 0 ? "+" : "") +
                       dutch_number(largest * 100.0, 1) + " scorepunten";
    if (top < 2) {
        // Costs and emissions come from the chain's stages: name the stage that moved most.
        const assessment::StepShare* moved = nullptr;
        double most = 0.0;
        for (const assessment::StepShare& s : now.steps) {
            const auto old = std::find_if(base.steps.begin(), base.steps.end(),
                                          [&](const auto& b) { return b.stage == s.stage; });
            // A stage the base does not have is measured from zero, so its full amount counts as
            // the change.
            const double was =
                old == base.steps.end() ? 0.0 : (top == 0 ? old->kosten_baten : old->emissies);
            const double is = top == 0 ? s.kosten_baten : s.emissies;
            // Size decides, not direction, so the stage named may have moved against the aspect as
            // a whole.
            if (std::isfinite(is - was) && std::abs(is - was) > most) {
                most = std::abs(is - was);
                moved = &s;
            }
        }
        if (moved)
            text += ", vooral door " + one_line(moved->name.empty() ? moved->step : moved->name);
    }
    return text;
}

}  // namespace

// A file that recorded no workbooks counts as made with another catalogue, since it cannot show
// otherwise.
bool other_catalogue(const SavedAssessment& saved, const std::vector<WorkbookFingerprint>& in_use) {
    return saved.workbooks.empty() || !differing_workbooks(saved, in_use).empty();
}

// Rows and columns are numbered in order of first appearance, and the values are laid out row by
// row. With 3 columns, the value for row 2, column 1 (counted from 0) lands at 2 * 3 + 1 = 7.
// Without stored values the result is a null pointer.
std::shared_ptr<const scoring::ParameterMatrix> saved_matrix(const SavedAssessment& saved) {
    if (saved.catalogue_values.empty()) return nullptr;
    std::vector<std::string> rows, columns;
    std::map<std::string, std::size_t> row_at, column_at;
    for (const CatalogueValue& v : saved.catalogue_values) {
        // emplace leaves an existing name alone, so the list grows only for a new name and the
        // stored index stays equal to its place in the list.
        if (row_at.emplace(v.parameter, rows.size()).second) rows.push_back(v.parameter);
        if (column_at.emplace(v.column, columns.size()).second) columns.push_back(v.column);
    }
    // Two parameters and three columns call for 6 values; a file with 5 is refused here.
    if (rows.size() * columns.size() != saved.catalogue_values.size())
        throw ValueError("de cataloguswaarden in het bestand vormen geen volledige tabel");
    std::vector<double> values(rows.size() * columns.size(), NaN);
    for (const CatalogueValue& v : saved.catalogue_values)
        values[row_at[v.parameter] * columns.size() + column_at[v.column]] = v.value;
    return std::make_shared<const scoring::ParameterMatrix>(std::move(rows), std::move(columns),
                                                            std::move(values));
}

// Reads the outcome of the last calculation, so there must be one: without a result it throws a
// ValueError. Feasibility is looked up separately from the score.
std::array<VariantApplication, 8> variant_applications(RefreshController& refresh) {
    const auto& scored = refresh.result();
    if (!scored) throw ValueError("er is nog geen beoordeling berekend");
    const assessment::Explanation& explanation = refresh.explanation();
    std::array<VariantApplication, 8> out;
    for (std::size_t k = 0; k < out.size(); ++k) {
        VariantApplication& a = out[k];
        a.application = std::string(assessment::alle_toepassingen[k]);
        const auto& allowed = refresh.alternatieven();
        a.feasible = std::find(allowed.begin(), allowed.end(), a.application) != allowed.end();
        a.subscores = scored->scores.subscores[k];
        // NaN and not zero, because an application without a score row leaves the loop early with
        // these values, and zero would read as a real outcome.
        a.aspects = {NaN, NaN, NaN, NaN};
        const auto& rows = scored->scores.labels;
        // Score rows are searched by name because an application may have none. The subscores,
        // labels and score_is_number go by the application's index k instead.
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const auto& r) { return r.toepassing == a.application; });
        if (row == rows.end()) continue;
        a.scored = true;
        a.label = scored->labels[k];
        // The numeric field of the row is used only when the result marks it as a number.
        a.score = scored->score_is_number[k] ? row->ce_score_numeriek : NaN;
        a.aspects = {row->kosten_baten, row->emissies, row->volumes, row->natuur_sys};
        for (const assessment::LabelExplanation& e : explanation.applications)
            if (e.toepassing == a.application) a.steps = e.steps;
    }
    return out;
}

Comparison compare_assessments(const std::vector<ComparedVariant>& variants,
                               const std::vector<WorkbookFingerprint>& in_use) {
    // Checked before anything else, since the code below takes the first variant as its base.
    if (variants.size() < fewest_compared || variants.size() > most_compared)
        throw ValueError("vergelijken kan met twee tot vier beoordelingen, niet met " +
                         std::to_string(variants.size()));
    Comparison c;
    for (const ComparedVariant& v : variants) c.names.push_back(v.name);
    for (std::size_t k = 0; k < assessment::alle_toepassingen.size(); ++k) {
        ApplicationComparison& a = c.applications.emplace_back();
        a.application = std::string(assessment::alle_toepassingen[k]);
        for (const ComparedVariant& v : variants) a.variants.push_back(v.applications[k]);
        // A reference into the vector, so all variants must have been added before it is taken:
        // adding one later could move the elements.
        const VariantApplication& base = a.variants.front();
        // Starts at the base itself. That comparison finds no difference, but it adds an empty
        // text to largest_change, which keeps that list in step with the names.
        for (std::size_t i = 0; i < a.variants.size(); ++i) {
            const VariantApplication& now = a.variants[i];
            // A label on one side and none on the other also counts as different. Once set, the
            // flag stays set for the remaining variants.
            a.label_differs |= now.label != base.label;
            a.score_differs |= !same_number(now.score, base.score);
            for (std::size_t s = 0; s < 4; ++s)
                a.subscore_differs[s] |= !same_number(now.subscores[s], base.subscores[s]);
            a.largest_change.push_back(
                i == 0 ? std::string()
                       : largest_change(base, now, variants.front().saved.settings.asp_weights,
                                        variants[i].saved.settings.asp_weights));
        }
    }
    answer_differences(variants, c.differences);
    setting_differences(variants, c.differences);
    catalogue_differences(variants, c.differences);
    c.notes = catalogue_notes(variants, in_use);
    return c;
}

// Gives one row for each application of each variant, variant by variant: two variants with eight
// applications make sixteen rows.
ComparisonTable comparison_table(const Comparison& comparison) {
    ComparisonTable t;
    t.header = {"variant",     "naam",           "toepassing",       "haalbaar",
                "label",       "score",          "sub_kosten_baten", "sub_emissies",
                "sub_volumes", "sub_natuur_sys", "label_verschilt",  "grootste_verandering"};
    // Goes with the header position by position, as do the cells pushed below. A new column needs
    // a place in all three.
    t.numeric = {true, false, false, false, false, true, true, true, true, true, false, false};
    for (std::size_t v = 0; v < comparison.names.size(); ++v)
        for (const ApplicationComparison& a : comparison.applications) {
            const VariantApplication& x = a.variants[v];
            std::vector<ComparisonTable::Cell> row;
            // A cell carries a number or a text; with neither it is blank. Variants are numbered
            // from 1.
            row.push_back({static_cast<double>(v + 1), ""});
            row.push_back({std::nullopt, comparison.names[v]});
            row.push_back({std::nullopt, a.application});
            row.push_back({std::nullopt, x.feasible ? "ja" : "nee"});
            row.push_back({std::nullopt, x.label.value_or("")});
            row.push_back({std::isnan(x.score) ? std::nullopt : std::optional(x.score), ""});
            // Unscored applications can carry subscores too, since variant_applications copies
            // them before it looks for a score row; they are left blank here.
            for (const double s : x.subscores)
                row.push_back({x.scored && std::isfinite(s) ? std::optional(s) : std::nullopt, ""});
            // The flag belongs to the application, so its row for the base variant says "ja" as
            // well when another variant's label differs.
            row.push_back({std::nullopt, a.label_differs ? "ja" : "nee"});
            row.push_back({std::nullopt, a.largest_change[v]});
            t.rows.push_back(std::move(row));
        }
    return t;
}

namespace {

// Quotes a text that holds the separator, a quote or a line break, or that begins or ends with a
// space. Quotes inside are doubled: a;"b" becomes "a;""b""".
std::string csv_text(const std::string& text) {
    const bool quote = text.find_first_of(";\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (const char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

}  // namespace

std::string comparison_csv(const Comparison& comparison) {
    const ComparisonTable t = comparison_table(comparison);
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of the
    // accented letters.
    std::string out = "\xEF\xBB\xBF";
    // Semicolons separate the fields because the comma is the decimal sign in Dutch numbers.
    for (std::size_t i = 0; i < t.header.size(); ++i) out += (i ? ";" : "") + t.header[i];
    out += "\r\n";
    for (const auto& row : t.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += ";";
            out += row[i].number ? dutch_number_exact(*row[i].number) : csv_text(row[i].text);
        }
        out += "\r\n";
    }
    return out;
}

// Writes two sheets: the rows of comparison_table, and the differing inputs with the notes below
// them. Rows and columns in the sheets count from 1, so each index from a loop is shifted.
std::string comparison_xlsx(const Comparison& comparison) {
    const ComparisonTable t = comparison_table(comparison);
    xlsx::Workbook book = xlsx::Workbook::create();
    auto table = book.add_sheet("Vergelijking");
    for (std::size_t c = 0; c < t.header.size(); ++c) {
        const int column = static_cast<int>(c + 1);
        table.set_text(1, column, t.header[c]);
        table.set_bold(1, column);
        // Room for the header and two characters more, with a minimum of 10: "label" gets 10 and
        // "grootste_verandering" gets 22.
        table.set_column_width(column,
                               std::max<double>(10, static_cast<double>(t.header[c].size()) + 2));
    }
    int r = 1;
    for (const auto& row : t.rows) {
        ++r;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const int column = static_cast<int>(c + 1);
            // A blank cell is not written at all, so a missing score stays empty instead of
            // turning into zero.
            if (row[c].number)
                table.set_number(r, column, *row[c].number);
            else if (!row[c].text.empty())
                table.set_text(r, column, row[c].text);
        }
    }
    auto differences = book.add_sheet("Verschillen");
    differences.set_text(1, 1, "soort");
    differences.set_text(1, 2, "onderdeel");
    // The first two columns hold the kind and the item, so variant v, counted from 0, stands in
    // column v + 3.
    for (std::size_t v = 0; v < comparison.names.size(); ++v)
        differences.set_text(1, static_cast<int>(v + 3), comparison.names[v]);
    for (int c = 1; c <= static_cast<int>(comparison.names.size() + 2); ++c) {
        differences.set_bold(1, c);
        differences.set_column_width(c, c == 2 ? 50 : 24);
    }
    r = 1;
    for (const InputDifference& d : comparison.differences) {
        ++r;
        differences.set_text(r, 1, d.kind);
        differences.set_text(r, 2, d.item);
        for (std::size_t v = 0; v < d.values.size(); ++v)
            differences.set_text(r, static_cast<int>(v + 3), d.values[v]);
    }
    // Leaves one blank row after the differences: if the last one is in row 5, the notes go in
    // rows 7, 8 and on.
    for (const std::string& note : comparison.notes) differences.set_text(++r + 1, 1, note);
    return book.to_bytes();
}

}  // namespace slik::session
