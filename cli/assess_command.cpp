#include "cli/assess_command.hpp"

#include "assessment/application_chains.hpp"
#include "assessment/answer_rules.hpp"
#include "assessment/result_ordering.hpp"
#include "assessment/weights.hpp"
#include "cli/batch_session.hpp"
#include "cli/explain_fields.hpp"
#include "cli/json_values.hpp"
#include "cli/ordered_batches.hpp"
#include "cli/private_folder.hpp"
#include "cli/weight_fields.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/platform.hpp"
#include "common/utf8.hpp"
#include "common/version.hpp"
#include "common/whole_file.hpp"
#include "session/program_info.hpp"
#include "session/results_export.hpp"
#include "session/saved_assessment.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

namespace slik::cli {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// The panel's rule; a weight above 1 is not capped silently.
double parse_weight(const std::string& text, std::vector<std::string>& notes) {
    const auto weight = assessment::parse_weight(text);
    if (!weight) throw UsageError("--weights: \"" + text + "\" is geen getal van 0 of meer");
    if (weight->capped) notes.push_back("--weights: " + text + " is groter dan 1 en telt als 1");
    return weight->value;
}

std::string unescape_newlines(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

StepChange parse_step(const std::string& text) {
    const auto colon = text.find(':');
    const auto equals = text.find('=', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || equals == std::string::npos)
        throw UsageError("--step verwacht TOEPASSING:POSITIE=STAP, niet \"" + text + "\"");
    StepChange c;
    c.application = text.substr(0, colon);
    const std::string position = text.substr(colon + 1, equals - colon - 1);
    c.step = unescape_newlines(text.substr(equals + 1));
    const auto [end, ec] =
        std::from_chars(position.data(), position.data() + position.size(), c.position);
    if (ec != std::errc() || end != position.data() + position.size() || position.empty())
        throw UsageError("--step: positie \"" + position + "\" is geen geheel getal");
    const auto& apps = assessment::alle_toepassingen;
    if (std::find(apps.begin(), apps.end(), c.application) == apps.end())
        throw UsageError("--step: onbekende toepassing \"" + c.application + "\"");
    const auto keten = assessment::initial_ketens()[assessment::template_index(c.application)];
    if (c.position >= keten.size())
        throw UsageError("--step: de keten van \"" + c.application + "\" heeft geen stap " +
                         position);
    const assessment::StepKind kind = assessment::step_kind(keten[c.position]);
    const auto choices = assessment::alle_stappen(kind);
    const bool allowed = std::find(choices.begin(), choices.end(), c.step) != choices.end() ||
                         (kind == assessment::StepKind::transport &&
                          std::find(assessment::short_transport_steps.begin(),
                                    assessment::short_transport_steps.end(),
                                    c.step) != assessment::short_transport_steps.end());
    if (!allowed)
        throw UsageError("--step: \"" + c.step + "\" is geen keuze voor stap " + position +
                         " van \"" + c.application + "\"");
    return c;
}

// The status and message of a failure. Messages quote workbook cells, answers and file
// names, so they are made valid UTF-8 here, before they reach JSON or the terminal.
std::pair<int, std::string> classify(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UsageError& e) {
        return {bad_usage, valid_utf8(e.what())};
    } catch (const ValueError& e) {
        return {value_error, valid_utf8(e.what())};
    } catch (const TypeError& e) {
        return {type_error, valid_utf8(e.what())};
    } catch (const MissingEntryError& e) {
        return {unreadable, valid_utf8(e.what())};
    } catch (const std::exception& e) {
        return {unreadable, valid_utf8(e.what())};
    }
}

void report(std::ostream& err, std::string_view message) {
    err << "slikwijzer-cli: " << valid_utf8(message) << "\n" << std::flush;
}

std::string dumped(const json& j, int indent) {
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

constexpr std::array<std::pair<std::string_view, OutputFormat>, 4> output_formats = {{
    {"json", OutputFormat::json},
    {"jsonl", OutputFormat::jsonl},
    {"csv", OutputFormat::csv},
    {"xlsx", OutputFormat::xlsx},
}};

// What a failed system call tells, in words.
std::string reason_of(int error) {
    switch (error) {
    case 0: return "reden onbekend";
    case ENOENT: return "bestaat niet";
    case EACCES:
    case EPERM: return "geen toegang";
    case ENOSPC: return "geen ruimte meer op het apparaat";
    case EBADF: return "de standaarduitvoer is gesloten";
    case EPIPE: return "de ontvanger leest niet meer";
    default: return std::strerror(error);
    }
}

// One set as every format writes it.
struct SetOutput {
    json result;
    std::vector<session::ResultRow> rows;
    session::BatchInputs inputs;
};

// The tidy table's columns after its own, in the order the options add their cells.
std::vector<std::string> added_columns(const AssessArguments& args) {
    std::vector<std::string> names;
    if (args.explain) names = explanation_columns();
    if (args.uncertainty.samples) {
        const auto weights = weight_interval_columns();
        names.insert(names.end(), weights.begin(), weights.end());
        const auto stability = stability_columns();
        names.insert(names.end(), stability.begin(), stability.end());
    }
    return names;
}

// The results, each written and flushed as soon as its set is scored; xlsx collects them
// and writes its file at the end.
class ResultWriter final {
public:
    ResultWriter(std::ostream& out, const AssessArguments& args, session::ExportSettings settings)
        : out_(out),
          format_(args.format),
          file_(args.out.value_or(fs::path())),
          added_(added_columns(args)) {
        if (format_ == OutputFormat::xlsx)
            workbook_ = std::make_unique<session::ResultsWorkbook>(std::move(settings), added_);
    }

    bool write(const SetOutput& set, bool in_array) {
        switch (format_) {
        case OutputFormat::jsonl: out_ << dumped(set.result, -1) << '\n'; break;
        case OutputFormat::json:
            if (!in_array) {
                out_ << dumped(set.result, 2) << '\n';
            } else {
                std::string text = dumped(set.result, 2);
                for (std::size_t at = text.find('\n'); at != std::string::npos;
                     at = text.find('\n', at + 3))
                    text.replace(at, 1, "\n  ");
                out_ << (count_ == 0 ? "[\n  " : ",\n  ") << text;
            }
            break;
        case OutputFormat::csv:
            if (count_ == 0) out_ << session::csv_header(added_);
            for (const auto& row : set.rows) out_ << session::csv_line(row, added_.size());
            break;
        case OutputFormat::xlsx: try { workbook_->add(set.rows, set.inputs);
            } catch (const std::exception& e) {
                failure_ = valid_utf8(e.what());
                return false;
            }
            ++count_;
            return true;
        }
        ++count_;
        return flushed();
    }

    // Closes an array, or writes the workbook.
    bool finish(bool in_array) {
        if (format_ == OutputFormat::json && in_array) out_ << (count_ == 0 ? "[]\n" : "\n]\n");
        if (format_ == OutputFormat::csv && count_ == 0 && in_array)
            out_ << session::csv_header(added_);
        if (format_ == OutputFormat::xlsx) {
            if (count_ == 0 && !in_array) return true;
            try {
                workbook_->save(file_);
            } catch (const std::exception& e) {
                failure_ = "kan de uitvoer niet schrijven: " + valid_utf8(e.what());
                return false;
            }
            return true;
        }
        return flushed();
    }

    bool written() const { return count_ > 0; }
    const std::string& failure() const { return failure_; }

private:
    bool flushed() {
        errno = 0;
        out_.flush();
        if (out_) return true;
        failure_ = "kan de uitvoer niet schrijven: " + reason_of(errno);
        return false;
    }

    std::ostream& out_;
    const OutputFormat format_;
    const fs::path file_;
    const std::vector<std::string> added_;
    std::unique_ptr<session::ResultsWorkbook> workbook_;
    std::size_t count_ = 0;
    std::string failure_;
};

json error_result(int status, const std::string& message) {
    return json{{"error", status}, {"message", message}};
}

// A whole-number id is echoed as it was written, without a fraction.
json id_json(const Value& id) {
    if (is_text(id)) return text_of(id);
    if (is_number(id)) {
        const double x = number_of(id);
        if (x == std::trunc(x) && std::abs(x) < 9007199254740992.0)
            return static_cast<long long>(x);
        return x;
    }
    return nullptr;
}

// The JSON of a scored set: the arrays in the order "volgorde" names.
json result_json(session::RefreshController& refresh, const std::string& sort, const Value& id) {
    const assessment::AssessmentResult& result = refresh.result()->scores;
    const assessment::DisplayOrder order = assessment::order_results(result, sort);
    json out;
    if (!is_empty(id)) out["id"] = id_json(id);
    out["alternatieven"] = refresh.alternatieven();
    out["toep"] = order.toep;
    out["volgorde"] = assessment::alle_toepassingen;
    out["marks_toep"] = result.marks_toep;
    out["subscores"] = result.subscores;
    out["kosten_abs"] = result.kosten_abs;
    out["emissies_abs"] = result.emissies_abs;
    json labels = json::object();
    for (const auto& row : result.labels) {
        json l;
        l["kosten_baten"] = row.kosten_baten;
        l["emissies"] = row.emissies;
        l["volumes"] = row.volumes;
        l["natuur_sys"] = row.natuur_sys;
        l["CE score numeriek"] = row.ce_score_numeriek;
        l["CE label"] = text_or_null(row.ce_label);
        labels[row.toepassing] = std::move(l);
    }
    out["labels"] = std::move(labels);
    return out;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::string usage_text() {
    return R"(Gebruik: slikwijzer-cli assess --answers FILE|- [--weights W1,W2,W3,W4]
                      [--sediment-emissions on|off]
                      [--sort "Beste resultaten"|"Kosten aflopend"|"Emissies aflopend"]
                      [--step TOEPASSING:POSITIE=STAP]... [--program-dir DIR]
                      [--format json|jsonl|csv|xlsx] [--out FILE.xlsx] [--explain]
                      [--uncertainty N [--seed S]]
        slikwijzer-cli report --answers FILE|- --out FILE.pdf [dezelfde opties als assess]

assess scoort partijen baggerspecie zoals het scherm "Result" dat doet.
report schrijft het PDF-rapport van één partij, hetzelfde als de PDF-knop, zonder scherm; het
  draait het programma slikwijzer-report naast slikwijzer-cli (alleen in een bouw met de
  schermen), zodat slikwijzer-cli zelf zonder Qt blijft.
  --answers             JSON-object (vraag -> tekst of getal) of een array daarvan; - leest stdin.
                        De sleutel "id" is geen vraag: die noemt de set in de uitvoer.
                        Grenzen: hooguit 1 GiB invoer, 1 MiB per set, 1000 antwoorden per set,
                        4096 bytes per vraag of tekst, niet dieper genest dan array > object.
                        Ook een opgeslagen beoordeling (.slikwijzer, of een bestand met een
                        JSON-object met "format_version"): de gewichten, de sedimentschakelaar,
                        de sortering en de ketens daaruit gelden, tenzij een optie ze opgeeft;
                        --step verandert de ketens daaruit.
  --weights             gewichten kosten_baten, emissies, volumes, natuur_sys (standaard 0.25 elk).
  --sediment-emissions  on: benchmark met emissies uit het sediment (standaard); off: zonder.
  --sort                volgorde van "toep" (standaard "Beste resultaten").
  --step                vervangt stap POSITIE (vanaf 0) in de keten van TOEPASSING, zoals de
                        keteneditor, bijvoorbeeld --step 'Storten:1=Per as'; \n staat voor een regeleinde.
  --program-dir         programmamap (standaard de map van dit programma); er wordt niets in gewijzigd.
  --format              json (standaard): per set een JSON-object, voor een array een array die
                        set voor set wordt geschreven; "volgorde" noemt de toepassingen in de
                        volgorde van de lijsten; jsonl: per set een regel met een JSON-object;
                        csv: een tabel met een regel per set en toepassing (UTF-8 met BOM, ';'
                        tussen velden, decimale komma, zoals Excel in het Nederlands opent), set
                        voor set geschreven; xlsx: dezelfde tabel met de antwoorden en de
                        instellingen in een werkmap, geschreven naar --out als alle sets klaar zijn.
                        Kolommen: id;set;toepassing;haalbaar;rang;label;score;kosten_baten;
                        emissies;volumes;natuur_sys;kosten_abs;emissies_abs;fout.
  --out                 het bestand van --format xlsx (verplicht: een werkmap is geen tekst voor
                        de standaarduitvoer) en van report; andere formaten gaan naar stdout.
  --explain             voegt "uitleg" toe: per toepassing het percentiel onder de benchmark, de
                        scoregrenzen van het label, de afstand tot het volgende label per aspect
                        en het aandeel van elke stap in de kosten en emissies. In csv en xlsx
                        komen daarvoor kolommen achter "fout": percentiel; scoregrens_laag;
                        scoregrens_hoog; beste_label; doel_label; punten_tot_doel; marge_punten;
                        verandering_ASPECT ("niet haalbaar" als geen waarde het haalt);
                        stap_STAP, aandeel_kosten_baten_STAP, aandeel_emissies_STAP per stap van
                        baggeren tot toepassing; opmerking_uitleg.
  --uncertainty         voegt "stabiliteit" toe: N steekproeven (1 tot en met 1000000) van de
                        waarden uit de catalogus die de ketens gebruiken, elk driehoekig verdeeld
                        over laag, waarde en hoog (een door u gewijzigde waarde als middelpunt,
                        met dezelfde relatieve bandbreedte), elk gescoord zoals "Ververs score";
                        per toepassing de kans op elk label D tot A++, op het eigen label
                        ("zekerheid"), het 5-95 %-interval van de score en de kans dat de
                        toepassing haar plaats houdt. En "gewichtsgevoeligheid": per aspect het
                        interval van zijn gewicht (de andere naar verhouding geschaald, de som
                        gelijk, elk gewicht van 0 tot 1) waarbinnen de eerste toepassing
                        ("eerste") eerste blijft, en welke toepassing het net daarbuiten
                        overneemt ("overname_onder", "overname_boven"; null waar het interval
                        tot het bereik loopt). In csv en xlsx de kolommen eerste (ja of nee);
                        gewicht_van_ASPECT; gewicht_tot_ASPECT; overname_onder_ASPECT;
                        overname_boven_ASPECT; opmerking_gewichten (op de regel van de eerste
                        toepassing) en kans_D;...;kans_A++;zekerheid;score_p5;score_p95;
                        kans_zelfde_rang;steekproeven;volledig_berekend.
  --seed                startwaarde van de steekproeven (0 tot en met 2^64-1, standaard
                        20210618): dezelfde startwaarde geeft dezelfde uitkomst.
Een mislukte set in een array wordt {"error": STATUS, "message": TEKST} (csv en xlsx: een regel
met "fout"); kan de invoer verderop niet worden gelezen, dan sluit zo'n element de uitvoer af.
Meldingen gaan naar stderr.
Afsluitcode (bij een array die van de eerste mislukte set):
  0 gelukt
  2 verkeerd gebruik: een onbruikbare opdrachtregel of antwoordeninvoer (onleesbaar, geen JSON,
    een grens overschreden, een set die geen object is, een antwoord dat geen tekst of getal is,
    een onleesbare opgeslagen beoordeling)
  3 een ontbrekend of onbruikbaar antwoord
  4 een verkeerd ingevulde catalogus
  5 een ontbrekend of onleesbaar bestand (in de programmamap of de tijdelijke map), uitvoer
    die niet kan worden geschreven, of bij report een ontbrekend slikwijzer-report
Afgebroken met Ctrl+C of kill eindigt het programma door dat signaal, zonder tijdelijke map.
)";
}

AssessArguments parse_arguments(const std::vector<std::string>& args) {
    AssessArguments a;
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        a.help = true;
        return a;
    }
    if (args.empty() || (args[0] != "assess" && args[0] != "report"))
        throw UsageError("het eerste argument moet \"assess\" of \"report\" zijn");
    a.command = args[0] == "report" ? Command::report : Command::assess;
    bool have_answers = false;
    bool format_given = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            a.help = true;
            return a;
        }
        if (take_explain_flag(flag, a.explain)) continue;
        if (i + 1 >= args.size()) throw UsageError(flag + " verwacht een waarde");
        const std::string& value = args[++i];
        if (take_uncertainty_option(flag, value, a.uncertainty)) continue;
        if (flag == "--answers") {
            a.answers = value;
            have_answers = true;
        } else if (flag == "--weights") {
            std::vector<double> w;
            std::stringstream parts(value);
            for (std::string part; std::getline(parts, part, ',');)
                w.push_back(parse_weight(part, a.notes));
            if (w.size() != 4 || value.back() == ',')
                throw UsageError("--weights verwacht vier getallen, W1,W2,W3,W4");
            std::copy(w.begin(), w.end(), a.weights.begin());
            a.weights_given = true;
        } else if (flag == "--sediment-emissions") {
            if (value != "on" && value != "off")
                throw UsageError("--sediment-emissions verwacht on of off");
            a.sediment_emissions = value == "on";
            a.sediment_given = true;
        } else if (flag == "--sort") {
            const auto& s = assessment::sort_orderings;
            if (std::find(s.begin(), s.end(), value) == s.end())
                throw UsageError(
                    "--sort verwacht \"Beste resultaten\", \"Kosten aflopend\" of \"Emissies "
                    "aflopend\"");
            a.sort = value;
            a.sort_given = true;
        } else if (flag == "--step") {
            a.steps.push_back(parse_step(value));
        } else if (flag == "--program-dir") {
            a.program_dir = path_from_utf8(value);
        } else if (flag == "--format") {
            const auto it = std::find_if(output_formats.begin(), output_formats.end(),
                                         [&](const auto& f) { return f.first == value; });
            if (it == output_formats.end())
                throw UsageError("--format verwacht json, jsonl, csv of xlsx, niet \"" + value +
                                 "\"");
            a.format = it->second;
            format_given = true;
        } else if (flag == "--out") {
            if (value.empty()) throw UsageError("--out verwacht een bestandsnaam");
            a.out = path_from_utf8(value);
        } else {
            throw UsageError("onbekende optie " + flag);
        }
    }
    if (!have_answers) throw UsageError("--answers ontbreekt");
    check_uncertainty_request(a.uncertainty);
    if (a.command == Command::report) {
        if (format_given) throw UsageError("report schrijft een PDF; --format hoort bij assess");
        if (!a.out) throw UsageError("report verwacht --out BESTAND.pdf");
    } else if (a.format == OutputFormat::xlsx && !a.out) {
        throw UsageError(
            "--format xlsx verwacht --out BESTAND.xlsx: een werkmap is geen tekst voor de "
            "standaarduitvoer");
    } else if (a.format != OutputFormat::xlsx && a.out) {
        throw UsageError("--out hoort bij --format xlsx; json, jsonl en csv gaan naar stdout");
    }
    return a;
}

