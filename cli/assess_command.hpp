#pragma once

// slikwijzer-cli assess: scores answers files from the command line as a refresh would.

#include "cli/answers_input.hpp"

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
/// as each set completes; `jsonl` one compact object per line and set.
enum class OutputFormat { json, jsonl };

struct StepChange {
    std::string application;  // display name
    std::size_t position = 0;
    std::string step;
};

struct AssessArguments {
    std::string answers;  // a file, or "-" for standard input
    std::array<double, 4> weights{0.25, 0.25, 0.25, 0.25};
    bool sediment_emissions = true;
    std::string sort = "Beste resultaten";
    std::vector<StepChange> steps;
    std::optional<std::filesystem::path> program_dir;
    OutputFormat format = OutputFormat::json;
    InputLimits limits;
    bool explain = false;  // --explain
    bool help = false;
    std::vector<std::string> notes;  // for the error stream: arguments taken other than given
};

/// Thrown for a command line or answers file that cannot be used; the text is for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The usage text of --help.
std::string usage_text();

/// Parses the arguments after the program name. UsageError when they do not fit.
AssessArguments parse_arguments(const std::vector<std::string>& args);

/// Runs the command: reads the answers as a stream, loads the program directory's data once
/// (at the first set), scores every set as it is read and writes its result to `out` at
/// once, messages to `err`. Returns the exit status.
int run_assess(const AssessArguments& args, std::istream& in, std::ostream& out, std::ostream& err);

/// The whole program: parses, runs, reports. `self` is the program's own path (its folder is
/// the default program directory).
int main_with(const std::vector<std::string>& args, const std::filesystem::path& self,
              std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace slik::cli
