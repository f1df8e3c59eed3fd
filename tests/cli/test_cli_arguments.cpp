/*
 * Pins how command-line words become an AssessArguments value, and which exit status and text
 * follow when they cannot. Some checks call parse_arguments directly and read the fields or expect
 * a UsageError. Others pass the same words to main_with together with string streams, so the
 * status, the output and the error text can be compared without starting a process. The last test
 * goes round the parser and hands a filled AssessArguments to run_assess. Paths under /nonexistent
 * keep the failing runs away from real data, so they have to stop at the parser or at the first
 * read.
 */
#include "cli/assess_command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace slik::cli {
namespace {

TEST(CliArguments, AcceptedCommandLines) {
    // A --step value reads as application:position=step. In the second one the source holds a
    // backslash followed by the letter n, not a newline; the parser turns those two characters
    // into the real line break expected in steps[1].
    const auto a = parse_arguments(
        {"assess", "--answers", "-", "--weights", "1,0,0.5,0", "--sediment-emissions", "off",
         "--sort", "Kosten aflopend", "--step", "Storten:1=Per as", "--step",
         "Op de kant:0=Schuifboot +\\nDraadkraan", "--program-dir", "/tmp/app"});
    EXPECT_EQ(a.answers, "-");
    EXPECT_EQ(a.weights, (std::array<double, 4>{1, 0, 0.5, 0}));
    EXPECT_FALSE(a.sediment_emissions);
    EXPECT_EQ(a.sort, "Kosten aflopend");
    // ASSERT rather than EXPECT, because the lines below index the vector and would read past its
    // end if a step were missing.
    ASSERT_EQ(a.steps.size(), 2u);
    EXPECT_EQ(a.steps[0].application, "Storten");
    EXPECT_EQ(a.steps[0].position, 1u);
    EXPECT_EQ(a.steps[0].step, "Per as");
    EXPECT_EQ(a.steps[1].step, "Schuifboot +\nDraadkraan");
    EXPECT_EQ(a.program_dir, std::filesystem::path("/tmp/app"));

    // Only the required option is given, so whatever else the result holds is a default: four
    // equal weights that add up to 1, sediment emissions on, JSON output.
    const auto defaults = parse_arguments({"assess", "--answers", "a.json"});
    EXPECT_EQ(defaults.weights, (std::array<double, 4>{0.25, 0.25, 0.25, 0.25}));
    EXPECT_TRUE(defaults.sediment_emissions);
    EXPECT_EQ(defaults.sort, "Beste resultaten");
    EXPECT_EQ(defaults.format, OutputFormat::json);
    EXPECT_EQ(parse_arguments({"assess", "--answers", "-", "--format", "jsonl"}).format,
              OutputFormat::jsonl);
    EXPECT_EQ(parse_arguments({"assess", "--answers", "-", "--format", "csv"}).format,
              OutputFormat::csv);
    // xlsx is accepted here because --out names a file; BadUsageExitsTwo has the same format
    // without --out and expects a refusal.
    const auto xlsx =
        parse_arguments({"assess", "--answers", "-", "--format", "xlsx", "--out", "r.xlsx"});
    EXPECT_EQ(xlsx.format, OutputFormat::xlsx);
    EXPECT_EQ(xlsx.out, std::filesystem::path("r.xlsx"));
    // The *_given flags tell a value the user typed from a default that happens to be equal.
    // Joined with ||, one flag set by mistake fails the check; the && on the next line needs all
    // three set.
    EXPECT_FALSE(defaults.weights_given || defaults.sediment_given || defaults.sort_given);
    EXPECT_TRUE(a.weights_given && a.sediment_given && a.sort_given);
    EXPECT_FALSE(defaults.uncertainty.samples);
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value, so a seed read through
    // a signed integer or a double would not survive. The first pair spells out its type because
    // the nested braces after it give the compiler nothing to deduce from.
    for (const auto& [n, seed] :
         {std::pair<const char*, const char*>{"1", "0"}, {"1000000", "18446744073709551615"}}) {
        const auto u =
            parse_arguments({"assess", "--answers", "-", "--uncertainty", n, "--seed", seed});
        EXPECT_EQ(u.uncertainty.samples, std::stoull(n));
        EXPECT_EQ(u.uncertainty.seed, std::stoull(seed));
    }
    const auto report = parse_arguments({"report", "--answers", "b.slikwijzer", "--out", "r.pdf"});
    EXPECT_EQ(report.command, Command::report);
    EXPECT_EQ(report.out, std::filesystem::path("r.pdf"));
}

TEST(CliArguments, WeightsFollowThePanelsRuleAndSayWhenCapped) {
    struct Case {
        const char* weights;
        std::array<double, 4> expected;
        std::vector<std::string> notes;
    };
    // Spaces around the list and a leading plus are accepted, and exactly 1 gives no note. Above 1
    // the weight becomes 1, with one note per capped weight in the order typed. The note quotes
    // the user's own text, so 1e3 is reported as 1e3 and not as 1000. Weights are not rescaled to
    // a sum of 1: the last case keeps 1, 0, 1 and 0.1.
    const Case cases[] = {
        {"1,0,0.5,0", {1, 0, 0.5, 0}, {}},
        {" 0.2,+0.3,1,0 ", {0.2, 0.3, 1, 0}, {}},
        {"1.7,0,0,0", {1, 0, 0, 0}, {"--weights: 1.7 is groter dan 1 en telt als 1"}},
        {"2,0,1e3,0.1",
         {1, 0, 1, 0.1},
         {"--weights: 2 is groter dan 1 en telt als 1",
          "--weights: 1e3 is groter dan 1 en telt als 1"}},
    };
    for (const Case& c : cases) {
        const auto a = parse_arguments({"assess", "--answers", "a.json", "--weights", c.weights});
        EXPECT_EQ(a.weights, c.expected) << c.weights;
        EXPECT_EQ(a.notes, c.notes) << c.weights;
    }
    // Capping works only from above and only for finite numbers: -1 is not raised to 0, inf is not
    // lowered to 1, and an empty place between two commas does not count as 0.
    for (const char* bad : {"1,0,0,-1", "1,0,0,x", "1,0,0,inf", "1,0,0,nan", "1,0,,0"})
        EXPECT_THROW(parse_arguments({"assess", "--answers", "a.json", "--weights", bad}),
                     UsageError)
            << bad;

    // The note reaches the error stream before the command runs.
    std::istringstream in;
    std::ostringstream out, err;
    // The answers file does not exist, so this run cannot succeed; its status is ignored because
    // only what comes first on the error stream matters.
    main_with({"assess", "--answers", "/nonexistent/a.json", "--weights", "1.5,0,0,0"},
              "/nonexistent/slikwijzer-cli", in, out, err);
    // rfind with position 0 can match only at the very start, which makes it a prefix test: it
    // gives 0 or npos.
    EXPECT_EQ(err.str().rfind("slikwijzer-cli: --weights: 1.5 is groter dan 1 en telt als 1\n", 0),
              0u)
        << err.str();
}

TEST(CliArguments, BadUsageExitsTwo) {
    // Several rows differ in one detail from a line accepted elsewhere. "Storten:1=Per as" is
    // valid, so the rows near it try a missing position, an unknown application, position 9, a
    // step that does not belong there, and the same step at position 2. The --out rows show both
    // sides of that rule: xlsx and report need it, csv refuses it.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"score", "--answers", "a.json"},
        {"assess"},
        {"assess", "--answers"},
        {"assess", "--answers", "a.json", "--weights", "1,0,0"},
        {"assess", "--answers", "a.json", "--weights", "1,0,0,x"},
        {"assess", "--answers", "a.json", "--weights", "1,0,0,-1"},
        {"assess", "--answers", "a.json", "--sediment-emissions", "yes"},
        {"assess", "--answers", "a.json", "--sort", "Naam"},
        {"assess", "--answers", "a.json", "--step", "Storten=Per as"},
        {"assess", "--answers", "a.json", "--step", "Stort:1=Per as"},
        {"assess", "--answers", "a.json", "--step", "Storten:9=Per as"},
        {"assess", "--answers", "a.json", "--step", "Storten:1=Snijkopzuiger"},
        {"assess", "--answers", "a.json", "--step", "Storten:2=Per as"},
        {"assess", "--answers", "a.json", "--frobnicate", "1"},
        {"assess", "--answers", "a.json", "--format", "ods"},
        {"assess", "--answers", "a.json", "--format", "xlsx"},
        {"assess", "--answers", "a.json", "--format", "csv", "--out", "a.csv"},
        {"report", "--answers", "a.json"},
        {"report", "--answers", "a.json", "--out", "a.pdf", "--format", "json"},
    };
    for (const auto& args : bad) {
        std::istringstream in;
        std::ostringstream out, err;
        // The first case has no words, and back() on an empty vector is undefined, hence the
        // separate label.
        EXPECT_EQ(main_with(args, "/nonexistent/slikwijzer-cli", in, out, err), bad_usage)
            << (args.empty() ? std::string("(none)") : args.back());
        // One line of its own, then where the help is; never the whole help.
        const std::string text = err.str();
        EXPECT_EQ(text.rfind("slikwijzer-cli: ", 0), 0u) << text;
        // Exactly two newlines: one ends the message, one ends the pointer to the help. A message
        // that echoed a line break from the input would make it three.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
        EXPECT_TRUE(text.ends_with("\nzie slikwijzer-cli --help\n")) << text;
        EXPECT_TRUE(out.str().empty());
    }
}

