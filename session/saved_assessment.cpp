/*
 * Turns the inputs of an assessment into JSON text and back. capture_assessment gathers them from
 * a RefreshController, write_saved_assessment serialises them, read_saved_assessment parses and
 * checks the bytes, and apply_saved_assessment puts the answers and chains into a controller.
 * Reading stops at the first problem with a ValueError, except that broken answer rules are
 * gathered into one message. It has no access to a controller, so a refused file leaves the
 * running one as it was. catalogue_note compares the stored fingerprints and data version with the
 * current ones and yields a text, not a refusal.
 */
#include "session/saved_assessment.hpp"

#include "assessment/answer_rules.hpp"
#include "assessment/result_ordering.hpp"
#include "catalogue/variables_reader.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "scoring/parameter_matrix.hpp"
#include "common/platform.hpp"
#include "session/refresh_controller.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <limits>
#include <sstream>

namespace slik::session {

namespace {

using json = nlohmann::ordered_json;
namespace keys = assessment::keys;

// A saved assessment is a few kilobytes; anything far larger is not one.

// The questions of the three pages: a file without one of them cannot be scored.
constexpr std::array<std::string_view, 10> required_answers = {
    keys::volume,         keys::distance_landfill,
    keys::distance_depot, keys::land_class,
    keys::water_class,    keys::spreading_class,
    keys::sand,           keys::silt,
    keys::clay,           keys::organic};

// Never returns, so the helpers below can use a value straight after its check. `why` is a clause
// without a full stop, because that is added here.
[[noreturn]] void damaged(const std::string& why) {
    throw ValueError("Het bestand is beschadigd of geen opgeslagen Slikwijzer-beoordeling: " + why +
                     ".");
}

// The result refers into `object`, so the parsed document must outlive it; read_saved_assessment
// holds that document in a local until it returns.
const json& field(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) damaged("het veld \"" + std::string(name) + "\" ontbreekt");
    return *it;
}

// JSON integers pass as well as fractions. `what` is the subject of the Dutch message, so it must
// be a noun phrase such as "weging 2".
double finite_number(const json& v, const std::string& what) {
    if (!v.is_number()) damaged(what + " is geen getal");
    const double x = v.get<double>();
    if (!std::isfinite(x)) damaged(what + " is geen eindig getal");
    return x;
}

// Just true and false pass. A JSON 0 or 1 is refused, although check_state stores the switches as
// those numbers.
bool flag(const json& v, const std::string& what) {
    if (!v.is_boolean()) damaged(what + " is geen waar/onwaar");
    return v.get<bool>();
}

std::string text(const json& v, const std::string& what) {
    if (!v.is_string()) damaged(what + " is geen tekst");
    return v.get<std::string>();
}

// Local time without a zone offset, so two of these texts cannot be ordered reliably when they
// come from different time zones.
std::string now_text() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm tm = platform::local_time(t);
    std::ostringstream out;
    out << std::put_time(&tm, "%Y-%m-%dT%H:%M:%S");
    return out.str();
}

// A step the chain editor can put at `position` of a template: the template's own step, or
// an alternative of the same kind.
bool allowed_step(const std::vector<std::string>& initial, std::size_t position,
                  const std::string& step) {
    // No bounds check here: read_ketens has already compared the length of the chain with that of
    // its template.
    const std::string& original = initial[position];
    if (step == original) return true;
    const assessment::StepKind kind = assessment::step_kind(original);
    // A template step of kind none has no alternatives, so it must match exactly, which the test
    // above has already ruled out.
    if (kind == assessment::StepKind::none || assessment::step_kind(step) != kind) return false;
    if (kind == assessment::StepKind::transport) {
        // Full and short names are both accepted, whichever of the two the template uses at this
        // position.
        const auto& full = assessment::transport_steps;
        const auto& short_names = assessment::short_transport_steps;
        return std::find(full.begin(), full.end(), step) != full.end() ||
               std::find(short_names.begin(), short_names.end(), step) != short_names.end();
    }
    const auto& dredging = assessment::dredging_steps;
    if (std::find(dredging.begin(), dredging.end(), step) == dredging.end()) return false;
    // The tractor is offered only in the chain that places the sediment on the bank.
    return step != "Tractor met pomp" ||
           std::find(initial.begin(), initial.end(), "Op de kant") != initial.end();
}

