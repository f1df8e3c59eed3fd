/*
 * Compares two to four assessments: it parses the arguments, loads each file as a variant, scores
 * the variants and writes the outcome as JSON, CSV or XLSX. Control runs from run_compare through
 * parse_compare_arguments to compare_files, which has read_variant load each file and hands the
 * list to compare_variants. The variants keep the order of the arguments, and names, scores and
 * changes are matched by that index. Failures travel as UsageError, ValueError or TypeError, and
 * run_compare picks the exit status by type, so the type thrown matters as much as the message.
 */
#include "cli/compare_command.hpp"

#include "assessment/answer_rules.hpp"
#include "cli/answers_input.hpp"
#include "cli/batch_session.hpp"
#include "common/errors.hpp"
#include "common/utf8.hpp"
#include "common/whole_file.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

namespace slik::cli {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The limits and formats are literal text here, so a change to session::fewest_compared,
// session::most_compared or the parser's format list has to be made in this text too.
std::string compare_usage_text() {
    return "slikwijzer-cli compare A.slikwijzer B.slikwijzer [C D] [--format json|csv|xlsx]\n"
           "               [--out FILE] [--program-dir DIR]\n"
           "  Vergelijkt twee tot vier opgeslagen beoordelingen (of antwoordenbestanden),\n"
           "  elk opnieuw berekend; xlsx vraagt --out.\n";
}

// All of compare's own parsing, so that it can move onto a shared option parser in one piece.
CompareArguments parse_compare_arguments(const std::vector<std::string>& args) {
    CompareArguments a;
    // Moves `i` onto the value, so that the loop's own `++i` then passes over it: with `--out
    // r.json A` the value is `r.json` and the next argument looked at is `A`.
    const auto value_of = [&](std::size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) throw UsageError(args[i] + " mist een waarde");
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inline_value;
        if (arg.starts_with("--")) {
            // Splits at the first `=` only: `--out=a=b.json` gives the option `--out` and the
            // value `a=b.json`. A file name with `=` in it stays whole unless it starts with `--`.
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        // Called only in the branches of options that take a value, because without an inline
        // value it consumes the next argument.
        const auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            return value_of(i);
        };
        if (arg == "-h" || arg == "--help") {
            a.help = true;
        } else if (arg == "--format") {
            const std::string f = value();
            if (f == "json")
                a.format = OutputFormat::json;
            else if (f == "csv")
                a.format = OutputFormat::csv;
            else if (f == "xlsx")
                a.format = OutputFormat::xlsx;
            else
                throw UsageError("--format van compare is json, csv of xlsx, niet \"" + f + "\"");
        } else if (arg == "--out") {
            a.out = fs::path(value());
        } else if (arg == "--program-dir") {
            a.program_dir = fs::path(value());
        } else if (arg.starts_with("-") && arg != "-") {
            // A lone `-` does not end here but is kept as a file, and read_variant refuses it with
            // a message about standard input.
            throw UsageError("onbekende optie voor compare: " + arg);
        } else {
            a.files.push_back(arg);
        }
    }
    // Comes before the count check, so that `compare --help` works without files. An unknown
    // option has already thrown in the loop, with or without --help.
    if (a.help) return a;
    if (a.files.size() < session::fewest_compared || a.files.size() > session::most_compared)
        throw UsageError("compare vergelijkt twee tot vier bestanden, niet " +
                         std::to_string(a.files.size()));
    if (a.format == OutputFormat::xlsx && !a.out)
        throw UsageError("--format xlsx vraagt --out BESTAND");
    return a;
}

namespace {

// An answers file is held to what the questionnaire's inputs can hold, as `assess` holds it.
void check_answers(const session::ComparedVariant& v) {
    // The violations are joined into one message, such as `a.json: x; y`. It is a ValueError, not
    // a UsageError, so run_compare returns value_error for it.
    const auto violations =
        assessment::check_cli_answers(assessment::ProjectAnswers(v.saved.answers));
    if (violations.empty()) return;
    std::string message = v.name + ": ";
    for (std::size_t i = 0; i < violations.size(); ++i) message += (i ? "; " : "") + violations[i];
    throw ValueError(message);
}

}  // namespace

