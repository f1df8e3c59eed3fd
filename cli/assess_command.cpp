#include "cli/assess_command.hpp"

#include "assessment/application_chains.hpp"
#include "assessment/result_ordering.hpp"
#include "assessment/weights.hpp"
#include "catalogue/catalogue_state.hpp"
#include "catalogue/spreadsheet_session.hpp"
#include "catalogue/variables_reader.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/settings.hpp"
#include "common/whole_file.hpp"
#include "session/refresh_controller.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace slik::cli {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// File names in the program directory are matched without regard to case.
fs::path find_file(const fs::path& dir, const std::string& name) {
    return find_file_ignoring_case(dir, name).value_or(dir / name);
}

// A folder of its own for the copies of the workbooks, removed with everything in it.
class PrivateFolder final {
public:
    PrivateFolder() {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path p =
                fs::temp_directory_path() / ("slikwijzer-cli-" + std::to_string(rd()));
            if (fs::create_directory(p)) {
                fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
                path_ = p;
                return;
            }
        }
        throw MissingEntryError("kan geen tijdelijke map maken");
    }
    ~PrivateFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

fs::path copy_into(const fs::path& source, const fs::path& folder, const std::string& name) {
    if (!fs::is_regular_file(source))
        throw MissingEntryError("bestand ontbreekt: " + source.string());
    const fs::path target = folder / name;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return target;
}

// The values of the variables workbook's first sheet as a read finds them: the catalogue
// copy opened first without link updates, the variables workbook with them, neither saved.
struct SheetRead {
    catalogue::SheetValues values;
    catalogue::SheetSources sources;
};

SheetRead read_sheet_values(const fs::path& catalogue_copy, const fs::path& variables_copy) {
    catalogue::SessionOpening opening;
    opening.variables_read_only = true;
    opening.password = catalogue::workbook_password_from_environment();
    catalogue::SpreadsheetSession session(catalogue::create_application, catalogue_copy,
                                          variables_copy, opening);
    SheetRead read{catalogue::read_sheet_values(session.variables()),
                   catalogue::read_sheet_sources(session.variables())};
    session.close_variables();
    session.close_catalogue();
    session.quit();
    return read;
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
        SheetRead read = read_sheet_values(catalogue_copy, variables_copy);
        sheet_ = std::move(read.values);
        sources_ = std::move(read.sources);
        laagdiktes_ = catalogue::read_laagdiktes(sheet_);

        ketens_ = assessment::initial_ketens();
        for (const StepChange& change : args.steps)
            assessment::replace_keten(ketens_,
                                      assessment::template_of(ketens_, change.application).back(),
                                      change.position, change.step);
    }

    json assess(assessment::ProjectAnswers answers_in) {
        auto answers = std::make_shared<assessment::ProjectAnswers>(std::move(answers_in));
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
        return out;
    }

private:
    // The matrix depends on the answers only through the volume's capacity share.
    std::shared_ptr<const scoring::ParameterMatrix> matrix_for(const std::optional<Value>& volume) {
        const std::string key = volume ? value_key(*volume) : "none";
        auto it = matrices_.find(key);
        if (it == matrices_.end())
            it = matrices_
                     .emplace(key, catalogue::build_idx_cat(sheet_, *data_.catalogus_matrix, volume,
                                                            &sources_)
                                       .matrix)
                     .first;
        return it->second;
    }

    const AssessArguments& args_;
    session::StartupData data_;
    catalogue::SheetValues sheet_;
    catalogue::SheetSources sources_;
    assessment::Laagdiktes laagdiktes_;
    assessment::Ketens ketens_;
    // One set of threads for the benchmark pass of every batch.
    WorkerPool pool_;
    std::map<std::string, std::shared_ptr<const scoring::ParameterMatrix>> matrices_;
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

assessment::ProjectAnswers answers_from(const json& object) {
    if (!object.is_object()) throw UsageError("elke set antwoorden moet een JSON-object zijn");
    std::vector<assessment::ProjectAnswers::Entry> entries;
    for (const auto& [key, value] : object.items()) {
        if (value.is_string())
            entries.emplace_back(key, value.get<std::string>());
        else if (value.is_number())
            entries.emplace_back(key, value.get<double>());
        else
            throw UsageError("antwoord \"" + key + "\" moet tekst of een getal zijn");
    }
    return assessment::ProjectAnswers(std::move(entries));
}