// Returns the chains in the order of alle_toepassingen, whatever order the file has them in. The
// index is what ties a chain to its application in the rest of the program, while in the file the
// name does that.
assessment::Ketens read_ketens(const json& v) {
    if (!v.is_object()) damaged("\"ketens\" is geen object");
    const assessment::Ketens initial = assessment::initial_ketens();
    assessment::Ketens out;
    // The same count here, together with the lookup of each known name below, leaves no room for
    // an unknown application in the file.
    if (v.size() != assessment::alle_toepassingen.size())
        damaged("\"ketens\" moet de acht toepassingen bevatten");
    for (std::size_t k = 0; k < assessment::alle_toepassingen.size(); ++k) {
        const std::string application(assessment::alle_toepassingen[k]);
        const auto it = v.find(application);
        if (it == v.end()) damaged("de keten van " + application + " ontbreekt");
        if (!it->is_array() || it->size() != initial[k].size())
            damaged("de keten van " + application + " heeft niet " +
                    std::to_string(initial[k].size()) + " stappen");
        // Messages count steps from 1, so q = 0 is reported as "stap 1".
        for (std::size_t q = 0; q < it->size(); ++q) {
            const std::string step =
                text((*it)[q], "stap " + std::to_string(q + 1) + " van " + application);
            if (!allowed_step(initial[k], q, step))
                damaged("stap " + std::to_string(q + 1) + " van " + application + " (\"" + step +
                        "\") kan daar niet staan");
            out[k].push_back(step);
        }
    }
    return out;
}

// The results screen reads the catalogue through its edit copy and the CLI reads the
// catalogue itself: either name stands for the catalogue whose values were scored.
bool same_workbook(std::string_view a, std::string_view b) {
    // Maps the name of the edit copy to that of the catalogue itself and leaves other names alone.
    // Both sides go through it, so edit copy against catalogue compares equal in either order.
    const auto role = [](std::string_view file) {
        return equals_ignoring_case(file, catalogue::kCatalogueEditCopy)
                   ? std::string_view(catalogue::kCatalogueWorkbook)
                   : file;
    };
    return equals_ignoring_case(role(a), role(b));
}

}  // namespace

// The sort order and the four aspect switches come from `settings` in either case; the weights and
// the sediment switch are replaced when there is a scored computation.
SavedAssessment capture_assessment(RefreshController& refresh, const ReportSettings& settings) {
    SavedAssessment s;
    s.settings = settings;
    // What the last computation scored, so that the file gives its results again; before
    // any, what the screen holds.
    if (const auto& scored = refresh.scored_inputs()) {
        // Answers, chains, weights and sediment switch are taken from the same computation. Mixing
        // in a later edit from the screen would save a set of inputs that never gave the results
        // shown.
        s.answers = scored->answers->entries();
        s.ketens = scored->ketens;
        s.settings.asp_weights = scored->asp_weights;
        // Element 4 is the sediment switch and elements 0 to 3 are the aspects; the writer and the
        // reader below rely on the same positions.
        s.settings.check_state[4] = scored->sediment_emissions ? 1 : 0;
        if (scored->idx_cat) {
            // The matrix is flattened row by row, each cell with its two labels, so 2 rows of 3
            // columns give 6 entries. The writer groups them by row label again.
            const scoring::ParameterMatrix& m = *scored->idx_cat;
            for (std::size_t r = 0; r < m.rows(); ++r)
                for (std::size_t c = 0; c < m.columns(); ++c)
                    s.catalogue_values.push_back(
                        {m.row_labels()[r], m.column_labels()[c], m.at(r, c)});
        }
    } else {
        // Nothing has been scored yet, so there are no catalogue values to keep and the writer
        // leaves that field out.
        s.answers = refresh.answers().entries();
        s.ketens = refresh.ketens();
    }
    s.program_version = std::string(program_version());
    s.data_version = refresh.data().version_date;
    s.workbooks = workbook_fingerprints(refresh.data().paths.writable_dir);
    s.saved_at = now_text();
    return s;
}

