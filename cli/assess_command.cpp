/*
 * Scores sets of answers from the command line and writes the results as JSON, CSV or a workbook,
 * or hands the work to a separate program for the PDF report. main_with picks the command;
 * run_assess merges the options with a saved assessment and feeds each set to AssessRun. There
 * SetScorer works on the batch threads against one shared BatchSession, while ResultDelivery, on
 * the reading thread, takes the outcomes in input order and passes them to ResultWriter. Failures
 * travel as a status with a message: a failed set in an array becomes an element of the output,
 * and the first failure decides the exit status. A failure that ends the run overrides that
 * status.
 */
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
#include "cli/compare_command.hpp"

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

// The status and message of a failure. Messages quote workbook cells, answers and file
// names, so they are made valid UTF-8 here, before they reach JSON or the terminal.
std::pair<int, std::string> classify(const std::exception_ptr& failure) {
    // Rethrowing is the way to get at the type behind an exception_ptr. The handlers are tried
    // from top to bottom, so std::exception has to stay last or it would swallow the specific
    // errors that derive from it. The pointer must not be null.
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

// The flush puts each message out at once, so it keeps its place relative to the results, which
// are flushed per set.
void report(std::ostream& err, std::string_view message) {
    err << "slikwijzer-cli: " << valid_utf8(message) << "\n" << std::flush;
}

// The replace handler puts U+FFFD in the place of ill-formed UTF-8, where the library's default
// would throw halfway through a run. A negative indent gives everything on one line; 2 gives a
// line per member.
std::string dumped(const json& j, int indent) {
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

// What a failed system call tells, in words.
std::string reason_of(int error) {
    // 0 means that the failing call left errno untouched. That only works because callers such as
    // flushed() set errno to 0 before they try; otherwise an older error would be named as the
    // reason.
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
    // JSON and JSONL are written from `result`, CSV from `rows`, and xlsx from `rows` together
    // with `inputs`. SetScorer fills them regardless of the format asked for.
    json result;
    std::vector<session::ResultRow> rows;
    session::BatchInputs inputs;
    /// A number id as written in the input, which takes the place of the result's "id".
    std::string id_token;
};

// A set's result with its id as the input wrote it: a double would turn 9007199254740993
// into 9007199254740992 and -0 into 0.
std::string dumped(const SetOutput& set, int indent) {
    // An error result has no "id" member, so it is dumped unchanged even when the set had a number
    // id.
    if (set.id_token.empty() || !set.result.contains("id")) return dumped(set.result, indent);
    json rest = set.result;
    rest.erase("id");
    // The id is cut out, the rest dumped, and the token spliced in right after the opening brace.
    // With the token 1.50 and no indent, {"id":1.5,"toep":[]} becomes {"toep":[]} and then
    // {"id":1.50,"toep":[]}. This keeps "id" the first member, where result_json puts it.
    std::string text = dumped(rest, indent);
    const std::string id = indent < 0 ? "\"id\":" + set.id_token
                                      : "\n" + std::string(static_cast<std::size_t>(indent), ' ') +
                                            "\"id\": " + set.id_token;
    // With other members left, a comma follows the id and their own line break comes after it.
    // Without them the dump is just {}, so there is no comma and an indented text needs its own
    // line break before the closing brace.
    text.insert(1, rest.empty() ? id + (indent < 0 ? "" : "\n") : id + ",");
    return text;
}

// The tidy table's columns after its own, in the order the options add their cells.
std::vector<std::string> added_columns(const AssessArguments& args) {
    // The order here must stay that of SetScorer::fill, which adds the cells of the explanation,
    // then of the weight intervals, then of the stability. Changing one without the other puts
    // values under the wrong headings.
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
    // The workbook exists for xlsx only; write() and finish() dereference it in that format alone.
    // `out` is kept as a reference and must outlive the writer.
    ResultWriter(std::ostream& out, const AssessArguments& args, session::ExportSettings settings)
        : out_(out),
          format_(args.format),
          file_(args.out.value_or(fs::path())),
          added_(added_columns(args)) {
        if (format_ == OutputFormat::xlsx)
            workbook_ = std::make_unique<session::ResultsWorkbook>(std::move(settings), added_);
    }

    // On false the reason is in failure(), and the caller is expected to stop. Sets must come in
    // output order, because nothing is sorted here and the first one written opens the array or
    // the table.
    bool write(const SetOutput& set, bool in_array) {
        switch (format_) {
        case OutputFormat::jsonl: out_ << dumped(set, -1) << '\n'; break;
        case OutputFormat::json:
            if (!in_array) {
                out_ << dumped(set, 2) << '\n';
            } else {
                std::string text = dumped(set, 2);
                // Shifts the lines of an element two places to the right, to sit inside the array:
                // "{\n  \"toep\"" becomes "{\n    \"toep\"". Line breaks within JSON strings are
                // escaped, so the ones found here are layout only. The search goes on 3 bytes
                // further, past the line break and two blanks just put in.
                for (std::size_t at = text.find('\n'); at != std::string::npos;
                     at = text.find('\n', at + 3))
                    text.replace(at, 1, "\n  ");
                // The separator goes before an element instead of after it, since it is not known
                // at this point whether another set follows. finish() adds the closing bracket.
                out_ << (count_ == 0 ? "[\n  " : ",\n  ") << text;
            }
            break;
        case OutputFormat::csv:
            // The header waits for the first set, so a run that fails before any result leaves the
            // output empty.
            if (count_ == 0) out_ << session::csv_header(added_);
            for (const auto& row : set.rows) out_ << session::csv_line(row, added_.size());
            break;
        // Adding to the workbook writes nothing to `out_`, so this case returns without the flush
        // below. A set that could not be added is not counted.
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
        // The opening bracket is written with the first element, so an array without sets still
        // needs both brackets here. A lone object is complete after write(), and JSONL has nothing
        // to close.
        if (format_ == OutputFormat::json && in_array) out_ << (count_ == 0 ? "[]\n" : "\n]\n");
        // An empty array still gives a table, with its header and no rows.
        if (format_ == OutputFormat::csv && count_ == 0 && in_array)
            out_ << session::csv_header(added_);
        if (format_ == OutputFormat::xlsx) {
            // A lone set that failed was never added, so no file is made for it. An empty array
            // does get its workbook.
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
        // Cleared so that reason_of does not report an error left by an earlier call. The test
        // after the flush also catches a failure of the << operations before it, since the stream
        // keeps its failed state.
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
    // Sets written so far, the closing error element included. Zero means that neither the opening
    // bracket nor the header is out yet.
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
        // Below 2^53 a double holds whole numbers exactly, so the cast loses nothing: 7.0 is
        // written as 7, while 1.5 stays a fraction. Larger values and infinities fail the range
        // test, which also keeps the cast from overflowing, and stay doubles. Where the set has an
        // id token, dumped() writes that instead.
        if (x == std::trunc(x) && std::abs(x) < 9007199254740992.0)
            return static_cast<long long>(x);
        return x;
    }
    return nullptr;
}

// The JSON of a scored set: the arrays in the order "volgorde" names.
json result_json(session::RefreshController& refresh, const std::string& sort, const Value& id) {
    // Needs a refresh that already holds a result, as the pointer is not tested. The members
    // appear in the output in the order they are assigned here, because ordered_json keeps
    // insertion order.
    const assessment::AssessmentResult& result = refresh.result()->scores;
    const assessment::DisplayOrder order = assessment::order_results(result, sort);
    json out;
    // A set without an id gets no "id" member at all, rather than a null.
    if (!is_empty(id)) out["id"] = id_json(id);
    out["alternatieven"] = refresh.alternatieven();
    out["toep"] = order.toep;
    // Only "toep" follows the chosen sorting. The number arrays keep this fixed order, so a reader
    // pairs them by position with "volgorde" and not with "toep".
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
    // Without this test the subtraction below would point before the start of a text shorter than
    // the ending.
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          // std::tolower is undefined for negative values other than EOF, which a
                          // plain char can hold for the bytes of a non-ASCII file name; hence the
                          // casts.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

// The limits named in this text repeat the defaults of InputLimits as words: 1 GiB is 1 << 30
// bytes and 1 MiB is 1 << 20. Nothing ties the two together, so they have to be changed at the
// same time, as do the exit statuses and the column names. In the raw string the \n under --step
// is shown as two characters.
std::string usage_text() {
    return R"(Gebruik: slikwijzer-cli assess --answers BESTAND|- [OPTIE]...
        slikwijzer-cli report --answers BESTAND|- --out BESTAND.pdf [OPTIE]...
        slikwijzer-cli compare A B [C D] [OPTIE]...  (zie compare --help)
        slikwijzer-cli --help | --version

assess scoort partijen baggerspecie zoals het scherm "Result" dat doet.
report schrijft het PDF-rapport van een partij, hetzelfde als de PDF-knop,
zonder scherm, met het programma slikwijzer-report (naast slikwijzer-cli, of
in /usr/libexec/slikwijzer/), zodat slikwijzer-cli zelf zonder Qt blijft.
Een optie met waarde mag als --optie WAARDE of als --optie=WAARDE.

Opties:
  --answers BESTAND|-   JSON-object (vraag -> tekst of getal) of een array
                        daarvan; - leest de standaardinvoer. De sleutel "id"
                        is geen vraag: die noemt de set in de uitvoer, precies
                        zoals geschreven. Grenzen: hooguit 1 GiB invoer, 1 MiB
                        per set, 1000 antwoorden per set, 4096 bytes per vraag
                        of tekst, niet dieper genest dan array > object.
                        Ook een opgeslagen beoordeling (.slikwijzer, of een
                        bestand met een JSON-object met "format_version"): de
                        gewichten, de sedimentschakelaar, de sortering en de
                        ketens daaruit gelden, tenzij een optie ze opgeeft;
                        --step verandert de ketens daaruit.
  --weights W1,W2,W3,W4 gewichten kosten_baten, emissies, volumes, natuur_sys
                        (standaard 0.25 elk).
  --sediment-emissions on|off
                        on: benchmark met emissies uit het sediment
                        (standaard); off: zonder.
  --sort VOLGORDE       volgorde van "toep": "Beste resultaten" (standaard),
                        "Kosten aflopend" of "Emissies aflopend".
  --step TOEPASSING:POSITIE=STAP
                        vervangt stap POSITIE (vanaf 0) in de keten van
                        TOEPASSING, zoals de keteneditor, bijvoorbeeld
                        --step 'Storten:1=Per as'; \n staat voor een regeleinde.
                        Mag vaker.
  --program-dir MAP     programmamap (standaard de map van dit programma); er
                        wordt niets in gewijzigd.
  --format json|jsonl|csv|xlsx
                        json (standaard): per set een JSON-object, voor een
                        array een array die set voor set wordt geschreven;
                        "volgorde" noemt de toepassingen in de volgorde van de
                        lijsten. jsonl: per set een regel met een JSON-object.
                        csv: een tabel met een regel per set en toepassing
                        (UTF-8 met BOM, ';' tussen velden, decimale komma, zoals
                        Excel in het Nederlands opent), set voor set geschreven.
                        xlsx: dezelfde tabel met de antwoorden en de
                        instellingen in een werkmap, naar --out geschreven.
                        Kolommen: id;set;toepassing;haalbaar;rang;label;score;
                        kosten_baten;emissies;volumes;natuur_sys;kosten_abs;
                        emissies_abs;fout.
  --out BESTAND         het bestand van --format xlsx (verplicht: een werkmap
                        is geen tekst voor de standaarduitvoer) en van report;
                        andere formaten gaan naar de standaarduitvoer.
  --explain             voegt "uitleg" toe: per toepassing het percentiel onder
                        de benchmark, de scoregrenzen van het label, de afstand
                        tot het volgende label per aspect en het aandeel van
                        elke stap in de kosten en emissies. In csv en xlsx komen
                        daarvoor kolommen achter "fout": percentiel;
                        scoregrens_laag; scoregrens_hoog; beste_label;
                        doel_label; punten_tot_doel; marge_punten;
                        verandering_ASPECT ("niet haalbaar" als geen waarde het
                        haalt); stap_STAP, aandeel_kosten_baten_STAP,
                        aandeel_emissies_STAP per stap van baggeren tot
                        toepassing; opmerking_uitleg.
  --uncertainty N       voegt "stabiliteit" toe: N steekproeven (1 tot en met
                        1000000) van de waarden uit de catalogus die de ketens
                        gebruiken, elk driehoekig verdeeld over laag, waarde en
                        hoog (een door u gewijzigde waarde als middelpunt, met
                        dezelfde relatieve bandbreedte), elk gescoord zoals
                        "Ververs score"; per toepassing de kans op elk label D
                        tot A++, op het eigen label ("zekerheid"), het
                        5-95 %-interval van de score en de kans dat de
                        toepassing haar plaats houdt. En "gewichtsgevoeligheid":
                        per aspect het interval van zijn gewicht (de andere naar
                        verhouding geschaald, de som gelijk, elk gewicht van 0
                        tot 1) waarbinnen de eerste toepassing ("eerste") eerste
                        blijft, en welke toepassing het net daarbuiten overneemt
                        ("overname_onder", "overname_boven"; null waar het
                        interval tot het bereik loopt). In csv en xlsx de
                        kolommen eerste (ja of nee); gewicht_van_ASPECT;
                        gewicht_tot_ASPECT; overname_onder_ASPECT;
                        overname_boven_ASPECT; opmerking_gewichten (op de regel
                        van de eerste toepassing) en kans_D;...;kans_A++;
                        zekerheid; score_p5; score_p95; kans_zelfde_rang;
                        steekproeven; volledig_berekend.
  --seed S              startwaarde van de steekproeven (0 tot en met 2^64-1,
                        standaard 20210618): dezelfde startwaarde geeft dezelfde
                        uitkomst.
  -h, --help            toont deze hulp.
  -V, --version         toont de versie.

Een mislukte set in een array wordt {"error": STATUS, "message": TEKST} (csv en
xlsx: een regel met "fout"); kan de invoer verderop niet worden gelezen, dan
sluit zo'n element de uitvoer af. Meldingen gaan naar stderr.
Afsluitcode (bij een array die van de eerste mislukte set):
  0 gelukt
  2 verkeerd gebruik: een onbruikbare opdrachtregel of antwoordeninvoer
    (onleesbaar, geen JSON, een grens overschreden, een set die geen object is,
    een antwoord dat geen tekst of getal is, een onleesbare opgeslagen
    beoordeling)
  3 een ontbrekend of onbruikbaar antwoord
  4 een verkeerd ingevulde catalogus
  5 een ontbrekend of onleesbaar bestand (in de programmamap of de tijdelijke
    map), uitvoer die niet kan worden geschreven, of bij report een ontbrekend
    slikwijzer-report
Afgebroken met Ctrl+C of kill eindigt het programma door dat signaal, zonder
tijdelijke map.
)";
}

namespace {

// Why the answers file cannot be read, in words; empty when it can.
std::string answers_file_problem(const std::string& name) {
    std::error_code ec;
    const fs::file_status status = fs::status(path_from_utf8(name), ec);
    // Tested before `ec`, because status() may set an error code for a missing file too, and the
    // general message would then hide the plain one.
    if (status.type() == fs::file_type::not_found)
        return "het antwoordenbestand bestaat niet: " + name;
    if (ec)
        return "kan het antwoordenbestand niet bekijken: " + name + ": " + reason_of(ec.value());
    // Only a directory is turned down by its kind. A FIFO or a device goes on and can be read as a
    // stream.
    if (status.type() == fs::file_type::directory)
        return "het antwoordenbestand is een map, geen bestand: " + name;
    return {};
}

bool looks_like_saved_assessment(const std::string& bytes) {
    // With exceptions switched off, text that is not JSON gives a discarded value, for which
    // is_object() is false. An array of sets is no object either, so it goes to the answers
    // reader.
    const auto j = nlohmann::json::parse(bytes, nullptr, false);
    return j.is_object() && j.contains("format_version");
}

}  // namespace

std::optional<session::SavedAssessment> saved_assessment_of(const std::string& answers) {
    // The standard input can be read only once, and probing it here would use up the bytes that
    // read_answers needs.
    if (answers == "-") return std::nullopt;
    const bool by_name = ends_with_ignoring_case(answers, session::saved_assessment_extension);
    // A saved assessment is a few kilobytes; a larger file, a FIFO or a device is read as
    // answers only (streamed), unless its name says it is one.
    std::string why_not;
    const auto bytes =
        read_whole_file(path_from_utf8(answers), session::largest_saved_assessment, why_not);
    // Without the extension a failed read is no error yet: run_assess opens the file again and
    // streams it as answers, and tells what goes wrong then. With the extension there is no other
    // way to read it, so the failure is final.
    if (!bytes) {
        if (!by_name) return std::nullopt;
        throw UsageError("kan de opgeslagen beoordeling niet lezen: " + answers + ": " + why_not);
    }
    // The extension alone is enough to go on; the content is looked at only when the name does not
    // tell.
    if (!by_name && !looks_like_saved_assessment(*bytes)) return std::nullopt;
    try {
        // A ValueError here means an unusable file, not an unusable answer. Turning it into a
        // UsageError makes the run end with bad_usage instead of value_error.
        return session::read_saved_assessment(*bytes);
    } catch (const ValueError& e) {
        throw UsageError(answers + ": " + e.what());
    }
}

BatchSettings batch_settings(const AssessArguments& args,
                             const std::optional<session::SavedAssessment>& saved) {
    BatchSettings b;
    // Options fill the settings first. A saved assessment then replaces those that were not given
    // explicitly, which is why the `_given` flags are consulted: a weight equal to the default may
    // still have been asked for.
    b.weights = args.weights;
    b.sediment_emissions = args.sediment_emissions;
    if (saved) {
        if (!args.weights_given) b.weights = saved->settings.asp_weights;
        if (!args.sediment_given) b.sediment_emissions = saved->settings.check_state[4] == 1;
        b.ketens = saved->ketens;
    }
    // Runs after the saved chains are in place, so that --step changes those instead of being
    // overwritten by them. Each change starts from the chains the one before it left, so the order
    // on the command line counts.
    for (const StepChange& change : args.steps)
        assessment::replace_keten(b.ketens,
                                  assessment::template_of(b.ketens, change.application).back(),
                                  change.position, change.step);
    return b;
}

namespace {

// What scoring one set gives; its messages are told when it is written, in input order.
struct Scored {
    // Travels from a worker to the delivery. For a set that failed inside an array, `output` holds
    // the error element; for a lone set that failed it is not written, and only status and message
    // count.
    SetOutput output;
    int status = ok;
    std::string message;
    bool in_array = false;
    std::size_t index = 0;
    // Ends the run: the delivery reports the message and writes nothing for this set or the ones
    // after it.
    bool fatal = false;
};

// The worker side of a run: scores one set. Runs on the batch threads, several sets at once;
// it reads the run's arguments and the batch session, which the sets share safely, and
// changes nothing else, so what one set gives never depends on another.
class SetScorer final {
public:
    SetScorer(const AssessArguments& args, BatchSession& session)
        : args_(args), session_(session) {}

    // Only memory running out gets past score(); the run then stops at this set.
    Scored operator()(const AnswersSet& set) const {
        // A failure is returned as a value, so that it reaches the delivery in its turn, after the
        // results of earlier sets.
        try {
            return score(set);
        } catch (...) {
            Scored failed;
            std::tie(failed.status, failed.message) = classify(std::current_exception());
            failed.fatal = true;
            return failed;
        }
    }

private:
    Scored score(const AnswersSet& set) const {
        Scored scored;
        scored.in_array = set.in_array;
        scored.index = set.index;
        SetOutput& output = scored.output;
        // The id and index are filled in before anything can fail. The answers follow below, and
        // only if the set could be read.
        output.inputs = {set.id, set.index, {}};
        output.id_token = set.id_token;
        if (!set.answers) {
            scored.status = bad_usage;
            scored.message = valid_utf8(set.error);
        } else {
            // These are the answers as the input gave them, taken before store_accepted_forms
            // rewrites the copy that is scored. The workbook therefore gets "1.000" where 1000 was
            // used.
            output.inputs.answers = set.answers->entries();
            // Only what the questionnaire could hold is scored.
            const auto violations = assessment::check_cli_answers(*set.answers);
            // All violations go into one message, joined by "; ", so a user can mend them in one
            // go.
            for (const std::string& v : violations)
                scored.message += (scored.message.empty() ? "" : "; ") + valid_utf8(v);
            if (!violations.empty()) {
                scored.status = value_error;
            } else {
                // What is scored is what the rules read: "1.000" m3 as 1000.
                assessment::ProjectAnswers accepted = *set.answers;
                assessment::store_accepted_forms(accepted);
                try {
                    // The controller is used only inside the callback: fill copies what the output
                    // needs out of it, and no reference to it is kept afterwards.
                    session_.score(accepted, [&](session::RefreshController& refresh,
                                                 const catalogue::CatalogueState&,
                                                 const std::vector<std::string>& notes) {
                        fill(output, refresh, notes, set.id, set.index);
                    });
                } catch (...) {
                    // A failure while scoring belongs to this set alone; the other sets of the
                    // array go on.
                    std::tie(scored.status, scored.message) = classify(std::current_exception());
                }
            }
        }
        // Replaces result and rows as a whole, because fill may have thrown after part of them was
        // in place, for instance when the stability run broke off. Without this a failed set could
        // show half a result.
        if (scored.status != ok && set.in_array) {
            output.result = error_result(scored.status, scored.message);
            output.rows = {session::failed_row(set.id, set.index, scored.message)};
        }
        return scored;
    }

    // Adds to the JSON and to the table rows side by side, so both tell the same. The rows have to
    // exist before the cells are added to them, and the groups of cells follow the order of
    // added_columns.
    void fill(SetOutput& output, session::RefreshController& refresh,
              const std::vector<std::string>& notes, const Value& id, std::size_t index) const {
        output.result = result_json(refresh, args_.sort, id);
        if (!notes.empty()) output.result["meldingen"] = notes;
        output.rows =
            session::result_rows(*refresh.result(), refresh.alternatieven(), args_.sort, id, index);
        if (args_.explain) {
            const auto& explanation = refresh.explanation();
            add_explanation(output.result, explanation);
            add_explanation_cells(output.rows, explanation);
        }
        if (args_.uncertainty.samples) {
            const auto sensitivity = refresh.weight_sensitivity();
            add_weight_intervals(output.result, sensitivity);
            add_weight_interval_cells(output.rows, sensitivity);
            const auto stability = refresh.stability(stability_options(args_.uncertainty));
            // Thrown through the session's score call and caught in score(), where it becomes a
            // value_error for this set.
            if (!stability) throw ValueError("de stabiliteit van de labels is afgebroken");
            add_stability(output.result, *stability);
            add_stability_cells(output.rows, *stability);
        }
    }

    const AssessArguments& args_;
    BatchSession& session_;
};

// The writer side of a run: takes the scored sets in input order, on the thread that reads
// the input, tells their messages and writes their results. It owns the output and the run's
// statuses; no worker touches either.
class ResultDelivery final {
public:
    ResultDelivery(std::ostream& out, std::ostream& err, const AssessArguments& args,
                   session::ExportSettings settings)
        : err_(err), writer_(out, args, std::move(settings)) {}

    // false: the run stops here (a set that ran out of memory, output that cannot be written).
    bool deliver(Scored&& scored) {
        // Comes before the normal handling of failures, so no error element is written for such a
        // set and its status becomes that of the whole run.
        if (scored.fatal) {
            stop(scored.status, scored.message);
            return false;
        }
        if (scored.status != ok) {
            // Later failures are told but leave the status alone: if set 1 ends with 3 and set 4
            // with 5, the run exits with 3.
            if (first_failure_ == ok) first_failure_ = scored.status;
            report(err_, scored.in_array
                             ? "set " + std::to_string(scored.index) + ": " + scored.message
                             : scored.message);
            // A lone set that failed gives a message and a status but no output. This returns true
            // because nothing went wrong with the run itself.
            if (!scored.in_array) return true;
        }
        if (!writer_.write(scored.output, scored.in_array)) {
            // The reason is not told here: finish() reports writer_.failure(), so it appears once.
            stop_status_ = unreadable;
            return false;
        }
        return true;
    }

    // Stops the run with the status of a failure that ends it (the data cannot be loaded).
    void stop(int status, const std::string& message) {
        // The message goes out at once and finish() only returns the status. The writer has no
        // failure of its own in that case, so nothing is told twice.
        report(err_, message);
        stop_status_ = status;
    }

    void note(const std::string& message) { report(err_, message); }

    // The run's exit status once the input ended as `end`, after `sets_seen` sets.
    int finish(const InputEnd& end, std::size_t sets_seen) {
        // Checked first, because after a stop the output is left as it is: no closing bracket, no
        // workbook. Only a writer's failure still has to be told here.
        if (stop_status_ != ok) {
            if (!writer_.failure().empty()) report(err_, writer_.failure());
            return stop_status_;
        }
        if (!end.error.empty()) {
            report(err_, end.error);
            // A set that failed before the input broke off keeps its say over the exit status.
            if (first_failure_ == ok) first_failure_ = bad_usage;
            // Output once begun ends as valid JSON, the reason in its last element.
            if (!writer_.written()) return first_failure_;
            // The error takes the place of the set that could not be read. After sets 0 and 1,
            // `sets_seen` is 2, and the row gets index 2. Passing true is right, since a lone
            // object is handed on only after the whole input was checked, so output followed by an
            // error comes from an array.
            SetOutput last{error_result(bad_usage, valid_utf8(end.error)),
                           {session::failed_row({}, sets_seen, valid_utf8(end.error))},
                           {},
                           {}};
            if (!writer_.write(last, true)) {
                report(err_, writer_.failure());
                return unreadable;
            }
        }
        if (!writer_.finish(end.in_array)) {
            report(err_, writer_.failure());
            return unreadable;
        }
        return first_failure_;
    }

private:
    std::ostream& err_;
    ResultWriter writer_;
    // The status of the first set that failed; the run went on after it.
    int first_failure_ = ok;
    // The status of a failure that ended the run; it wins over `first_failure_`.
    int stop_status_ = ok;
};

// One run of assess, on the thread that reads the input: the data is loaded before the first
// set, so that a run that cannot score writes nothing; each set goes to the workers, and
// their results, oldest first, to the delivery. Distinct sets are scored on all threads at
// once; a pass over the benchmark, which needs all of them, runs for one set at a time.
class AssessRun final {
public:
    AssessRun(const AssessArguments& args, BatchSettings settings, fs::path program_dir,
              ResultDelivery& delivery)
        : args_(args),
          settings_(std::move(settings)),
          program_dir_(std::move(program_dir)),
          delivery_(delivery) {}

    // false: the run stops here.
    bool take(AnswersSet&& set) {
        if (!session_ && (set.answers || set.in_array)) {
            try {
                // The catalogue and the other data are loaded once, and later sets share the
                // session. If loading throws, `session_` stays null and the run stops before
                // anything is written. An empty array never comes here, so it gives its empty
                // output without the data being loaded.
                session_ = std::make_unique<BatchSession>(program_dir_, settings_);
            } catch (...) {
                const auto [status, message] = classify(std::current_exception());
                delivery_.stop(status, message);
                return false;
            }
            scorer_.emplace(args_, *session_);
        }
        // The number of sets up to and including this one, which is also the index an unreadable
        // next set would have.
        sets_seen_ = set.index + 1;
        // Makes room by delivering the oldest result before the next set goes in. This holds the
        // reading back to the pace of the scoring, so a long input does not pile up in memory, and
        // it is also how results get out while reading goes on.
        if (batches_.full() && !delivery_.deliver(batches_.take_oldest())) return false;
        batches_.add([scorer = &*scorer_, set = std::move(set)] { return (*scorer)(set); });
        return true;
    }

    // Delivers what the workers still hold; false: the run stopped.
    bool deliver_all() {
        // Stops at the first result that ends the run. What the workers still hold is then dropped
        // with `batches_`.
        while (!batches_.empty())
            if (!delivery_.deliver(batches_.take_oldest())) return false;
        return true;
    }

    std::size_t sets_seen() const { return sets_seen_; }
    // Null as long as no set has caused the data to be loaded, or when loading failed.
    const BatchSession* session() const { return session_.get(); }

private:
    // hardware_concurrency() may return 0 when the number is unknown, and the run needs at least
    // one worker. With 8 threads `batches_` is built with 8 and 16, so that work is waiting when a
    // thread comes free.
    static unsigned threads() { return std::max(1u, std::thread::hardware_concurrency()); }

    const AssessArguments& args_;
    const BatchSettings settings_;
    const fs::path program_dir_;
    ResultDelivery& delivery_;
    // Declared before `scorer_`, which refers to it: members are destroyed in reverse order, so
    // the session outlives its user.
    std::unique_ptr<BatchSession> session_;
    std::optional<SetScorer> scorer_;
    std::size_t sets_seen_ = 0;
    // Last, so that it goes first: its workers are joined before the scorer and session go.
    OrderedBatches<Scored> batches_{threads(), 2 * std::size_t{threads()}};
};

}  // namespace

// Settles the settings, picks the input, runs the sets and returns the exit status. Problems with
// the answers file are told before any output is begun and give bad_usage.
int run_assess(const AssessArguments& args_in, std::istream& in, std::ostream& out,
               std::ostream& err) {
    // A copy, since the saved assessment may still replace the sorting. The delivery and the run
    // both refer to it or read from it, so it has to be complete before they are made.
    AssessArguments args = args_in;
    std::optional<session::SavedAssessment> saved;
    if (args.answers != "-") {
        // Comes before the attempt to read a saved assessment, so that a missing file or a
        // directory gets its own message whatever its extension.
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

    // Declared out here because `source` points into the stream's buffer, which must live until
    // read_answers is done.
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
    // Describes what was really used: the merged settings and the final sorting, not the options
    // as typed.
    session::ExportSettings export_settings;
    export_settings.weights = settings.weights;
    export_settings.sediment_emissions = settings.sediment_emissions;
    export_settings.sort_status = args.sort;
    export_settings.ketens = settings.ketens;
    export_settings.program_version = std::string(session::program_version());
    // Made before the run, which holds a reference to it, and therefore destroyed after it.
    ResultDelivery delivery(out, err, args, export_settings);
    AssessRun run(args, settings, program_dir, delivery);

    InputEnd end;
    if (saved) {
        // A saved assessment goes the same way as a lone object: index 0, not in an array and
        // without an id.
        AnswersSet set;
        set.answers.emplace(saved->answers);
        end.stopped = !run.take(std::move(set)) || !run.deliver_all();
        // Compares with the data that were actually loaded, so this has to wait until take() has
        // made the session; after a failed load there is nothing to compare. The note does not
        // change the exit status.
        if (run.session()) {
            const std::string note = session::catalogue_note(*saved, run.session()->fingerprints(),
                                                             run.session()->data().version_date);
            if (!note.empty()) delivery.note(note);
        }
    } else {
        end = read_answers(*source, args.limits,
                           [&run](AnswersSet&& set) { return run.take(std::move(set)); });
        // Runs even when the input ended in an error: the sets read before it are still valid and
        // must be written before finish() adds the error as the last element. After a stop nothing
        // more is delivered.
        if (!end.stopped && !run.deliver_all()) end.stopped = true;
    }
    return delivery.finish(end, run.sets_seen());
}

namespace {

// report runs slikwijzer-report: the PDF writer needs Qt Gui, which slikwijzer-cli does
// without. In a program directory it lies beside this program; installed, `self` names the
// data folder (PREFIX/share/slikwijzer) and the helper lies in PREFIX/libexec/slikwijzer.
fs::path report_program(const fs::path& self) {
    const fs::path beside = self.parent_path() / platform::program_file("slikwijzer-report");
    // From `self` as /usr/share/slikwijzer/slikwijzer-cli, going up twice from its folder gives
    // /usr, and so /usr/libexec/slikwijzer/slikwijzer-report. The path is worked out as text,
    // without looking at the disk.
    const fs::path installed = (self.parent_path() / ".." / ".." / "libexec" / "slikwijzer" /
                                platform::program_file("slikwijzer-report"))
                                   .lexically_normal();
    // The helper beside this program is preferred. Its path is also the answer when neither can be
    // run, so the caller has to test the result again.
    return !platform::may_execute(beside) && platform::may_execute(installed) ? installed : beside;
}

int run_report(std::vector<std::string> args, const std::optional<fs::path>& out,
               const std::optional<fs::path>& program_dir, const fs::path& self,
               std::ostream& err) {
    const fs::path program = report_program(self);
    if (!platform::may_execute(program)) {
        report(err,
               "report heeft slikwijzer-report nodig naast slikwijzer-cli of in "
               "libexec/slikwijzer (" +
                   utf8_of(program) + " " + reason_of(errno) + ")");
        return unreadable;
    }
    // The helper lies elsewhere once installed: it is told where the data are.
    if (!program_dir) args.insert(args.end(), {"--program-dir", self.parent_path().string()});
    // Puts this program's messages out before the child starts writing its own.
    err.flush();
    // An interruption ends the child before the run ends; what its write of the report left
    // behind goes with the run.
    std::optional<OutputInProgress> output;
    // Stays in force until this function returns, so it spans both the child's run and the
    // clearing up after it.
    if (out) output.emplace(*out);
    std::string why_not;
    const std::optional<int> status = platform::run_child(program, args, why_not);
    // Done before the status is looked at, so leftovers are cleared when the child failed as well.
    if (out) remove_stale_temporaries_of(*out);
    if (!status) {
        report(err, "kan slikwijzer-report niet starten: " + why_not);
        return unreadable;
    }
    // The child's exit status is passed on unchanged as that of this program.
    return *status;
}

}  // namespace

int main_with(const std::vector<std::string>& args, const fs::path& self, std::istream& in,
              std::ostream& out, std::ostream& err) {
    // Handled before parse_arguments, because compare gets its own arguments; the command word
    // itself is left out of what it receives.
    if (!args.empty() && args.front() == "compare")
        return run_compare({args.begin() + 1, args.end()}, self, out, err);
    AssessArguments parsed;
    try {
        parsed = parse_arguments(args);
    } catch (const UsageError& e) {
        err << usage_error_text(valid_utf8(e.what()));
        return bad_usage;
    }
    // Answered before the command is looked at, so report --help needs no helper program. When
    // both are asked for, the help is shown and the version is not.
    if (parsed.help || parsed.version) {
        if (parsed.help)
            out << usage_text() << std::flush;
        else
            out << "slikwijzer-cli " << program_version << "\n" << std::flush;
        // The text was flushed just above, so a closed or full output shows here and does not end
        // as a success.
        if (!out) {
            report(err, "kan de uitvoer niet schrijven");
            return unreadable;
        }
        return ok;
    }
    // slikwijzer-report parses the same arguments and tells their notes itself.
    if (parsed.command == Command::report)
        return run_report(args, parsed.out, parsed.program_dir, self, err);
    for (const std::string& note : parsed.notes) err << "slikwijzer-cli: " << note << "\n";
    // Filled in after the report branch, which must still be able to see that no folder was given.
    // For assess it means the data are looked for beside the program and not in the current
    // folder.
    if (!parsed.program_dir) parsed.program_dir = self.parent_path();
    return run_assess(parsed, in, out, err);
}

}  // namespace slik::cli