// Each option as --option value and as --option=value; what cannot be read says which
// option it was.
TEST(CliArguments, OptionsInBothFormsAndTheirMessages) {
    const auto spaced = parse_arguments({"assess", "--answers", "-", "--weights", "1,0,0,0",
                                         "--step", "Storten:1=Per as", "--format", "csv"});
    // "--step=Storten:1=Per as" holds two equals signs. The option has to be split at the first
    // one, since the second belongs to the value.
    const auto joined = parse_arguments(
        {"assess", "--answers=-", "--weights=1,0,0,0", "--step=Storten:1=Per as", "--format=csv"});
    for (const AssessArguments* a : {&spaced, &joined}) {
        EXPECT_EQ(a->answers, "-");
        EXPECT_EQ(a->weights, (std::array<double, 4>{1, 0, 0, 0}));
        ASSERT_EQ(a->steps.size(), 1u);
        EXPECT_EQ(a->steps[0].step, "Per as");
        EXPECT_EQ(a->format, OutputFormat::csv);
    }
    // A value is taken as given, a dash in front included.
    EXPECT_EQ(parse_arguments({"assess", "--answers", "-x.json"}).answers, "-x.json");

    // An unknown option is reported by name alone, so --bogus=3 is named as --bogus. An empty
    // value after the equals sign differs from an absent one: "--out=" asks for a file name, a
    // final "--out" asks for a value. In the last case the line break inside the step is echoed as
    // a backslash and an n, which keeps the message on one line.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"assess", "--answers", "a.json", "--bogus"}, "onbekende optie --bogus"},
        {{"assess", "--bogus=3", "--answers", "a.json"}, "onbekende optie --bogus"},
        {{"assess", "--answers", "a.json", "-x"}, "onbekende optie -x"},
        {{"assess", "--answers", "a.json", "stray"}, "onverwacht argument \"stray\""},
        {{"--bogus"}, "onbekende optie --bogus"},
        {{"assess", "--answers"}, "--answers verwacht een waarde"},
        {{"assess", "--answers", "a.json", "--out"}, "--out verwacht een waarde"},
        {{"assess", "--answers=", "--step"}, "--step verwacht een waarde"},
        {{"assess", "--answers", "a.json", "--out=", "--explain"},
         "--out verwacht een bestandsnaam"},
        {{"assess", "--answers", "a.json", "--step", "Storten:1=x\ny"}, "x\\ny"},
    };
    for (const auto& c : cases) {
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(main_with(c.args, "/nonexistent/slikwijzer-cli", in, out, err), bad_usage);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
}

