#pragma once

// slikwijzer-cli assess: scores answers files from the command line as a refresh would.

#include "cli/answers_input.hpp"
#include "cli/batch_session.hpp"
#include "cli/uncertainty_fields.hpp"
#include "cli/weight_fields.hpp"
#include "session/saved_assessment.hpp"

#include <array>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace slik::cli {

/// Exit statuses, as usage_text() describes them: 2 a command line or answers input that
/// cannot be used (limits included), 3 an answer the scoring cannot use (ValueError), 4 a
/// wrongly filled catalogue (TypeError), 5 a missing or unreadable file of the program
/// directory (MissingEntryError) or standard output that cannot be written.
enum Status : int { ok = 0, bad_usage = 2, value_error = 3, type_error = 4, unreadable = 5 };

/// How the results are written: `json` one object, or for an array of sets an array written
/// as each set completes; `jsonl` one compact object per line and set; `csv` the tidy table,
/// a line per set and application as each set completes; `xlsx` the tidy table, the answers
/// and the settings in a workbook written to --out when all sets are scored.
enum class OutputFormat { json, jsonl, csv, xlsx };

/// `assess` scores; `report` writes the PDF report of one set (through slikwijzer-report).
enum class Command { assess, report };

struct StepChange {
    std::string application;  // display name
    std::size_t position = 0;
    std::string step;
};

struct AssessArguments {
    Command command = Command::assess;
    std::string answers;  // a file, or "-" for standard input
    std::array<double, 4> weights{0.25, 0.25, 0.25, 0.25};
    bool sediment_emissions = true;
    std::string sort = "Beste resultaten";
    std::vector<StepChange> steps;
    std::optional<std::filesystem::path> program_dir;
    OutputFormat format = OutputFormat::json;
    /// The file of --format xlsx and of report.
    std::optional<std::filesystem::path> out;
    /// Which settings the command line gave: those of a saved assessment apply otherwise.
    bool weights_given = false;
    bool sediment_given = false;
    bool sort_given = false;
    InputLimits limits;
    bool explain = false;            // --explain
    UncertaintyRequest uncertainty;  // --uncertainty N [--seed S]
    bool help = false;
    bool version = false;            // -V, --version
    std::vector<std::string> notes;  // for the error stream: arguments taken other than given
};

/// Thrown for a command line or answers file that cannot be used; the text is for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The usage text of --help.
std::string usage_text();

/// Parses the arguments after the program name: a subcommand and its options, each as
/// `--option value` or `--option=value`. UsageError when they do not fit.
AssessArguments parse_arguments(const std::vector<std::string>& args);

/// What a usage error prints: the message on one line, then where the help is.
std::string usage_error_text(std::string_view message);

/// The settings a run scores with: the command line's, or for a saved assessment its own
/// where the command line gives none; the --step changes on top of its chains.
BatchSettings batch_settings(const AssessArguments& args,
                             const std::optional<session::SavedAssessment>& saved);

/// Reads --answers as a saved assessment when it is one: a file named .slikwijzer, or a file
/// holding a JSON object with "format_version". Nothing for standard input and for answers.
/// UsageError with the reason when it is one but cannot be used.
std::optional<session::SavedAssessment> saved_assessment_of(const std::string& answers);

/// Runs the command: reads the answers as a stream, loads the program directory's data once
/// (at the first set), scores every set as it is read and writes its result to `out` at
/// once, messages to `err`. Returns the exit status.
int run_assess(const AssessArguments& args, std::istream& in, std::ostream& out, std::ostream& err);

/// The whole program: parses, runs, reports. `self` is the program's own path (its folder is
/// the default program directory).
int main_with(const std::vector<std::string>& args, const std::filesystem::path& self,
              std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace slik::cli
