// assess --uncertainty on the program directory the build generated: the stability is added
// beside the results, changes none of them, repeats with its seed and reaches the tidy table.

#include "cli/assess_command.hpp"
#include "tests/cli/cli_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace slik::cli {
namespace {

using json = nlohmann::json;

// For runs that must succeed. The status check is not fatal, because the function returns a value,
// so after a failure the caller still receives whatever was written.
std::string run(const json& answers, const std::vector<std::string>& extra) {
    const test_fixture::Assessed r = test_fixture::assess(answers.dump(), extra);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(CliUncertainty, AddsTheStabilityAndChangesNoResult) {
    ASSERT_FALSE(test_fixture::app_dir().empty()) << "SLIK_APP_DIR is not set";
    const json batch = test_fixture::typical_batch();
    // Not const, unlike the other results: the two added sections are erased from it further down
    // to leave the plain result.
    json sampled = json::parse(run(batch, {"--uncertainty", "300", "--seed", "9"}));
    const json again = json::parse(run(batch, {"--uncertainty", "300", "--seed", "9"}));
    const json other = json::parse(run(batch, {"--uncertainty", "300", "--seed", "10"}));
    const json plain = json::parse(run(batch, {}));
    EXPECT_EQ(sampled, again);
    ASSERT_TRUE(sampled.contains("stabiliteit"));
    // Another seed must change the figures; otherwise the equality above would also hold if the
    // seed were ignored.
    EXPECT_NE(sampled["stabiliteit"]["toepassingen"], other["stabiliteit"]["toepassingen"]);
    const json s = sampled["stabiliteit"];
    sampled.erase("stabiliteit");
    sampled.erase("gewichtsgevoeligheid");
    // Once both added sections are gone, every remaining number must equal that of the run without
    // the option.
    EXPECT_EQ(sampled, plain);

    EXPECT_EQ(s["steekproeven"], 300);
    EXPECT_EQ(s["startwaarde"], 9);
    EXPECT_GT(s["gevarieerde_waarden"].get<int>(), 0);
    ASSERT_EQ(s["toepassingen"].size(), 5u);
    for (const auto& [name, a] : s["toepassingen"].items()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(a["CE label"], plain["labels"][name]["CE label"]);
        double total = 0;
        for (const auto& [label, p] : a["labelkansen"].items()) total += p.get<double>();
        // The tolerance allows for rounding in adding up the chances of the separate labels.
        EXPECT_NEAR(total, 1.0, 1e-12);
        // The certainty is the chance of the label that the batch gets without sampling, not
        // simply the largest chance.
        EXPECT_EQ(a["zekerheid"], a["labelkansen"][a["CE label"].get<std::string>()]);
        const double lo = a["score_interval_5_95"][0], hi = a["score_interval_5_95"][1];
        EXPECT_LE(lo, hi);
        EXPECT_GE(a["kans_zelfde_rang"].get<double>(), 0.0);
        EXPECT_LE(a["kans_zelfde_rang"].get<double>(), 1.0);
    }
}

TEST(CliUncertainty, TheTidyTableGainsItsColumns) {
    ASSERT_FALSE(test_fixture::app_dir().empty()) << "SLIK_APP_DIR is not set";
    const json batch = test_fixture::typical_batch();
    const std::string plain = run(batch, {"--format", "csv"});
    const std::string csv = run(batch, {"--format", "csv", "--uncertainty", "50"});
    std::istringstream lines(csv), plain_lines(plain);
    std::string line, plain_line;
    std::getline(lines, line);
    std::getline(plain_lines, plain_line);
    // Rows end in \r\n and getline removes only the \n. The \r has to go before this header can
    // serve as the start of the longer one.
    plain_line.pop_back();  // \r
    // The stability's columns close the row, after the weight intervals'.
    const std::string columns =
        ";kans_D;kans_C;kans_B;kans_A;kans_A+;kans_A++;zekerheid;score_p5;score_p95;"
        "kans_zelfde_rang;steekproeven;volledig_berekend\r";
    ASSERT_EQ(line.rfind(plain_line + ";", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(columns)) << line;
    // Steps back over n separators from the end. For `a;b;c` and n = 2 it finds positions 3 and 1
    // and returns `b;c`; a line with too few separators comes back whole.
    const auto last_fields = [](const std::string& l, std::size_t n) {
        std::size_t at = l.size();
        for (std::size_t k = 0; k < n && at != std::string::npos; ++k)
            at = at == 0 ? std::string::npos : l.rfind(';', at - 1);
        return at == std::string::npos ? l : l.substr(at + 1);
    };
    std::size_t scored = 0, unscored = 0;
    while (std::getline(lines, line) && std::getline(plain_lines, plain_line)) {
        plain_line.pop_back();
        ASSERT_EQ(line.rfind(plain_line + ";", 0), 0u) << line;
        line.pop_back();
        // Twelve columns were added. When all are empty, only the eleven separators between them
        // remain, which marks an application without a score.
        const std::string stability = last_fields(line, 12);
        if (stability == ";;;;;;;;;;;") {
            ++unscored;
        } else {
            ++scored;
            // The number of samples is the eleventh of the twelve fields, so it has a separator on
            // both sides.
            EXPECT_NE(stability.find(";50;"), std::string::npos) << stability;
        }
    }
    EXPECT_EQ(scored, 5u);
    EXPECT_EQ(unscored, 3u);
}

}  // namespace
}  // namespace slik::cli
