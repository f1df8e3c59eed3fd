#include "cli/assess_command.hpp"

#include "assessment/application_chains.hpp"
#include "assessment/result_ordering.hpp"
#include "assessment/weights.hpp"
#include "catalogue/catalogue_state.hpp"
#include "catalogue/spreadsheet_session.hpp"
#include "catalogue/variables_reader.hpp"
#include "cli/explain_fields.hpp"
#include "cli/private_folder.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/settings.hpp"
#include "common/utf8.hpp"
#include "session/refresh_controller.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace slik::cli {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// File names in the program directory are matched without regard to case.
fs::path find_file(const fs::path& dir, const std::string& name) {
    return find_file_ignoring_case(dir, name).value_or(dir / name);
}

fs::path copy_into(const fs::path& source, const fs::path& folder, const std::string& name) {
    if (!fs::is_regular_file(source))
        throw MissingEntryError("bestand ontbreekt: " + source.string());
    const fs::path target = folder / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
}

// The values of the variables workbook's first sheet as a read finds them: the catalogue
// copy opened first without link updates, the variables workbook with them, neither saved.
catalogue::SheetValues read_sheet_values(const fs::path& catalogue_copy,
                                         const fs::path& variables_copy) {
    catalogue::SessionOpening opening;
    opening.variables_read_only = true;
    opening.password = catalogue::workbook_password_from_environment();
    catalogue::SpreadsheetSession session(catalogue::create_application, catalogue_copy,
                                          variables_copy, opening);
    auto values = catalogue::read_sheet_values(session.variables());
    session.close_variables();
    session.close_catalogue();
    session.quit();
    return values;
}

std::string value_key(const Value& v) {
    if (is_text(v)) return "t" + text_of(v);
    if (is_number(v)) return "n" + std::to_string(std::bit_cast<std::uint64_t>(number_of(v)));
    return "e";
}

// What start-up loads, loaded once for all answers objects; each answers object is then
// refreshed as the results screen refreshes, from the state after start-up.
class Session {
public:
    Session(const fs::path& program_dir, const AssessArguments& args)
        : args_(args),
          data_(session::load_startup_data(program_dir, default_settings(),
                                           {.emission_sed = args.sediment_emissions})) {
        PrivateFolder folder;
        const fs::path catalogue_copy =
            copy_into(find_file(program_dir, catalogue::kCatalogueWorkbook), folder.path(),
                      catalogue::kCatalogueEditCopy);
        const fs::path variables_copy =
            copy_into(find_file(program_dir, catalogue::kVariablesWorkbook), folder.path(),
                      catalogue::kVariablesWorkbook);
        sheet_ = read_sheet_values(catalogue_copy, variables_copy);
        laagdiktes_ = catalogue::read_laagdiktes(sheet_);

        ketens_ = assessment::initial_ketens();
        for (const StepChange& change : args.steps)
            assessment::replace_keten(ketens_,
                                      assessment::template_of(ketens_, change.application).back(),
                                      change.position, change.step);
    }

    json assess(const assessment::ProjectAnswers& answers_in) {
        auto answers = std::make_shared<assessment::ProjectAnswers>(answers_in);
        // As after start-up: BB_trigger 0, the matrix of the start-up read (no volume yet).
        answers->set_bb_trigger(0.0);
        catalogue::CatalogueState state;
        state.publish_laagdiktes(laagdiktes_);
        state.publish_idx_cat(matrix_for({}));

        session::RefreshServices services;
        services.read_parameter_matrix = [this, &state, &answers] {
            const Value volume = answers->get(assessment::keys::volume);
            state.publish_idx_cat(matrix_for(volume));
            answers->set_bb_trigger(volume);
        };
        session::RefreshController refresh(data_, state, answers, std::move(services), ketens_,
                                           &pool_);
        const session::RefreshOutcome outcome =
            refresh.refresh({args_.weights, args_.sediment_emissions});
        if (outcome.failure == session::RefreshFailure::missing_answer)
            throw ValueError(outcome.message);
        if (outcome.failure == session::RefreshFailure::wrong_catalogue)
            throw TypeError(outcome.message);

        const assessment::AssessmentResult& result = refresh.result()->scores;
        const assessment::DisplayOrder order = assessment::order_results(result, args_.sort);
        json out;
        out["alternatieven"] = refresh.alternatieven();
        out["toep"] = order.toep;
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
            l["CE label"] = row.ce_label ? json(*row.ce_label) : json(nullptr);
            labels[row.toepassing] = std::move(l);
        }
        out["labels"] = std::move(labels);
        if (args_.explain) add_explanation(out, refresh.explanation(&populations_));
        return out;
    }

