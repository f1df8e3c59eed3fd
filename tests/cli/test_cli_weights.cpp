// assess --uncertainty and the tidy formats of --explain, on the program directory the build
// generated: the weight intervals end where rescoring with a moved weight puts another
// application first, and the tidy table carries the same figures as the JSON, a row per
// batch and application.

#include "cli/assess_command.hpp"
#include "tests/cli/cli_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace slik::cli {
namespace {

using json = nlohmann::json;

using test_fixture::Assessed;

// Takes raw text and leaves the status to the caller, because some tests here expect a batch to
// fail.
Assessed run(const std::string& input, const std::vector<std::string>& extra) {
    return test_fixture::assess(input, extra);
}

json run_json(const json& answers, const std::vector<std::string>& extra) {
    const Assessed r = run(answers.dump(), extra);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
}

// Seventeen digits reproduce a double exactly. The default of six would turn 0.4123457 into
// 0.412346 and blur the steps of 1e-6 that the interval test makes.
std::string weights_text(const std::array<double, 4>& w) {
    std::ostringstream s;
    s.precision(17);
    s << w[0] << ',' << w[1] << ',' << w[2] << ',' << w[3];
    return s.str();
}

// Sets one weight to x and scales the others so that the sum and their mutual ratios stay the
// same. From four times 0.25 with x = 0.4, the others become 0.25 * 0.6 / 0.75 = 0.2. The other
// weights may not all be 0, as their sum is the divisor.
std::array<double, 4> moved(const std::array<double, 4>& w, std::size_t aspect, double x) {
    double others = 0;
    for (std::size_t c = 0; c < 4; ++c)
        if (c != aspect) others += w[c];
    const double sum = others + w[aspect];
    std::array<double, 4> out{};
    for (std::size_t c = 0; c < 4; ++c) out[c] = c == aspect ? x : w[c] * (sum - x) / others;
    return out;
}

// Keeps empty fields: `a;;b` gives three parts and an empty line gives one. Quotes have no special
// meaning, so it suits only cells that do not contain the separator.
std::vector<std::string> split(const std::string& line, char at) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == at)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

TEST(CliWeights, IntervalsEndWhereRescoringPutsAnotherFirst) {
    ASSERT_FALSE(test_fixture::app_dir().empty()) << "SLIK_APP_DIR is not set";
    const json batch = test_fixture::typical_batch();
    const std::array<double, 4> w{0.25, 0.25, 0.25, 0.25};
    json result = run_json(batch, {"--uncertainty", "10", "--seed", "7"});
    ASSERT_TRUE(result.contains("gewichtsgevoeligheid"));
    const json ws = result["gewichtsgevoeligheid"];
    result.erase("gewichtsgevoeligheid");
    result.erase("stabiliteit");
    EXPECT_EQ(result, run_json(batch, {})) << "the option changes no result";
    EXPECT_EQ(ws["eerste"], result["toep"][0]);

    // Scores the batch again with the given weights and returns the application that comes first,
    // independently of the reported intervals.
    const auto first_at = [&](const std::array<double, 4>& weights) {
        return run_json(batch, {"--weights", weights_text(weights)})["toep"][0];
    };
    std::size_t ends_checked = 0;
    for (std::size_t a = 0; a < 4; ++a) {
        // The names stand in the order of the weights, so index `a` selects the same aspect here
        // and in `moved`.
        const std::string aspect =
            std::array{"kosten_baten", "emissies", "volumes", "natuur_sys"}[a];
        SCOPED_TRACE(aspect);
        const json& iv = ws["aspecten"][aspect];
        EXPECT_EQ(iv["gewicht"], 0.25);
        EXPECT_EQ(iv["bereik"], json::array({0.0, 1.0}));
        const double low = iv["van"], high = iv["tot"];
        EXPECT_LE(low, 0.25);
        EXPECT_GE(high, 0.25);
        // `side` points out of the interval: -1 at the lower end, 1 at the upper end.
        for (const auto& [end, takeover, side] : {std::tuple{low, iv["overname_onder"], -1.0},
                                                  std::tuple{high, iv["overname_boven"], 1.0}}) {
            // No takeover means that the first application keeps its place up to the edge of the
            // range, so the end must be 0 or 1.
            if (takeover.is_null()) {
                EXPECT_TRUE(end == 0.0 || end == 1.0);
                continue;
            }
            ++ends_checked;
            // Tests just outside and just inside the end. For an upper end of 0.4, the weight
            // 0.400001 must put the takeover first and 0.399999 must still leave the original
            // first.
            EXPECT_EQ(first_at(moved(w, a, end + side * 1e-6)), takeover);
            EXPECT_EQ(first_at(moved(w, a, end - side * 1e-6)), ws["eerste"]);
        }
    }
    // If every end lay on the edge of the range, the loop would have compared no rescoring at all
    // and the test would pass without proving anything.
    EXPECT_GT(ends_checked, 0u) << "the batch shows no crossing";
}