TEST(CliArguments, HelpAndVersionInEveryPlace) {
    // Asking for help wins over an otherwise incomplete line: "assess -h" has no --answers and the
    // report line has no --out, yet both end with ok.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"},
                                                 {"--help"},
                                                 {"help"},
                                                 {"assess", "-h"},
                                                 {"report", "--answers", "a.json", "--help"}}) {
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(main_with(args, "/x/slikwijzer-cli", in, out, err), ok);
        EXPECT_EQ(out.str(), usage_text());
        EXPECT_TRUE(err.str().empty());
    }
    for (const char* flag : {"-V", "--version"}) {
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(main_with({flag}, "/x/slikwijzer-cli", in, out, err), ok);
        EXPECT_EQ(out.str().rfind("slikwijzer-cli ", 0), 0u) << out.str();
    }
    std::istringstream lines(usage_text());
    for (std::string line; std::getline(lines, line);) {
        std::size_t columns = 0;
        // Counts characters rather than bytes by skipping UTF-8 continuation bytes, which have the
        // form 10xxxxxx. For é, bytes C3 A9, C3 counts and A9 does not, so it takes one column.
        for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_LE(columns, 80u) << line;
    }
}

TEST(CliArguments, HelpExplainsTheCommand) {
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(main_with({"--help"}, "/x/slikwijzer-cli", in, out, err), ok);
    // The entries with a leading newline and two spaces tie each exit code to the start of its own
    // line; a bare digit could match anywhere in the text.
    for (const char* word : {"assess",
                             "--answers",
                             "--weights",
                             "--sediment-emissions",
                             "--sort",
                             "--step",
                             "--program-dir",
                             "--format",
                             "csv",
                             "xlsx",
                             "--out",
                             "--uncertainty",
                             "--seed",
                             "report",
                             ".slikwijzer",
                             "slikwijzer-report",
                             "Afsluitcode",
                             "\n  0 gelukt",
                             "\n  2 verkeerd gebruik",
                             "\n  3 een ontbrekend of onbruikbaar antwoord",
                             "\n  4 een verkeerd ingevulde catalogus",
                             "\n  5 een ontbrekend of onleesbaar bestand"})
        EXPECT_NE(out.str().find(word), std::string::npos) << word;
}