private:
    // The matrix depends on the answers only through the volume's capacity share. The last
    // few are kept, not all: memory must not grow with the number of sets.
    std::shared_ptr<const scoring::ParameterMatrix> matrix_for(const std::optional<Value>& volume) {
        const std::string key = volume ? value_key(*volume) : "none";
        const auto it = std::find_if(matrices_.begin(), matrices_.end(),
                                     [&](const auto& m) { return m.first == key; });
        if (it != matrices_.end()) {
            std::rotate(matrices_.begin(), it, it + 1);
            return matrices_.front().second;
        }
        if (matrices_.size() == kept_matrices) matrices_.pop_back();
        matrices_.emplace(matrices_.begin(), key,
                          catalogue::build_idx_cat(sheet_, *data_.catalogus_matrix, volume).matrix);
        return matrices_.front().second;
    }

    static constexpr std::size_t kept_matrices = 8;

    const AssessArguments& args_;
    session::StartupData data_;
    catalogue::SheetValues sheet_;
    assessment::Laagdiktes laagdiktes_;
    assessment::Ketens ketens_;
    // One set of threads for the benchmark pass of every batch.
    WorkerPool pool_;
    // The sorted benchmark scores of --explain, shared by batches of one normalisation.
    assessment::PopulationCache populations_;
    // Most recently used first.
    std::vector<std::pair<std::string, std::shared_ptr<const scoring::ParameterMatrix>>> matrices_;
};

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

constexpr std::array<std::pair<std::string_view, OutputFormat>, 2> output_formats = {{
    {"json", OutputFormat::json},
    {"jsonl", OutputFormat::jsonl},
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

// The results on standard output, each written and flushed as soon as its set is scored.
class ResultWriter final {
public:
    ResultWriter(std::ostream& out, OutputFormat format) : out_(out), format_(format) {}

    bool write(const json& result, bool in_array) {
        if (format_ == OutputFormat::jsonl) {
            out_ << dumped(result, -1) << '\n';
        } else if (!in_array) {
            out_ << dumped(result, 2) << '\n';
        } else {
            std::string text = dumped(result, 2);
            for (std::size_t at = text.find('\n'); at != std::string::npos;
                 at = text.find('\n', at + 3))
                text.replace(at, 1, "\n  ");
            out_ << (count_ == 0 ? "[\n  " : ",\n  ") << text;
        }
        ++count_;
        return flushed();
    }

    // Closes an array.
    bool finish(bool in_array) {
        if (format_ == OutputFormat::json && in_array) out_ << (count_ == 0 ? "[]\n" : "\n]\n");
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
    std::size_t count_ = 0;
    std::string failure_;
};

json error_result(int status, const std::string& message) {
    return json{{"error", status}, {"message", message}};
}

}  // namespace

std::string usage_text() {
    return R"(Gebruik: slikwijzer-cli assess --answers FILE|- [--weights W1,W2,W3,W4]
                      [--sediment-emissions on|off]
                      [--sort "Beste resultaten"|"Kosten aflopend"|"Emissies aflopend"]
                      [--step TOEPASSING:POSITIE=STAP]... [--program-dir DIR]
                      [--format json|jsonl] [--explain]

Scoort een partij baggerspecie zoals het scherm "Result" dat doet.
  --answers             JSON-object (vraag -> tekst of getal) of een array daarvan; - leest stdin.
                        Grenzen: hooguit 1 GiB invoer, 1 MiB per set, 1000 antwoorden per set,
                        4096 bytes per vraag of tekst, niet dieper genest dan array > object.
  --weights             gewichten kosten_baten, emissies, volumes, natuur_sys (standaard 0.25 elk).
  --sediment-emissions  on: benchmark met emissies uit het sediment (standaard); off: zonder.
  --sort                volgorde van "toep" (standaard "Beste resultaten").
  --step                vervangt stap POSITIE (vanaf 0) in de keten van TOEPASSING, zoals de
                        keteneditor, bijvoorbeeld --step 'Storten:1=Per as'; \n staat voor een regeleinde.
  --program-dir         programmamap (standaard de map van dit programma); er wordt niets in gewijzigd.
  --format              json (standaard): per set een JSON-object, voor een array een array die
                        set voor set wordt geschreven; jsonl: per set een regel met een JSON-object.
  --explain             voegt "uitleg" toe: per toepassing het percentiel onder de benchmark, de
                        scoregrenzen van het label, de afstand tot het volgende label per aspect
                        en het aandeel van elke stap in de kosten en emissies.
Een mislukte set in een array wordt {"error": STATUS, "message": TEKST}; kan de invoer verderop
niet worden gelezen, dan sluit zo'n element de uitvoer af. Meldingen gaan naar stderr.
Afsluitcode (bij een array die van de eerste mislukte set):
  0 gelukt
  2 verkeerd gebruik: een onbruikbare opdrachtregel of antwoordeninvoer (onleesbaar, geen JSON,
    een grens overschreden, een set die geen object is, een antwoord dat geen tekst of getal is)
  3 een ontbrekend of onbruikbaar antwoord
  4 een verkeerd ingevulde catalogus
  5 een ontbrekend of onleesbaar bestand (in de programmamap of de tijdelijke map), of uitvoer
    die niet kan worden geschreven
Afgebroken met Ctrl+C of kill eindigt het programma door dat signaal, zonder tijdelijke map.
)";
}

AssessArguments parse_arguments(const std::vector<std::string>& args) {
    AssessArguments a;
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
        a.help = true;
        return a;
    }
    if (args.empty() || args[0] != "assess")
        throw UsageError("het eerste argument moet \"assess\" zijn");
    bool have_answers = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            a.help = true;
            return a;
        }
        if (take_explain_flag(flag, a.explain)) continue;
        if (i + 1 >= args.size()) throw UsageError(flag + " verwacht een waarde");
        const std::string& value = args[++i];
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
        } else if (flag == "--sediment-emissions") {
            if (value != "on" && value != "off")
                throw UsageError("--sediment-emissions verwacht on of off");
            a.sediment_emissions = value == "on";
        } else if (flag == "--sort") {
            const auto& s = assessment::sort_orderings;
            if (std::find(s.begin(), s.end(), value) == s.end())
                throw UsageError(
                    "--sort verwacht \"Beste resultaten\", \"Kosten aflopend\" of \"Emissies "
                    "aflopend\"");
            a.sort = value;
        } else if (flag == "--step") {
            a.steps.push_back(parse_step(value));
        } else if (flag == "--program-dir") {
            a.program_dir = fs::path(value);
        } else if (flag == "--format") {
            const auto it = std::find_if(output_formats.begin(), output_formats.end(),
                                         [&](const auto& f) { return f.first == value; });
            if (it == output_formats.end())
                throw UsageError("--format verwacht json of jsonl, niet \"" + value + "\"");
            a.format = it->second;
        } else {
            throw UsageError("onbekende optie " + flag);
        }
    }
    if (!have_answers) throw UsageError("--answers ontbreekt");
    return a;
}