TEST(CliWeights, TheOptionsTakeOnlyWholeNumbersInRange) {
    const struct {
        std::vector<std::string> args;
        // The accepted cases sit on the limits: 1 and 1000000 samples, and seeds 0 and
        // 18446744073709551615, the largest 64-bit unsigned value. The rejected ones lie just
        // beyond them or use a sign, an exponent or hexadecimal digits.
        const char* message;  // empty: accepted
    } cases[] = {
        {{"--uncertainty", "1"}, ""},
        {{"--uncertainty", "1000000", "--seed", "18446744073709551615"}, ""},
        {{"--uncertainty", "1000", "--seed", "0"}, ""},
        {{"--uncertainty", "0"}, "--uncertainty verwacht een geheel aantal"},
        {{"--uncertainty", "1000001"}, "--uncertainty verwacht een geheel aantal"},
        {{"--uncertainty", "-5"}, "--uncertainty verwacht een geheel aantal"},
        {{"--uncertainty", "1e3"}, "--uncertainty verwacht een geheel aantal"},
        {{"--uncertainty", ""}, "--uncertainty verwacht een geheel aantal"},
        {{"--uncertainty", "10", "--seed", "18446744073709551616"},
         "--seed verwacht een geheel getal"},
        {{"--uncertainty", "10", "--seed", "+3"}, "--seed verwacht een geheel getal"},
        {{"--uncertainty", "10", "--seed", "0x10"}, "--seed verwacht een geheel getal"},
        {{"--seed", "3"}, "--seed hoort bij --uncertainty"},
        {{"--uncertainty"}, "--uncertainty verwacht een waarde"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"assess", "--answers", "x.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        if (std::string(c.message).empty()) {
            // Accepted options are only parsed, as x.json is merely a name and a run would have to
            // read it.
            EXPECT_NO_THROW(parse_arguments(args));
            continue;
        }
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(main_with(args, "/nonexistent/slikwijzer-cli", in, out, err), bad_usage);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_TRUE(out.str().empty());
    }
    const AssessArguments a =
        parse_arguments({"assess", "--answers", "x.json", "--uncertainty", "250", "--seed", "42"});
    EXPECT_EQ(a.uncertainty.samples, 250u);
    EXPECT_EQ(a.uncertainty.seed, 42u);
}