// Input that cannot be read as answers fails before the program directory is needed; an
// array loads the data at its first set, so there the absent data comes first.
TEST(CliArguments, UnreadableAnswersAreBadUsage) {
    struct Case {
        std::string answers, text;
        int status;
        const char* message;
    };
    // In "not json" the n could still open null, so the second byte is the first that cannot fit.
    // 42 is valid JSON but neither an object nor an array, and the byte FF never occurs in UTF-8.
    // The array of numbers is the one case with another status, because its failure is the absent
    // data file.
    const Case cases[] = {
        {"-", "not json", bad_usage, "geen geldige JSON bij byte 2"},
        {"-", "42", bad_usage, "JSON-object of een array"},
        {"-", R"({"Zand fractie": true})", bad_usage, "niet true"},
        {"-", "{\"a\": \"\xFF\"}", bad_usage, "geen geldige UTF-8"},
        {"-", "[1, 2]", unreadable, "ref_scens.json"},
        {"/nonexistent/answers.json", "", bad_usage, "bestaat niet"},
        {"/", "", bad_usage, "is een map"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        std::ostringstream out, err;
        // Filled by hand, so the parser plays no part and the other fields keep their defaults.
        // The text goes in through the input stream, which is empty for the two cases that name a
        // path.
        AssessArguments a;
        a.answers = c.answers;
        a.program_dir = "/nonexistent";
        EXPECT_EQ(run_assess(a, in, out, err), c.status) << c.text;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty()) << c.text;
    }
}

}  // namespace
}  // namespace slik::cli