namespace {

// Why the answers file cannot be read, in words; empty when it can.
std::string answers_file_problem(const std::string& name) {
    std::error_code ec;
    const fs::file_status status = fs::status(path_from_utf8(name), ec);
    if (status.type() == fs::file_type::not_found)
        return "het antwoordenbestand bestaat niet: " + name;
    if (ec)
        return "kan het antwoordenbestand niet bekijken: " + name + ": " + reason_of(ec.value());
    if (status.type() == fs::file_type::directory)
        return "het antwoordenbestand is een map, geen bestand: " + name;
    return {};
}

bool looks_like_saved_assessment(const std::string& bytes) {
    const auto j = nlohmann::json::parse(bytes, nullptr, false);
    return j.is_object() && j.contains("format_version");
}

}  // namespace

std::optional<session::SavedAssessment> saved_assessment_of(const std::string& answers) {
    if (answers == "-") return std::nullopt;
    const bool by_name = ends_with_ignoring_case(answers, session::saved_assessment_extension);
    // A saved assessment is a few kilobytes; a larger file, a FIFO or a device is read as
    // answers only (streamed), unless its name says it is one.
    std::string why_not;
    const auto bytes =
        read_whole_file(path_from_utf8(answers), session::largest_saved_assessment, why_not);
    if (!bytes) {
        if (!by_name) return std::nullopt;
        throw UsageError("kan de opgeslagen beoordeling niet lezen: " + answers + ": " + why_not);
    }
    if (!by_name && !looks_like_saved_assessment(*bytes)) return std::nullopt;
    try {
        return session::read_saved_assessment(*bytes);
    } catch (const ValueError& e) {
        throw UsageError(answers + ": " + e.what());
    }
}