namespace {

// Why the answers file cannot be read, in words; empty when it can.
std::string answers_file_problem(const std::string& name) {
    std::error_code ec;
    const fs::file_status status = fs::status(name, ec);
    if (status.type() == fs::file_type::not_found)
        return "het antwoordenbestand bestaat niet: " + name;
    if (ec)
        return "kan het antwoordenbestand niet bekijken: " + name + ": " + reason_of(ec.value());
    if (status.type() == fs::file_type::directory)
        return "het antwoordenbestand is een map, geen bestand: " + name;
    return {};
}

}  // namespace

int run_assess(const AssessArguments& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
    std::ifstream file;
    std::streambuf* source = in.rdbuf();
    if (args.answers != "-") {
        if (const std::string problem = answers_file_problem(args.answers); !problem.empty()) {
            report(err, problem);
            return bad_usage;
        }
        errno = 0;
        file.open(args.answers, std::ios::binary);
        if (!file) {
            report(err, "kan het antwoordenbestand niet openen: " + args.answers + ": " +
                            reason_of(errno));
            return bad_usage;
        }
        source = file.rdbuf();
    }

    ResultWriter writer(out, args.format);
    std::unique_ptr<Session> session;
    int first_failure = ok;
    int stop_status = ok;
    const InputEnd end = read_answers(*source, args.limits, [&](AnswersSet&& set) {
        // The data loads before the first result: a run that cannot score writes nothing.
        if (!session && (set.answers || set.in_array)) {
            try {
                session =
                    std::make_unique<Session>(args.program_dir.value_or(fs::current_path()), args);
            } catch (...) {
                const auto [status, message] = classify(std::current_exception());
                report(err, message);
                stop_status = status;
                return false;
            }
        }
        json result;
        int status = ok;
        std::string message;
        if (set.answers) {
            try {
                result = session->assess(*set.answers);
            } catch (...) {
                std::tie(status, message) = classify(std::current_exception());
            }
        } else {
            status = bad_usage;
            message = valid_utf8(set.error);
        }
        if (status != ok) {
            if (first_failure == ok) first_failure = status;
            report(err,
                   set.in_array ? "set " + std::to_string(set.index) + ": " + message : message);
            if (!set.in_array) return true;
            result = error_result(status, message);
        }
        if (!writer.write(result, set.in_array)) {
            stop_status = unreadable;
            return false;
        }
        return true;
    });

    if (stop_status != ok) {
        if (!writer.failure().empty()) report(err, writer.failure());
        return stop_status;
    }
    if (!end.error.empty()) {
        report(err, end.error);
        if (first_failure == ok) first_failure = bad_usage;
        // Output once begun ends as valid JSON, the reason in its last element.
        if (!writer.written()) return first_failure;
        if (!writer.write(error_result(bad_usage, valid_utf8(end.error)), true)) {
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

int main_with(const std::vector<std::string>& args, const fs::path& self, std::istream& in,
              std::ostream& out, std::ostream& err) {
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
    for (const std::string& note : parsed.notes) err << "slikwijzer-cli: " << note << "\n";
    if (!parsed.program_dir) parsed.program_dir = self.parent_path();
    return run_assess(parsed, in, out, err);
}

}  // namespace slik::cli