// ordered_json keeps the order in which fields are added. That gives the file a fixed layout and
// preserves the order of the answers, which a sorting JSON object would lose.
std::string write_saved_assessment(const SavedAssessment& saved) {
    json out;
    out["format_version"] = saved_assessment_format;
    out["program"] = "Slikwijzer";
    out["program_version"] = saved.program_version;
    out["data_version"] = saved.data_version;
    out["saved_at"] = saved.saved_at;
    json answers = json::object();
    // The kind of an answer survives the file: the text "3" is written in quotes and the number 3
    // without them, and the reader tells them apart by that.
    for (const auto& [key, value] : saved.answers) {
        if (is_text(value))
            answers[key] = text_of(value);
        else if (is_number(value))
            answers[key] = number_of(value);
        else
            answers[key] = nullptr;
    }
    out["answers"] = std::move(answers);
    out["asp_weights"] = saved.settings.asp_weights;
    json switches = json::array();
    // A switch counts as on only when it is exactly 1; another value is written as false.
    for (std::size_t i = 0; i < 4; ++i) switches.push_back(saved.settings.check_state[i] == 1);
    out["aspect_switches"] = std::move(switches);
    out["sediment_emissions"] = saved.settings.check_state[4] == 1;
    out["sort_status"] = saved.settings.sort_status;
    json ketens = json::object();
    // Each chain is stored under the name of its application, so reading does not depend on the
    // order in the file.
    for (std::size_t k = 0; k < saved.ketens.size(); ++k)
        ketens[std::string(assessment::alle_toepassingen[k])] = saved.ketens[k];
    out["ketens"] = std::move(ketens);
    json workbooks = json::array();
    // A workbook without a fingerprint is still listed, with null for its hash. The reader turns
    // that null back into an empty optional, so catalogue_note can tell it from a workbook that is
    // not listed.
    for (const WorkbookFingerprint& f : saved.workbooks)
        workbooks.push_back(
            {{"file", f.file}, {"sha256", f.sha256 ? json(*f.sha256) : json(nullptr)}});
    out["workbooks"] = std::move(workbooks);
    if (!saved.catalogue_values.empty()) {
        // Nested by parameter and then column, as in {"p": {"a": 1.5, "b": null}}. The inner
        // object comes into being at its first column, and a repeated pair keeps the last value.
        // JSON has no NaN or infinity, so both become null and read back as NaN.
        json values = json::object();
        for (const CatalogueValue& v : saved.catalogue_values)
            values[v.parameter][v.column] = std::isfinite(v.value) ? json(v.value) : json(nullptr);
        out["catalogue_values"] = std::move(values);
    }
    // The library checks UTF-8 while dumping, not when a string is stored, so a bad answer text
    // first shows up here.
    try {
        return out.dump(2) + "\n";
    } catch (const json::exception& e) {
        throw ValueError(std::string("Een antwoord is geen geldige UTF-8-tekst: ") + e.what());
    }
}