BatchSettings batch_settings(const AssessArguments& args,
                             const std::optional<session::SavedAssessment>& saved) {
    BatchSettings b;
    b.weights = args.weights;
    b.sediment_emissions = args.sediment_emissions;
    if (saved) {
        if (!args.weights_given) b.weights = saved->settings.asp_weights;
        if (!args.sediment_given) b.sediment_emissions = saved->settings.check_state[4] == 1;
        b.ketens = saved->ketens;
    }
    for (const StepChange& change : args.steps)
        assessment::replace_keten(b.ketens,
                                  assessment::template_of(b.ketens, change.application).back(),
                                  change.position, change.step);
    return b;
}

int run_assess(const AssessArguments& args_in, std::istream& in, std::ostream& out,
               std::ostream& err) {
    AssessArguments args = args_in;
    std::optional<session::SavedAssessment> saved;
    if (args.answers != "-") {
        if (const std::string problem = answers_file_problem(args.answers); !problem.empty()) {
            report(err, problem);
            return bad_usage;
        }
    }
    try {
        saved = saved_assessment_of(args.answers);
    } catch (const UsageError& e) {
        report(err, e.what());
        return bad_usage;
    }
    if (saved && !args.sort_given) args.sort = saved->settings.sort_status;
    const BatchSettings settings = batch_settings(args, saved);

    std::ifstream file;
    std::istringstream saved_input;
    std::streambuf* source = in.rdbuf();
    if (saved) {
        source = saved_input.rdbuf();
    } else if (args.answers != "-") {
        errno = 0;
        file.open(path_from_utf8(args.answers), std::ios::binary);
        if (!file) {
            report(err, "kan het antwoordenbestand niet openen: " + args.answers + ": " +
                            reason_of(errno));
            return bad_usage;
        }
        source = file.rdbuf();
    }

    const fs::path program_dir = args.program_dir.value_or(fs::current_path());
    session::ExportSettings export_settings;
    export_settings.weights = settings.weights;
    export_settings.sediment_emissions = settings.sediment_emissions;
    export_settings.sort_status = args.sort;
    export_settings.ketens = settings.ketens;
    export_settings.program_version = std::string(session::program_version());
    ResultWriter writer(out, args, export_settings);
    std::unique_ptr<BatchSession> session;
    // The benchmark populations of --explain, shared by batches of one normalisation.
    assessment::PopulationCache populations;
    int first_failure = ok;
    int stop_status = ok;
    std::size_t sets_seen = 0;

    // What scoring one set gives; its messages are told when it is written, in input order.
    struct Scored {
        SetOutput output;
        int status = ok;
        std::string message;
        bool in_array = false;
        std::size_t index = 0;
        bool fatal = false;
    };
    const auto score_set = [&](const AnswersSet& set) {
        Scored scored;
        scored.in_array = set.in_array;
        scored.index = set.index;
        SetOutput& output = scored.output;
        output.inputs = {set.id, set.index, {}};
        int& status = scored.status;
        std::string& message = scored.message;
        if (set.answers) {
            output.inputs.answers = set.answers->entries();
            // Only what the questionnaire could hold is scored.
            const auto violations = assessment::check_cli_answers(*set.answers);
            for (const std::string& v : violations)
                message += (message.empty() ? "" : "; ") + valid_utf8(v);
            if (!violations.empty()) {
                status = value_error;
            } else {
                try {
                    session->score(*set.answers, [&](session::RefreshController& refresh,
                                                     const catalogue::CatalogueState&,
                                                     const std::vector<std::string>& notes) {
                        output.result = result_json(refresh, args.sort, set.id);
                        if (!notes.empty()) output.result["meldingen"] = notes;
                        output.rows =
                            session::result_rows(*refresh.result(), refresh.alternatieven(),
                                                 args.sort, set.id, set.index);
                        if (args.explain) {
                            const auto& explanation = refresh.explanation(&populations);
                            add_explanation(output.result, explanation);
                            add_explanation_cells(output.rows, explanation);
                        }
                        if (args.uncertainty.samples) {
                            const auto sensitivity = refresh.weight_sensitivity();
                            add_weight_intervals(output.result, sensitivity);
                            add_weight_interval_cells(output.rows, sensitivity);
                            const auto stability =
                                refresh.stability(stability_options(args.uncertainty));
                            if (!stability)
                                throw ValueError("de stabiliteit van de labels is afgebroken");
                            add_stability(output.result, *stability);
                            add_stability_cells(output.rows, *stability);
                        }
                    });
                } catch (...) {
                    std::tie(status, message) = classify(std::current_exception());
                }
            }
        } else {
            status = bad_usage;
            message = valid_utf8(set.error);
        }
        if (status != ok && set.in_array) {
            output.result = error_result(status, message);
            output.rows = {session::failed_row(set.id, set.index, message)};
        }
        return scored;
    };
    const auto deliver = [&](Scored&& scored) {
        if (scored.fatal) {
            report(err, scored.message);
            stop_status = scored.status;
            return false;
        }
        if (scored.status != ok) {
            if (first_failure == ok) first_failure = scored.status;
            report(err, scored.in_array
                            ? "set " + std::to_string(scored.index) + ": " + scored.message
                            : scored.message);
            if (!scored.in_array) return true;
        }
        if (!writer.write(scored.output, scored.in_array)) {
            stop_status = unreadable;
            return false;
        }
        return true;
    };
    // Distinct sets are scored on all threads at once; a pass over the benchmark, which
    // needs all of them, runs for one set at a time.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    OrderedBatches<Scored> batches(threads, 2 * std::size_t{threads});
    const auto deliver_all = [&] {
        while (!batches.empty())
            if (!deliver(batches.take_oldest())) return false;
        return true;
    };
    const auto on_set = [&](AnswersSet&& set) {
        // The data loads before the first result: a run that cannot score writes nothing.
        if (!session && (set.answers || set.in_array)) {
            try {
                session = std::make_unique<BatchSession>(program_dir, settings);
            } catch (...) {
                const auto [status, message] = classify(std::current_exception());
                report(err, message);
                stop_status = status;
                return false;
            }
        }
        sets_seen = set.index + 1;
        if (batches.full() && !deliver(batches.take_oldest())) return false;
        batches.add([&score_set, set = std::move(set)] {
            try {
                return score_set(set);
            } catch (...) {
                // Only memory running out gets here; the run stops at this set.
                Scored failed;
                std::tie(failed.status, failed.message) = classify(std::current_exception());
                failed.fatal = true;
                return failed;
            }
        });
        return true;
    };

    InputEnd end;
    if (saved) {
        AnswersSet set;
        set.answers.emplace(saved->answers);
        end.stopped = !on_set(std::move(set)) || !deliver_all();
        if (session) {
            const std::string note = session::catalogue_note(
                *saved, session::workbook_fingerprints(program_dir), session->data().version_date);
            if (!note.empty()) report(err, note);
        }
    } else {
        end = read_answers(*source, args.limits, on_set);
        if (!end.stopped && !deliver_all()) end.stopped = true;
    }

    if (stop_status != ok) {
        if (!writer.failure().empty()) report(err, writer.failure());
        return stop_status;
    }
    if (!end.error.empty()) {
        report(err, end.error);
        if (first_failure == ok) first_failure = bad_usage;
        // Output once begun ends as valid JSON, the reason in its last element.
        if (!writer.written()) return first_failure;
        SetOutput last{error_result(bad_usage, valid_utf8(end.error)),
                       {session::failed_row({}, sets_seen, valid_utf8(end.error))},
                       {}};
        if (!writer.write(last, true)) {
            report(err, writer.failure());
            return unreadable;
        }
    }
    if (!writer.finish(end.in_array)) {
        report(err, writer.failure());
        return unreadable;
    }
    return first_failure;
}