TEST(CliWeights, TheTidyTableCarriesTheExplanationAndTheIntervals) {
    ASSERT_FALSE(test_fixture::app_dir().empty()) << "SLIK_APP_DIR is not set";
    json batches = json::array({test_fixture::typical_batch(), test_fixture::typical_batch()});
    // The second batch gets an id to recognise its row by, and a wrong answer so that it fails
    // while the first is scored.
    batches[1]["id"] = "tweede";
    batches[1]["Organische fractie"] = "geen getal";
    const std::vector<std::string> options = {"--explain", "--uncertainty", "5"};
    std::vector<std::string> csv_args = options;
    csv_args.insert(csv_args.end(), {"--format", "csv"});
    const Assessed csv = run(batches.dump(), csv_args);
    ASSERT_EQ(csv.status, value_error) << "the second batch fails";
    const Assessed plain = run(batches.dump(), {"--format", "csv"});
    // The same batches and options as JSON, which supply the expected value for each table cell.
    const json jsons = json::parse(run(batches.dump(), options).out);
    const json& j = jsons[0];

    std::istringstream lines(csv.out);
    std::vector<std::vector<std::string>> table;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        table.push_back(split(line, ';'));
    }
    std::istringstream plain_lines(plain.out);
    std::string plain_header;
    std::getline(plain_lines, plain_header);
    plain_header.pop_back();
    const std::vector<std::string> base = split(plain_header, ';');
    // A header, eight applications of the first batch and one row for the failed second batch.
    ASSERT_EQ(table.size(), 1u + 8u + 1u);
    const std::vector<std::string>& header = table[0];
    ASSERT_GT(header.size(), base.size());
    EXPECT_TRUE(std::equal(base.begin(), base.end(), header.begin()))
        << "the table's own columns come first, unchanged";
    for (const auto& row : table) EXPECT_EQ(row.size(), header.size());

    // Looks columns up by name, so the checks do not depend on where the added columns stand. An
    // unknown name is reported and yields the index just past the last column.
    const auto column = [&](const std::string& name) {
        const auto it = std::find(header.begin(), header.end(), name);
        EXPECT_NE(it, header.end()) << name;
        return static_cast<std::size_t>(it - header.begin());
    };
    // The table writes a decimal comma, so `0,25` becomes `0.25` before conversion. stod throws on
    // an empty cell, hence the callers use it only where a number must be.
    const auto number = [](std::string text) {
        std::replace(text.begin(), text.end(), ',', '.');
        return std::stod(text);
    };
    std::size_t firsts = 0;
    for (std::size_t r = 1; r <= 8; ++r) {
        const auto& row = table[r];
        const std::string& name = row[column("toepassing")];
        SCOPED_TRACE(name);
        // The explanation covers scored applications only; the others must have an empty cell
        // instead of a 0.
        const bool scored = j["uitleg"].contains(name);
        if (scored) {
            const json& e = j["uitleg"][name];
            EXPECT_DOUBLE_EQ(number(row[column("percentiel")]), e["percentiel"].get<double>());
            EXPECT_EQ(row[column("doel_label")], e["doel_label"]);
            EXPECT_EQ(row[column("beste_label")], e["beste_label"] ? "ja" : "nee");
            for (const char* aspect : {"kosten_baten", "emissies", "volumes", "natuur_sys"}) {
                const json& change = e["aspecten"][aspect]["verandering"];
                const std::string& cell = row[column(std::string("verandering_") + aspect)];
                if (change.is_null())
                    EXPECT_EQ(cell, "niet haalbaar");
                else
                    EXPECT_DOUBLE_EQ(number(cell), change.get<double>());
            }
            // The first step of the explanation belongs to the columns whose names end in
            // `baggeren`.
            EXPECT_EQ(row[column("stap_baggeren")], e["stappen"][0]["keuze"]);
            EXPECT_DOUBLE_EQ(number(row[column("aandeel_kosten_baten_baggeren")]),
                             e["stappen"][0]["aandeel_kosten_baten"].get<double>());
        } else {
            EXPECT_EQ(row[column("percentiel")], "");
        }
        const bool first = name == j["gewichtsgevoeligheid"]["eerste"];
        EXPECT_EQ(row[column("eerste")], first ? "ja" : "nee");
        // The intervals describe only the application in first place, so in other rows their cells
        // stay empty and there is nothing more to compare.
        if (!first) {
            EXPECT_EQ(row[column("gewicht_van_kosten_baten")], "");
            continue;
        }
        ++firsts;
        for (const char* aspect : {"kosten_baten", "emissies", "volumes", "natuur_sys"}) {
            const json& iv = j["gewichtsgevoeligheid"]["aspecten"][aspect];
            EXPECT_DOUBLE_EQ(number(row[column(std::string("gewicht_van_") + aspect)]),
                             iv["van"].get<double>());
            EXPECT_DOUBLE_EQ(number(row[column(std::string("gewicht_tot_") + aspect)]),
                             iv["tot"].get<double>());
            // A missing takeover is null in JSON and an empty cell in the table.
            EXPECT_EQ(
                row[column(std::string("overname_boven_") + aspect)],
                iv["overname_boven"].is_null() ? "" : iv["overname_boven"].get<std::string>());
        }
    }
    EXPECT_EQ(firsts, 1u);
    // The failed batch is one row with its reason and empty added cells.
    const auto& failed = table.back();
    EXPECT_EQ(failed[0], "tweede");
    EXPECT_FALSE(failed[column("fout")].empty());
    EXPECT_EQ(failed[column("eerste")], "");
}

TEST(CliWeights, TheWorkbookHasTheAddedColumns) {
    ASSERT_FALSE(test_fixture::app_dir().empty()) << "SLIK_APP_DIR is not set";
    const test::TempDir dir;
    const auto file = dir.path() / "uit.xlsx";
    const Assessed r =
        run(test_fixture::typical_batch().dump(),
            {"--explain", "--uncertainty", "5", "--format", "xlsx", "--out", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto book = xlsx::Workbook::open(file);
    auto sheet = book.sheet(std::size_t{0});
    std::vector<std::string> header;
    // The header ends at the first cell that holds no text; the limit of 80 only keeps the loop
    // finite.
    for (int c = 1; c <= 80; ++c) {
        const auto v = sheet.value(1, c);
        if (!std::holds_alternative<std::string>(v)) break;
        header.push_back(std::get<std::string>(v));
    }
    // Must come before `header[14]`, the fifteenth column, where the added columns begin.
    ASSERT_GE(header.size(), 15u);
    EXPECT_EQ(header[14], "percentiel");
    // The label stability's columns follow the weight intervals'.
    EXPECT_EQ(header.back(), "volledig_berekend");
    EXPECT_NE(std::find(header.begin(), header.end(), "opmerking_gewichten"), header.end());
    // Converts the position in `header` to the sheet's column number, which starts at 1.
    const auto at = [&](const std::string& name) {
        return static_cast<int>(std::find(header.begin(), header.end(), name) - header.begin()) + 1;
    };
    int firsts = 0;
    // Row 1 is the header, so the eight applications are in rows 2 to 9.
    for (int row = 2; row <= 9; ++row) {
        const auto v = sheet.value(row, at("eerste"));
        ASSERT_TRUE(std::holds_alternative<std::string>(v));
        if (std::get<std::string>(v) != "ja") continue;
        ++firsts;
        // The cell must hold a real number, not text that looks like one, so a spreadsheet can
        // calculate with it.
        EXPECT_TRUE(std::holds_alternative<double>(sheet.value(row, at("gewicht_van_volumes"))));
    }
    EXPECT_EQ(firsts, 1);
}

}  // namespace
}  // namespace slik::cli