SavedAssessment read_saved_assessment(std::string_view bytes) {
    // Tested before parsing, so an oversized input costs no parse. A file of exactly 4194304 bytes
    // still passes.
    if (bytes.size() > largest_saved_assessment)
        damaged("het is groter dan " + std::to_string(largest_saved_assessment / (1024 * 1024)) +
                " MB");
    json in;
    try {
        in = json::parse(bytes.begin(), bytes.end());
    } catch (const json::out_of_range&) {
        // The parser raises this for a number such as 1e999. The handler must stand before the
        // general one, because out_of_range derives from json::exception and would otherwise get
        // the message about unreadable JSON.
        damaged("er staat een getal in dat te groot of te klein is om mee te rekenen");
    } catch (const json::exception& e) {
        damaged(std::string("geen leesbare JSON (") + e.what() + ")");
    }
    // A bare list or number is valid JSON too; without this test it would be reported as a missing
    // field.
    if (!in.is_object()) damaged("het is geen JSON-object");
    // The version is judged before the other fields. A newer format may have dropped or changed
    // some of them, and the user should then hear that the file is newer, not that it is damaged.
    const json& version = field(in, "format_version");
    // Both 1.0 and "1" are refused, as neither is a JSON integer. The type test comes first
    // because get would throw the library's own exception on a text.
    if (!version.is_number_integer() || version.get<long long>() < 1)
        damaged("\"format_version\" is geen geheel getal vanaf 1");
    if (version.get<long long>() > saved_assessment_format)
        throw ValueError(
            "Dit bestand is gemaakt met een nieuwere versie van Slikwijzer "
            "(bestandsformaat " +
            std::to_string(version.get<long long>()) + "); deze versie leest formaat " +
            std::to_string(saved_assessment_format) + ". Werk Slikwijzer bij om het te openen.");

    SavedAssessment s;
    s.program_version = text(field(in, "program_version"), "\"program_version\"");
    s.data_version = text(field(in, "data_version"), "\"data_version\"");
    // This field may be absent, but when it is there it must be a text.
    if (const auto it = in.find("saved_at"); it != in.end()) s.saved_at = text(*it, "\"saved_at\"");

    const json& answers = field(in, "answers");
    if (!answers.is_object()) damaged("\"answers\" is geen object");
    // The order in the file becomes the insertion order of the answers. Keys are not compared with
    // a list of known questions here.
    for (const auto& [key, value] : answers.items()) {
        if (value.is_string())
            s.answers.emplace_back(key, value.get<std::string>());
        else if (value.is_number())
            s.answers.emplace_back(key, finite_number(value, "het antwoord \"" + key + "\""));
        else
            damaged("het antwoord \"" + key + "\" is geen tekst of getal");
    }

    const json& weights = field(in, "asp_weights");
    if (!weights.is_array() || weights.size() != 4)
        damaged("\"asp_weights\" heeft geen 4 getallen");
    for (std::size_t i = 0; i < 4; ++i) {
        const double w = finite_number(weights[i], "weging " + std::to_string(i + 1));
        // The range of the weight inputs, with their reason.
        const auto reading = assessment::read_number(assessment::weight_rule(), w);
        if (!reading.value) {
            // A reason may end in a full stop, which is taken off because damaged adds one;
            // otherwise the message would end in two.
            std::string why = reading.reason;
            if (why.ends_with('.')) why.pop_back();
            damaged("weging " + std::to_string(i + 1) + ": " + why);
        }
        // The number from the file is stored; `reading` serves only as the verdict on it.
        s.settings.asp_weights[i] = w;
    }
    const json& switches = field(in, "aspect_switches");
    if (!switches.is_array() || switches.size() != 4)
        damaged("\"aspect_switches\" heeft geen 4 waarden");
    for (std::size_t i = 0; i < 4; ++i)
        s.settings.check_state[i] =
            flag(switches[i], "schakelaar " + std::to_string(i + 1)) ? 1 : 0;
    // The switches are 0 or 1 by now, so the sum is the number of aspects that are on: 1, 0, 0, 0
    // gives 1 and passes. The sediment switch is no aspect and does not count.
    if (s.settings.check_state[0] + s.settings.check_state[1] + s.settings.check_state[2] +
            s.settings.check_state[3] ==
        0)
        damaged("alle vier circulariteitsaspecten staan uit");
    s.settings.check_state[4] =
        flag(field(in, "sediment_emissions"), "\"sediment_emissions\"") ? 1 : 0;
    s.settings.sort_status = text(field(in, "sort_status"), "\"sort_status\"");
    const auto& orderings = assessment::sort_orderings;
    // The text must match one of the known orderings exactly, capitals included.
    if (std::find(orderings.begin(), orderings.end(), s.settings.sort_status) == orderings.end())
        damaged("de sortering \"" + s.settings.sort_status + "\" bestaat niet");
    s.ketens = read_ketens(field(in, "ketens"));

    const json& workbooks = field(in, "workbooks");
    if (!workbooks.is_array()) damaged("\"workbooks\" is geen lijst");
    for (const json& w : workbooks) {
        if (!w.is_object()) damaged("een werkmap in \"workbooks\" is geen object");
        // The name is read before the fingerprint because the message about a bad fingerprint
        // quotes it.
        WorkbookFingerprint f{text(field(w, "file"), "de naam van een werkmap"), std::nullopt};
        const json& sha = field(w, "sha256");
        if (!sha.is_null()) f.sha256 = text(sha, "de vingerafdruk van " + f.file);
        s.workbooks.push_back(std::move(f));
    }

    // Optional, as the writer omits it when no values were captured. A null cell reads as NaN,
    // while a text or a boolean is refused.
    if (const auto it = in.find("catalogue_values"); it != in.end()) {
        if (!it->is_object()) damaged("\"catalogue_values\" is geen object");
        for (const auto& [parameter, columns] : it->items()) {
            if (!columns.is_object())
                damaged("de cataloguswaarden van " + parameter + " zijn geen object");
            for (const auto& [column, value] : columns.items())
                s.catalogue_values.push_back(
                    {parameter, column,
                     value.is_null() ? std::numeric_limits<double>::quiet_NaN()
                                     : finite_number(value, "de cataloguswaarde " + parameter +
                                                                " / " + column)});
        }
    }

    // Only presence is tested: an answer with an empty text passes here and is left to the answer
    // rules below. The first key not found is the one named.
    for (std::string_view key : required_answers) {
        const bool present = std::any_of(s.answers.begin(), s.answers.end(),
                                         [&](const auto& e) { return e.first == key; });
        if (!present)
            throw ValueError("In het bestand ontbreekt het antwoord \"" + std::string(key) +
                             "\"; het kan zo niet worden beoordeeld.");
    }
    // The answers obey the rules of the inputs they were typed into, so that a file holds
    // nothing the screens could not.
    assessment::ProjectAnswers read(s.answers);
    const std::vector<std::string> violations = assessment::answer_violations(read);
    if (!violations.empty()) {
        // All violations are listed at once, separated by "; ", so the user need not find them one
        // attempt at a time.
        std::string message = "Het bestand kan zo niet worden beoordeeld: ";
        for (std::size_t i = 0; i < violations.size(); ++i)
            message += (i ? "; " : "") + violations[i];
        throw ValueError(message);
    }
    // Reached only when no rule is broken. The entries are taken back from `read` afterwards, so
    // what this call stores there reaches the result.
    assessment::store_accepted_forms(read);
    s.answers = read.entries();
    return s;
}

