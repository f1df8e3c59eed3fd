// The command line of slikwijzer-cli (and of slikwijzer-report, which takes the same): CLI11
// splits it into subcommands and options (--opt value and --opt=value alike); what a value
// may be is checked here, with our own Dutch messages, and the help is our own text.
#include "assessment/application_chains.hpp"
#include "assessment/result_ordering.hpp"
#include "assessment/weights.hpp"
#include "cli/assess_command.hpp"
#include "cli/explain_fields.hpp"
#include "common/file_names.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <sstream>

namespace slik::cli {

namespace fs = std::filesystem;

namespace {

// The panel's rule; a weight above 1 is not capped silently.
double parse_weight(const std::string& text, std::vector<std::string>& notes) {
    const auto weight = assessment::parse_weight(text);
    if (!weight) throw UsageError("--weights: \"" + text + "\" is geen getal van 0 of meer");
    // The note travels in AssessArguments to the error stream; the run itself goes on with the
    // capped value.
    if (weight->capped) notes.push_back("--weights: " + text + " is groter dan 1 en telt als 1");
    return weight->value;
}

// Turns a backslash followed by n into a line break, so that a step name with a line break can be
// typed on one line. Other backslashes stay as they are, also one at the very end, where there is
// no next character to look at.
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

// Splits at the first colon and at the first equals sign after it, so the step itself may hold
// either sign: A:2=B=C gives application A, position 2 and step B=C. Name, position and step are
// then checked in that order, each check relying on the one before.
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
    // The whole text must be digits: 2x stops before the end, -1 does not parse as an unsigned
    // number, and a number too large for size_t sets ec.
    if (ec != std::errc() || end != position.data() + position.size() || position.empty())
        throw UsageError("--step: positie \"" + position + "\" is geen geheel getal");
    const auto& apps = assessment::alle_toepassingen;
    if (std::find(apps.begin(), apps.end(), c.application) == apps.end())
        throw UsageError("--step: onbekende toepassing \"" + c.application + "\"");
    // template_index is reached only with a name found in the list above. The chain is the
    // unchanged template, so an earlier --step has no influence on what a later one may choose.
    const auto keten = assessment::initial_ketens()[assessment::template_index(c.application)];
    // Positions count from 0: a chain of five steps takes 0 to 4.
    if (c.position >= keten.size())
        throw UsageError("--step: de keten van \"" + c.application + "\" heeft geen stap " +
                         position);
    // The step now at this position decides the kind, and only steps of that kind may replace it.
    // For transport the short transport steps are accepted besides the regular choices.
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

// Names are compared exactly, so JSON in capitals is refused. A new format also needs its name in
// the error text of --format and a place in the --out checks at the end of interpret.
constexpr std::array<std::pair<std::string_view, OutputFormat>, 4> output_formats = {{
    {"json", OutputFormat::json},
    {"jsonl", OutputFormat::jsonl},
    {"csv", OutputFormat::csv},
    {"xlsx", OutputFormat::xlsx},
}};

// The options of a scoring subcommand as written; their values are checked in `interpret`.
struct WrittenOptions {
    // An empty string here can mean either not given or given empty; interpret asks CLI11 for the
    // count of the option to tell them apart.
    std::string answers, weights, sediment, sort, program_dir, format, out, uncertainty, seed;
    std::vector<std::string> steps;
    bool explain = false;
    bool help = false;
};

// Every option of assess and report. A value is taken as given, even one that begins with a
// dash ("-" is standard input).
void add_scoring_options(CLI::App& command, WrittenOptions& w) {
    // CLI11 keeps references to these fields and fills them during the parse, so w must stay in
    // place until then. Of a repeated option the last value counts: --sort A --sort B sorts by B.
    for (auto [name, target] : {std::pair<const char*, std::string*>{"--answers", &w.answers},
                                {"--weights", &w.weights},
                                {"--sediment-emissions", &w.sediment},
                                {"--sort", &w.sort},
                                {"--program-dir", &w.program_dir},
                                {"--format", &w.format},
                                {"--out", &w.out},
                                {"--uncertainty", &w.uncertainty},
                                {"--seed", &w.seed}})
        command.add_option(name, *target)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Each --step takes exactly one value and all of them are kept in the order given. Without the
    // limit of one, a vector option would also swallow the arguments that follow.
    command.add_option("--step", w.steps)->expected(1)->take_all();
    command.add_flag("--explain", w.explain);
}

// The subcommands: a name, what it is, and the options it takes. Another one is a value of
// Command, an entry here with its own options function (positional files included, as
// `command.add_option("files", w.files)`), and its checks in `interpret`.
struct Subcommand {
    std::string_view name;
    Command command;
    void (*add_options)(CLI::App&, WrittenOptions&);
};
// The position in this table also indexes the written and subs arrays in parse_arguments, which
// take their size from it.
constexpr std::array<Subcommand, 2> commands = {{
    {"assess", Command::assess, add_scoring_options},
    {"report", Command::report, add_scoring_options},
}};

// The list must not be empty. Only the name of an option is shown, so --foo=1 is reported as
// --foo; a lone dash counts as an argument, not as an option.
std::string first_unknown(const std::vector<std::string>& remaining) {
    const std::string& first = remaining.front();
    if (first.size() > 1 && first[0] == '-')
        return "onbekende optie " + first.substr(0, first.find('='));
    return "onverwacht argument \"" + first + "\"";
}

// CLI11's own complaints, in Dutch and naming the option.
std::string dutch_parse_error(const CLI::ParseError& e, const CLI::App& command) {
    // The option is recognised by searching CLI11's message for the long names of this command.
    // The longest match wins, so that a name which is the beginning of another does not hide it.
    const std::string what = e.what();
    std::string option;
    for (const CLI::Option* o : command.get_options())
        for (const std::string& name : o->get_lnames())
            if (what.find("--" + name) != std::string::npos && name.size() + 2 > option.size())
                option = "--" + name;
    if (option.empty()) return "de opdrachtregel is niet te lezen: " + what;
    // This depends on the wording of CLI11's message; if that changes, the complaint falls through
    // to the one about a missing value.
    if (what.find("flag override") != std::string::npos) return option + " neemt geen waarde";
    return option + " verwacht een waarde";
}

// Checks values one option at a time and the combinations last; the first problem found is the one
// reported. The _given flags record what was really written, since a default value alone cannot
// show that.
AssessArguments interpret(Command command, const WrittenOptions& w, const CLI::App& sub) {
    AssessArguments a;
    a.command = command;
    const auto given = [&](const char* name) { return sub.count(name) > 0; };
    if (!given("--answers")) throw UsageError("--answers ontbreekt");
    a.answers = w.answers;
    if (given("--weights")) {
        std::vector<double> weights;
        std::stringstream parts(w.weights);
        for (std::string part; std::getline(parts, part, ',');)
            weights.push_back(parse_weight(part, a.notes));
        // getline yields no empty part after a final comma, so 1,1,1,1, would count as four; hence
        // the look at the last character. An empty text gives no parts, and the size test then
        // keeps back() from being called on it.
        if (weights.size() != 4 || w.weights.back() == ',')
            throw UsageError("--weights verwacht vier getallen, W1,W2,W3,W4");
        std::copy(weights.begin(), weights.end(), a.weights.begin());
        a.weights_given = true;
    }
    if (given("--sediment-emissions")) {
        if (w.sediment != "on" && w.sediment != "off")
            throw UsageError("--sediment-emissions verwacht on of off");
        a.sediment_emissions = w.sediment == "on";
        a.sediment_given = true;
    }
    if (given("--sort")) {
        const auto& s = assessment::sort_orderings;
        if (std::find(s.begin(), s.end(), w.sort) == s.end())
            throw UsageError(
                "--sort verwacht \"Beste resultaten\", \"Kosten aflopend\" of \"Emissies "
                "aflopend\"");
        a.sort = w.sort;
        a.sort_given = true;
    }
    for (const std::string& step : w.steps) a.steps.push_back(parse_step(step));
    if (given("--program-dir")) a.program_dir = path_from_utf8(w.program_dir);
    const bool format_given = given("--format");
    if (format_given) {
        const auto it = std::find_if(output_formats.begin(), output_formats.end(),
                                     [&](const auto& f) { return f.first == w.format; });
        if (it == output_formats.end())
            throw UsageError("--format verwacht json, jsonl, csv of xlsx, niet \"" + w.format +
                             "\"");
        a.format = it->second;
    }
    if (given("--out")) {
        if (w.out.empty()) throw UsageError("--out verwacht een bestandsnaam");
        a.out = path_from_utf8(w.out);
    }
    if (given("--uncertainty"))
        take_uncertainty_option("--uncertainty", w.uncertainty, a.uncertainty);
    if (given("--seed")) take_uncertainty_option("--seed", w.seed, a.uncertainty);
    a.explain = w.explain;
    // Done after both options are stored, so the order in which they were written does not matter.
    check_uncertainty_request(a.uncertainty);
    if (a.command == Command::report) {
        // Tests whether --format was written, not its value: json is also the default, and report
        // refuses even that when it is spelled out.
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

}  // namespace

AssessArguments parse_arguments(const std::vector<std::string>& args) {
    AssessArguments a;
    // Only as the first word; whatever follows it is ignored.
    if (!args.empty() && args[0] == "help") {
        a.help = true;
        return a;
    }
    CLI::App app("", "slikwijzer-cli");
    // Called without a name this removes CLI11's own help flag, which would end the parse with an
    // exception; help is an ordinary flag here and is acted on after the parse.
    app.set_help_flag();
    app.allow_extras();
    bool help = false;
    bool version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("-V,--version", version);
    // The subcommands hold references into this array, so it must not move or be resized before
    // interpret has read it.
    std::array<WrittenOptions, commands.size()> written;
    std::array<CLI::App*, commands.size()> subs{};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        subs[i] = app.add_subcommand(std::string(commands[i].name));
        subs[i]->set_help_flag();
        subs[i]->add_flag("-h,--help", written[i].help);
        // What is left is named as unknown, in Dutch, after the parse.
        subs[i]->allow_extras();
        commands[i].add_options(*subs[i], written[i]);
    }
    // None is allowed as well, so that --help and --version work alone; a missing subcommand is
    // reported at the end.
    app.require_subcommand(0, 1);

    // CLI11 reads "--out=" as "--out" and takes the next argument for it; an empty value
    // written so is an empty value.
    std::vector<std::string> reversed;
    // CLI11's vector overload of parse takes the arguments from the back, hence the reversal. For
    // --out= the empty value is pushed before the name, so that the name is read first and the
    // empty value right after it.
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
        if (arg->size() > 3 && arg->starts_with("--") && arg->back() == '=') {
            reversed.emplace_back();
            reversed.push_back(arg->substr(0, arg->size() - 1));
        } else {
            reversed.push_back(*arg);
        }
    }
    const CLI::App* failing = &app;
    try {
        app.parse(std::move(reversed));
    } catch (const CLI::ParseError& e) {
        // An error inside a subcommand concerns its options, which the top level does not know, so
        // the message is matched against that subcommand.
        for (CLI::App* sub : subs)
            if (sub->parsed()) failing = sub;
        throw UsageError(dutch_parse_error(e, *failing));
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!subs[i]->parsed()) continue;
        // Help comes before the checks on leftovers and values, so assess --help works without
        // --answers.
        if (written[i].help || help) {
            a.help = true;
            return a;
        }
        if (!subs[i]->remaining().empty()) throw UsageError(first_unknown(subs[i]->remaining()));
        return interpret(commands[i].command, written[i], *subs[i]);
    }
    if (help) {
        a.help = true;
        return a;
    }
    if (version && app.remaining().empty()) {
        a.version = true;
        return a;
    }
    const auto& remaining = app.remaining();
    // Without a subcommand, a leftover that looks like an option is named; a plain word, a lone
    // dash or nothing at all gets the message below.
    if (!remaining.empty() && remaining.front().size() > 1 && remaining.front()[0] == '-')
        throw UsageError(first_unknown(remaining));
    throw UsageError("het eerste argument moet \"assess\" of \"report\" zijn");
}

// Line breaks in the message, for example from a quoted step name, are written as a backslash and
// n, which is also how parse_step accepts them.
std::string usage_error_text(std::string_view message) {
    std::string line;
    for (const char c : message) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return "slikwijzer-cli: " + line + "\nzie slikwijzer-cli --help\n";
}

}  // namespace slik::cli