session::ComparedVariant read_variant(const std::string& file) {
    session::ComparedVariant v;
    v.name = fs::path(file).filename().string();
    if (file == "-") throw UsageError("compare leest geen standaardinvoer; geef bestanden");
    // An empty result sends the file on to be read as plain answers below.
    if (auto saved = saved_assessment_of(file)) {
        // Reading it held it to the questionnaire's own rules, as "Openen" does.
        v.saved = std::move(*saved);
        return v;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError("kan het bestand niet openen: " + file);
    std::optional<AnswersSet> only;
    bool several = false;
    // The callback returns false as soon as a set is marked as coming from an array, so an array
    // is refused even when its first set is the only one.
    const InputEnd end = read_answers(*in.rdbuf(), InputLimits{}, [&](AnswersSet&& set) {
        several = several || set.in_array;
        only = std::move(set);
        return !several;
    });
    // Tested before the read error, so that an array gets this message even if reading also ended
    // with an error.
    if (several) throw UsageError(file + ": compare vergelijkt één set antwoorden per bestand");
    if (!end.error.empty()) throw UsageError(file + ": " + end.error);
    // Covers two cases: no set arrived at all, or a set arrived without answers and brings its own
    // error text.
    if (!only || !only->answers)
        throw UsageError(file + ": " + (only ? only->error : std::string("geen antwoorden")));
    // Only the answers are filled in. The other fields of `saved` keep their defaults, and
    // compare_variants derives the settings from those.
    v.saved.answers = only->answers->entries();
    check_answers(v);
    return v;
}

namespace {

// Decides whether two variants may share a session. A setting added to BatchSettings that affects
// scoring has to be compared here as well, or a variant could be scored with another variant's
// value.
bool same_settings(const BatchSettings& a, const BatchSettings& b) {
    return a.weights == b.weights && a.sediment_emissions == b.sediment_emissions &&
           a.ketens == b.ketens;
}

}  // namespace

session::Comparison compare_files(const std::vector<std::string>& files,
                                  const fs::path& program_dir) {
    std::vector<session::ComparedVariant> variants;
    for (const std::string& file : files) variants.push_back(read_variant(file));
    return compare_variants(std::move(variants), program_dir);
}

session::Comparison compare_variants(std::vector<session::ComparedVariant> variants,
                                     const fs::path& program_dir) {
    // The parser checks this too, but callers can also come here directly, and sessions.front()
    // below needs at least one variant.
    if (variants.size() < session::fewest_compared || variants.size() > session::most_compared)
        throw UsageError("vergelijken kan met twee tot vier beoordelingen, niet met " +
                         std::to_string(variants.size()));
    // One program load per distinct set of settings: a session scores with fixed ones.
    std::vector<std::pair<BatchSettings, std::unique_ptr<BatchSession>>> sessions;
    const AssessArguments no_flags;
    for (session::ComparedVariant& v : variants) {
        const BatchSettings settings = batch_settings(no_flags, v.saved);
        // Variants with settings X, Y, X lead to two sessions, the third variant reusing the first
        // one.
        auto it = std::find_if(sessions.begin(), sessions.end(),
                               [&](const auto& s) { return same_settings(s.first, settings); });
        if (it == sessions.end()) {
            sessions.emplace_back(settings, std::make_unique<BatchSession>(program_dir, settings));
            // emplace_back may reallocate the vector and invalidate `it`, so the iterator is taken
            // afresh.
            it = sessions.end() - 1;
        }
        assessment::ProjectAnswers answers(v.saved.answers);
        assessment::store_accepted_forms(answers);
        try {
            // A file made with another catalogue is scored with the values it holds, so that
            // a new tariff shows in its scores.
            std::shared_ptr<const scoring::ParameterMatrix> own;
            // The first variant has added a session by now, so front() exists. All sessions are
            // made with the same program_dir, which is why the first one's fingerprints can serve
            // for every variant.
            if (!v.saved.workbooks.empty() &&
                session::other_catalogue(v.saved, sessions.front().second->fingerprints()))
                own = session::saved_matrix(v.saved);
            // Follows the matrix actually obtained, not the difference in fingerprints: with a
            // null `own` the flag stays false.
            v.scored_with_own_catalogue = own != nullptr;
            it->second->score(
                answers,
                [&](session::RefreshController& refresh, const catalogue::CatalogueState&,
                    const std::vector<std::string>&) {
                    // `v` refers into `variants`, so the results stored here are what
                    // compare_assessments reads after the loop.
                    v.applications = session::variant_applications(refresh);
                },
                own);
        } catch (const ValueError& e) {
            // Rethrown as the same type with the name in front, so that run_compare still chooses
            // the status that belongs to it.
            throw ValueError(v.name + ": " + e.what());
        } catch (const TypeError& e) {
            throw TypeError(v.name + ": " + e.what());
        }
    }
    return session::compare_assessments(variants, sessions.front().second->fingerprints());
}

namespace {

json number_or_null(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

}  // namespace

std::string comparison_json(const session::Comparison& c) {
    json out;
    out["varianten"] = c.names;
    json applications = json::array();
    for (const session::ApplicationComparison& a : c.applications) {
        json variants = json::array();
        // `v` indexes a.variants, c.names and a.largest_change alike, so the three must have the
        // same order and length.
        for (std::size_t v = 0; v < a.variants.size(); ++v) {
            const session::VariantApplication& x = a.variants[v];
            json subscores = json::array();
            for (const double s : x.subscores) subscores.push_back(number_or_null(s));
            variants.push_back({{"variant", c.names[v]},
                                {"haalbaar", x.feasible},
                                {"CE label", x.label ? json(*x.label) : json(nullptr)},
                                {"CE score numeriek", number_or_null(x.score)},
                                {"subscores", std::move(subscores)},
                                {"grootste_verandering", a.largest_change[v]}});
        }
        applications.push_back({{"toepassing", a.application},
                                {"label_verschilt", a.label_differs},
                                {"score_verschilt", a.score_differs},
                                {"subscores_verschillen", a.subscore_differs},
                                {"varianten", std::move(variants)}});
    }
    out["toepassingen"] = std::move(applications);
    json differences = json::array();
    for (const session::InputDifference& d : c.differences)
        differences.push_back({{"soort", d.kind}, {"onderdeel", d.item}, {"waarden", d.values}});
    out["verschillen"] = std::move(differences);
    out["meldingen"] = c.notes;
    // Names come from file names, which need not be valid UTF-8. With `replace` bad bytes become
    // U+FFFD, where the default handler would throw.
    return out.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

int run_compare(const std::vector<std::string>& args, const fs::path& self, std::ostream& out,
                std::ostream& err) {
    const auto fail = [&](int status, const std::string& message) {
        err << "slikwijzer-cli: " << valid_utf8(message) << "\n";
        return status;
    };
    CompareArguments a;
    try {
        a = parse_compare_arguments(args);
    } catch (const UsageError& e) {
        // Written out here instead of through `fail`, because only parse errors get the pointer to
        // --help.
        err << "slikwijzer-cli: " << valid_utf8(e.what())
            << "\nzie slikwijzer-cli compare --help\n";
        return bad_usage;
    }
    if (a.help) {
        // The flush brings a failed write to light while the stream state can still decide the
        // exit status.
        out << compare_usage_text() << std::flush;
        return out ? ok : fail(unreadable, "kan de uitvoer niet schrijven");
    }
    session::Comparison comparison;
    try {
        // Without --program-dir the catalogue is looked for in the folder of `self`.
        comparison = compare_files(a.files, a.program_dir.value_or(self.parent_path()));
    } catch (const UsageError& e) {
        return fail(bad_usage, e.what());
    } catch (const ValueError& e) {
        return fail(value_error, e.what());
    } catch (const TypeError& e) {
        return fail(type_error, e.what());
    } catch (const std::exception& e) {
        // Takes whatever the typed handlers above did not, so it has to stay last.
        return fail(unreadable, e.what());
    }
    for (const std::string& note : comparison.notes) err << "slikwijzer-cli: " << note << "\n";
    // The output is built whole before anything is written, so --out and standard output receive
    // the same bytes.
    std::string bytes;
    switch (a.format) {
    case OutputFormat::csv: bytes = session::comparison_csv(comparison); break;
    case OutputFormat::xlsx: bytes = session::comparison_xlsx(comparison); break;
    default: bytes = comparison_json(comparison); break;
    }
    if (a.out) {
        try {
            write_file_atomically(*a.out, bytes);
        } catch (const std::exception& e) {
            return fail(unreadable, e.what());
        }
        return ok;
    }
    out << bytes << std::flush;
    return out ? ok : fail(unreadable, "kan de uitvoer niet schrijven");
}

}  // namespace slik::cli