std::string catalogue_note(const SavedAssessment& saved,
                           const std::vector<WorkbookFingerprint>& current,
                           std::string_view current_data_version) {
    std::vector<std::string> differing;
    // The walk is over the current workbooks, so one that occurs only in the saved file is not
    // mentioned.
    for (const WorkbookFingerprint& now : current) {
        const auto then =
            std::find_if(saved.workbooks.begin(), saved.workbooks.end(),
                         [&](const auto& f) { return same_workbook(f.file, now.file); });
        // A workbook missing from the file counts as different. Two absent fingerprints compare
        // equal; one present and one absent do not.
        if (then == saved.workbooks.end() || then->sha256 != now.sha256)
            differing.push_back(now.file);
    }
    std::string note;
    if (!differing.empty()) {
        note = "Dit bestand is gemaakt met andere cataloguswaarden (";
        for (std::size_t i = 0; i < differing.size(); ++i) note += (i ? ", " : "") + differing[i];
        note += " verschilt). De scores zijn berekend met de huidige waarden.";
    }
    // Independent of the workbooks: both notes can apply, and then each gets its own line.
    if (saved.data_version != current_data_version) {
        if (!note.empty()) note += "\n";
        note += "Het bestand hoort bij dataversie " + saved.data_version + ", dit programma bij " +
                std::string(current_data_version) + ".";
    }
    return note;
}

// Replaces the answers and chains as a whole, so none from before the opening remain. No
// computation is started here.
void apply_saved_assessment(const SavedAssessment& saved, RefreshController& refresh) {
    refresh.answers() = assessment::ProjectAnswers(saved.answers);
    refresh.ketens() = saved.ketens;
}

}  // namespace slik::session
