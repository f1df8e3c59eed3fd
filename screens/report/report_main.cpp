// slikwijzer-report: the PDF report of one batch without a display, the program behind
// "slikwijzer-cli report". It holds the Qt Gui that slikwijzer-cli does without.

#include "common/version.hpp"
#include "cli/answers_input.hpp"
#include "cli/assess_command.hpp"
#include "cli/batch_session.hpp"
#include "cli/private_folder.hpp"
#include "common/platform.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/settings.hpp"
#include "common/utf8.hpp"
#include "screens/report/report_pdf.hpp"
#include "session/assessment_report.hpp"
#include "session/program_info.hpp"

#include <QGuiApplication>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace slik;
namespace fs = std::filesystem;

// Prints under the name of the command the user typed, not that of this program, and hands the
// status back so that a caller can report and return in one statement. The message may quote a
// file name or input, hence the conversion to valid UTF-8.
int fail(int status, const std::string& message) {
    std::cerr << "slikwijzer-cli report: " << valid_utf8(message) << "\n";
    return status;
}

// The one set of answers of a JSON input; the report is of one batch.
std::optional<assessment::ProjectAnswers> one_set(const std::string& name, std::string& error) {
    // Declared before the choice of source because the stream buffer belongs to it: the file has
    // to stay open until read_answers is done. The name "-" keeps standard input as the source.
    std::ifstream file;
    std::streambuf* source = std::cin.rdbuf();
    if (name != "-") {
        file.open(path_from_utf8(name), std::ios::binary);
        if (!file) {
            error = "kan het antwoordenbestand niet openen: " + name;
            return std::nullopt;
        }
        source = file.rdbuf();
    }
    std::optional<assessment::ProjectAnswers> answers;
    // The callback keeps the answers or sets the error. An error set here is more specific than
    // the reader's own, so end.error is used just when the callback left none.
    const cli::InputEnd end = cli::read_answers(*source, {}, [&](cli::AnswersSet&& set) {
        if (set.in_array) {
            error = "report maakt het rapport van één partij: geef één JSON-object, geen array";
            return false;
        }
        if (!set.answers) {
            error = set.error;
            return false;
        }
        answers = std::move(set.answers);
        return true;
    });
    if (error.empty() && !end.error.empty()) error = end.error;
    if (!error.empty()) return std::nullopt;
    return answers;
}

// Works from arguments to exit status: help and version are answered before the command is
// checked, so they work without "report". The path in self supplies the program directory when the
// arguments name none.
int run(const std::vector<std::string>& args, const fs::path& self) {
    cli::AssessArguments parsed;
    try {
        parsed = cli::parse_arguments(args);
    } catch (const cli::UsageError& e) {
        std::cerr << cli::usage_error_text(valid_utf8(e.what()));
        return cli::bad_usage;
    }
    if (parsed.help) {
        std::cout << cli::usage_text();
        return cli::ok;
    }
    if (parsed.version) {
        std::cout << "slikwijzer-report " << program_version << "\n";
        return cli::ok;
    }
    if (parsed.command != cli::Command::report) {
        std::cerr << cli::usage_error_text("slikwijzer-report maakt alleen het rapport (report)");
        return cli::bad_usage;
    }
    // Notes go to standard error and do not change the exit status.
    for (const std::string& note : parsed.notes) std::cerr << "slikwijzer-cli: " << note << "\n";
    const fs::path program_dir = parsed.program_dir.value_or(self.parent_path());

    // The input is first tried as a saved assessment, which brings its own settings; otherwise it
    // is read as a plain JSON object of answers.
    std::optional<session::SavedAssessment> saved;
    try {
        saved = cli::saved_assessment_of(parsed.answers);
    } catch (const cli::UsageError& e) {
        return fail(cli::bad_usage, e.what());
    }
    std::optional<assessment::ProjectAnswers> answers;
    if (saved) {
        answers.emplace(saved->answers);
    } else {
        std::string error;
        answers = one_set(parsed.answers, error);
        if (!answers) return fail(cli::bad_usage, error);
    }

    // Settings are layered: first the command line's values, then those of a saved assessment,
    // except where the option was given explicitly. With a saved file and just a sort option
    // given, the weights come from the file and the order from the command line.
    session::ReportInputs in;
    in.settings.asp_weights = parsed.weights;
    in.settings.check_state[4] = parsed.sediment_emissions ? 1 : 0;
    in.settings.sort_status = parsed.sort;
    if (saved) {
        // This copies the whole array, switch 4 included, so an explicit sediment option has to be
        // applied again afterwards.
        in.settings.check_state = saved->settings.check_state;
        if (!parsed.weights_given) in.settings.asp_weights = saved->settings.asp_weights;
        if (parsed.sediment_given) in.settings.check_state[4] = parsed.sediment_emissions ? 1 : 0;
        if (!parsed.sort_given) in.settings.sort_status = saved->settings.sort_status;
    }
    try {
        // Interrupted, the report's write leaves nothing beside it.
        const cli::OutputInProgress output(*parsed.out);
        cli::BatchSession batches(program_dir, cli::batch_settings(parsed, saved));
        if (saved) {
            const std::string note = session::catalogue_note(*saved, batches.fingerprints(),
                                                             batches.data().version_date);
            if (!note.empty()) std::cerr << "slikwijzer-cli report: " << note << "\n";
        }
        // The parts that do not depend on scoring are filled in before score() runs, because its
        // callback builds the report from this same object.
        in.outline = report::questionnaire_outline();
        in.mail_to = load_settings(program_dir).mail_to;
        in.fingerprints = batches.fingerprints();
        batches.score(*answers,
                      [&](session::RefreshController& refresh,
                          const catalogue::CatalogueState& state, const std::vector<std::string>&) {
                          // The two pointers refer to objects handed to the callback, so the
                          // report is built and written inside it rather than after score()
                          // returns.
                          in.refresh = &refresh;
                          in.catalogue = &state;
                          report::write_report_pdf(session::build_assessment_report(in),
                                                   program_dir, *parsed.out);
                      });
    } catch (const ValueError& e) {
        return fail(cli::value_error, e.what());
    } catch (const TypeError& e) {
        return fail(cli::type_error, e.what());
    } catch (const std::exception& e) {
        return fail(cli::unreadable, e.what());
    }
    return cli::ok;
}

}  // namespace

int main(int argc, char** argv) {
    // No display is needed: the PDF is drawn without a window unless the caller chose a
    // platform.
    if (const std::string windowless = platform::windowless_toolkit_platform();
        !windowless.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", windowless.c_str());
    // Qt chooses its platform while this object is constructed, so the environment variable has to
    // be set by now. The constructor also takes argc by reference and may remove options it
    // recognises, such as -platform, from argv.
    QGuiApplication app(argc, argv);
    platform::binary_standard_streams();
    // Registered before run(), so that the clean-up is in place when the work starts.
    cli::remove_private_folders_on_signal();
    return run(platform::utf8_arguments(argc, argv),
               platform::executable_path(argc > 0 ? argv[0] : ""));
}