namespace {

// report runs slikwijzer-report beside this program: the PDF writer needs Qt Gui, which
// slikwijzer-cli does without.
int run_report(const std::vector<std::string>& args, const std::optional<fs::path>& out,
               const fs::path& self, std::ostream& err) {
    const fs::path program = self.parent_path() / platform::program_file("slikwijzer-report");
    if (!platform::may_execute(program)) {
        report(err, "report heeft slikwijzer-report nodig naast slikwijzer-cli (" +
                        utf8_of(program) + " " + reason_of(errno) +
                        "); het wordt alleen gebouwd met de schermen (SLIK_GUI)");
        return unreadable;
    }
    err.flush();
    // An interruption ends the child before the run ends; what its write of the report left
    // behind goes with the run.
    std::optional<OutputInProgress> output;
    if (out) output.emplace(*out);
    std::string why_not;
    const std::optional<int> status = platform::run_child(program, args, why_not);
    if (out) remove_stale_temporaries_of(*out);
    if (!status) {
        report(err, "kan slikwijzer-report niet starten: " + why_not);
        return unreadable;
    }
    return *status;
}

}  // namespace

int main_with(const std::vector<std::string>& args, const fs::path& self, std::istream& in,
              std::ostream& out, std::ostream& err) {
    if (args.size() == 1 && args.front() == "--version") {
        out << "slikwijzer-cli " << program_version << "\n";
        return ok;
    }
    AssessArguments parsed;
    try {
        parsed = parse_arguments(args);
    } catch (const UsageError& e) {
        err << "slikwijzer-cli: " << valid_utf8(e.what()) << "\n\n" << usage_text();
        return bad_usage;
    }
    if (parsed.help) {
        out << usage_text() << std::flush;
        if (!out) {
            report(err, "kan de uitvoer niet schrijven");
            return unreadable;
        }
        return ok;
    }
    // slikwijzer-report parses the same arguments and tells their notes itself.
    if (parsed.command == Command::report) return run_report(args, parsed.out, self, err);
    for (const std::string& note : parsed.notes) err << "slikwijzer-cli: " << note << "\n";
    if (!parsed.program_dir) parsed.program_dir = self.parent_path();
    return run_assess(parsed, in, out, err);
}

}  // namespace slik::cli
