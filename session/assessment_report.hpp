#pragma once

// Everything the assessment report shows, as plain texts and numbers in the order it shows
// them. The PDF writer only lays this out; the CLI can write the same report.

#include "assessment/application_chains.hpp"
#include "session/program_info.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace slik::assessment {
class ProjectAnswers;
}
namespace slik::catalogue {
class CatalogueState;
}

namespace slik::session {

class RefreshController;

/// The questionnaire's pages as the report lists their answers: the page title and, per
/// question, its label (the answer key) and unit.
struct QuestionnaireOutline {
    struct Question {
        std::string label;
        std::string unit;
    };
    struct Page {
        std::string title;
        std::vector<Question> questions;
    };
    std::vector<Page> pages;
};

/// The settings of the results screen that enter the report.
struct ReportSettings {
    std::array<double, 4> asp_weights{0.25, 0.25, 0.25, 0.25};
    /// check_state: entries 0..3 the aspects, 4 the sediment emissions.
    std::array<int, 5> check_state{1, 1, 1, 1, 1};
    std::string sort_status = "Beste resultaten";
};

struct ReportInputs {
    /// After a successful refresh: the scores, alternatieven, ketens and distances.
    RefreshController* refresh = nullptr;
    const catalogue::CatalogueState* catalogue = nullptr;
    ReportSettings settings;
    QuestionnaireOutline outline;
    /// The contact address of the disclaimer.
    std::string mail_to;
    /// The workbooks the refresh read; none: the working copies of the program's folder,
    /// which the results screen reads.
    std::optional<std::vector<WorkbookFingerprint>> fingerprints = std::nullopt;
    std::chrono::system_clock::time_point made_at = std::chrono::system_clock::now();
};

/// A label, a value and its unit, as one line of a list.
struct ReportLine {
    std::string label;
    std::string value;
    std::string unit;
};

/// A table: a header and rows of texts; `numeric` columns are aligned right.
struct ReportTable {
    std::vector<std::string> header;
    std::vector<bool> numeric;
    std::vector<std::vector<std::string>> rows;
};

struct AnswerSection {
    std::string title;
    std::vector<ReportLine> lines;
};

/// The composition on the texture triangle.
struct TextureSummary {
    /// Whether sand, silt and clay are answered as numbers.
    bool known = false;
    double sand = 0, silt = 0, clay = 0, organic = 0;
    /// The class of the triangle ("Lichte zavel"), empty when unknown.
    std::string texture_class;
    /// The texture category 1 to 5 of the feasibility rules, or none.
    std::optional<int> category;
};

struct FeasibilityLine {
    std::string application;
    bool feasible = false;
    bool scored = false;
    std::string reason;
};

/// One row of the ranked list, in display order.
struct RankedApplication {
    int position = 0;  // from 1
    std::string application;
    bool scored = false;
    bool feasible = false;
    /// The label image's name (D … A++); none for the unscored.
    std::optional<std::string> label;
    /// The weighted score `CE score numeriek` (0 to 1), when a number.
    std::optional<double> score;
    /// The four subscores (1 to 10) and their texts as the bars show them.
    std::array<double, 4> subscores{};
    std::array<std::string, 4> subscore_texts;
    /// Whether the results screen draws the bars of this row.
    bool bars_shown = false;
    double kosten_abs = 0, emissies_abs = 0;
};

struct ChainStepLine {
    int position = 0;  // from 1
    std::string step;  // line breaks as spaces
    std::string kind;  // "Baggeren", "Transport", "Depot of toepassing"
    /// For a transport step: the destination and its distance in km (text, empty when the
    /// answer is absent).
    std::string destination;
    std::string distance_km;
};

struct ChainSection {
    std::string application;
    bool scored = false;
    std::vector<ChainStepLine> steps;
};

/// The catalogue values one evaluated chain used: the parameter matrix columns its steps
/// matched, every matrix row with its unit.
struct CatalogueSection {
    std::string application;
    ReportTable table;
};

/// Why one scored application got its label: where its score stands among the benchmark
/// scenarios, what one aspect alone would have to change, and which steps its costs and
/// emissions come from.
struct LabelReason {
    std::string application;
    std::optional<std::string> label;
    std::vector<ReportLine> facts;
    std::string aspects_heading;
    ReportTable aspects;
    ReportTable steps;
    /// Why something is missing; empty when nothing is.
    std::string note;
};

/// How sure the labels are: the catalogue values sampled from their ranges, per application
/// the label probabilities, the score interval and the place kept; and how far each weight
/// may move before another application takes the first place.
struct StabilitySection {
    std::size_t samples = 0;
    std::uint64_t seed = 0;
    /// The catalogue values varied, and the samples scored against a changed normalisation.
    std::size_t varied = 0, full_computations = 0;
    /// Per scored application in display order: label, D … A++, score interval, place kept.
    ReportTable applications;
    /// Values drawn around the user's own value, values not varied; in Dutch.
    std::vector<std::string> notes;
    /// Why the stability is missing; empty when it is there.
    std::string note;

    /// The application that stays first within the weight intervals; empty without one.
    std::string top;
    /// Per aspect: weight, interval, who takes over below and above.
    ReportTable weights;
    /// Why the intervals are missing or what holds for all of them; empty when nothing.
    std::string weights_note;
};

struct AssessmentReport {
    std::string title;
    std::string subtitle;
    std::string made_at;  // "dd-mm-jjjj hh:mm"
    std::string program_version;
    std::string data_version;
    /// The volume as a whole-number text, for the default file name.
    std::string volume_text;

    std::vector<AnswerSection> answers;
    /// Answers that no page asks (the Km_ distances, the derived quality, …).
    std::vector<ReportLine> other_answers;
    TextureSummary texture;

    std::vector<FeasibilityLine> feasibility;
    std::vector<RankedApplication> ranking;
    std::vector<ReportLine> settings;
    std::vector<ChainSection> chains;
    /// The scored applications in display order.
    std::vector<LabelReason> label_reasons;
    /// Why the reasons are missing, when the explanation could not be worked out.
    std::string label_reasons_note;
    StabilitySection stability;

    std::vector<CatalogueSection> catalogue;
    ReportTable layer_thicknesses;
    /// Said once when the variables workbook states no unit for some rows.
    std::string units_note;
    std::vector<WorkbookFingerprint> fingerprints;

    std::vector<std::string> disclaimer;
};

/// Builds the report of the last successful refresh: its answers, chain steps, catalogue
/// values, weights and results, whatever has changed on screen since; the ordering from the
/// settings. ValueError when there is none.
AssessmentReport build_assessment_report(const ReportInputs& in);

/// A number the Dutch way: decimal comma, `decimals` places, no thousands separator.
std::string dutch_number(double value, int decimals);

/// The text of a subscore bar: no decimals, halves to the even neighbour; "?" for every bar
/// of the placeholder (values summing to exactly 4); "nan" for a value that is not a number.
std::string subscore_text(double value, const std::array<double, 4>& all);

/// Why the feasibility rules allow or rule out each of the eight applications, in the order
/// of alle_toepassingen; agrees with stroomschema. ValueError as stroomschema.
std::vector<FeasibilityLine> feasibility_reasons(const assessment::ProjectAnswers& answers);

/// The default file name "Slikwijzer <jjjj-mm-dd> <volume> m3<extension>".
std::string default_file_name(std::string_view volume, std::chrono::system_clock::time_point at,
                              std::string_view extension);
/// The same for the report: ".pdf".
std::string default_report_name(const AssessmentReport& report,
                                std::chrono::system_clock::time_point at);

}  // namespace slik::session