// The status and message of a failure.
std::pair<int, std::string> classify(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UsageError& e) {
        return {bad_usage, e.what()};
    } catch (const ValueError& e) {
        return {value_error, e.what()};
    } catch (const TypeError& e) {
        return {type_error, e.what()};
    } catch (const MissingEntryError& e) {
        return {unreadable, e.what()};
    } catch (const std::exception& e) {
        return {unreadable, e.what()};
    }
}

}  // namespace

std::string usage_text() {
    return R"(Gebruik: slikwijzer-cli assess --answers FILE|- [--weights W1,W2,W3,W4]
                      [--sediment-emissions on|off]
                      [--sort "Beste resultaten"|"Kosten aflopend"|"Emissies aflopend"]
                      [--step TOEPASSING:POSITIE=STAP]... [--program-dir DIR]

Scoort een partij baggerspecie zoals het scherm "Result" dat doet.
  --answers             JSON-object (vraag -> tekst of getal) of een array daarvan; - leest stdin.
  --weights             gewichten kosten_baten, emissies, volumes, natuur_sys (standaard 0.25 elk).
  --sediment-emissions  on: benchmark met emissies uit het sediment (standaard); off: zonder.
  --sort                volgorde van "toep" (standaard "Beste resultaten").
  --step                vervangt stap POSITIE (vanaf 0) in de keten van TOEPASSING, zoals de
                        keteneditor, bijvoorbeeld --step 'Storten:1=Per as'; \n staat voor een regeleinde.
  --program-dir         programmamap (standaard de map van dit programma); er wordt niets in gewijzigd.
Uitvoer: per set antwoorden een JSON-object op stdout; een mislukte set in een array wordt
{"error": STATUS, "message": TEKST}.
Afsluitcode: 0 gelukt, 2 verkeerd gebruik, 3 ontbrekend of onleesbaar antwoord,
4 verkeerd soort waarde in de catalogus, 5 ontbrekende of onleesbare gegevens.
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
        } else {
            throw UsageError("onbekende optie " + flag);
        }
    }
    if (!have_answers) throw UsageError("--answers ontbreekt");
    return a;
}

int run_assess(const AssessArguments& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
    json input;
    try {
        std::string text;
        if (args.answers == "-") {
            std::ostringstream s;
            s << in.rdbuf();
            text = s.str();
        } else {
            auto bytes = read_whole_file(args.answers);
            if (!bytes) throw UsageError("kan het antwoordenbestand niet lezen: " + args.answers);
            text = std::move(*bytes);
        }
        try {
            input = json::parse(text);
        } catch (const json::exception& e) {
            throw UsageError(std::string("het antwoordenbestand is geen geldige JSON: ") +
                             e.what());
        }
        if (!input.is_object() && !input.is_array())
            throw UsageError(
                "het antwoordenbestand moet een JSON-object of een array van objecten zijn");
    } catch (...) {
        const auto [status, message] = classify(std::current_exception());
        err << "slikwijzer-cli: " << message << "\n";
        return status;
    }

    std::unique_ptr<Session> session;
    try {
        session = std::make_unique<Session>(args.program_dir.value_or(fs::current_path()), args);
    } catch (...) {
        const auto [status, message] = classify(std::current_exception());
        err << "slikwijzer-cli: " << message << "\n";
        return status;
    }

    const bool many = input.is_array();
    const json batches = many ? input : json::array({input});
    json results = json::array();
    int first_failure = ok;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        try {
            assessment::ProjectAnswers answers = answers_from(batches[i]);
            results.push_back(session->assess(std::move(answers)));
        } catch (...) {
            const auto [status, message] = classify(std::current_exception());
            if (first_failure == ok) first_failure = status;
            err << "slikwijzer-cli: " << (many ? "set " + std::to_string(i) + ": " : std::string())
                << message << "\n";
            if (!many) return status;
            results.push_back(json{{"error", status}, {"message", message}});
        }
    }
    out << (many ? results : results[0]).dump(2) << "\n";
    return first_failure;
}

int main_with(const std::vector<std::string>& args, const fs::path& self, std::istream& in,
              std::ostream& out, std::ostream& err) {
    AssessArguments parsed;
    try {
        parsed = parse_arguments(args);
    } catch (const UsageError& e) {
        err << "slikwijzer-cli: " << e.what() << "\n\n" << usage_text();
        return bad_usage;
    }
    if (parsed.help) {
        out << usage_text();
        return ok;
    }
    for (const std::string& note : parsed.notes) err << "slikwijzer-cli: " << note << "\n";
    if (!parsed.program_dir) parsed.program_dir = self.parent_path();
    return run_assess(parsed, in, out, err);
}

}  // namespace slik::cli
