// assess --explain on the program directory the build generated: the explanation is added
// beside the results and changes none of them.

#include "cli/assess_command.hpp"
#include "tests/cli/cli_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace slik::cli {
namespace {

using json = nlohmann::json;

// A failing run is recorded with its error text first; if its output is not JSON, the parse then
// throws and ends the test.
json run(const json& answers, const std::vector<std::string>& extra) {
    const test_fixture::Assessed r = test_fixture::assess(answers.dump(), extra);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
}

TEST(CliExplain, AddsTheExplanationAndChangesNoResult) {
    ASSERT_FALSE(test_fixture::app_dir().empty()) << "SLIK_APP_DIR is not set";
    const json batch = test_fixture::typical_batch();
    // Runs once with the default weights and once with all weight on the first aspect, so the
    // explanation is checked under both settings.
    for (const std::vector<std::string>& weights :
         {std::vector<std::string>{}, std::vector<std::string>{"--weights", "1,0,0,0"}}) {
        std::vector<std::string> flags = {"--explain"};
        flags.insert(flags.end(), weights.begin(), weights.end());
        json explained = run(batch, flags);
        const json plain = run(batch, weights);
        ASSERT_TRUE(explained.contains("uitleg"));
        EXPECT_FALSE(plain.contains("uitleg"));
        // Copied before the erase. What is left of the explained result must then equal the plain
        // one in full, which catches a changed number as well as an extra key.
        const json uitleg = explained["uitleg"];
        explained.erase("uitleg");
        EXPECT_EQ(explained, plain);

        ASSERT_EQ(uitleg.size(), 5u);
        for (const auto& [name, e] : uitleg.items()) {
            SCOPED_TRACE(name);
            EXPECT_EQ(e["CE label"], plain["labels"][name]["CE label"]);
            const double p = e["percentiel"];
            EXPECT_GE(p, 0.0);
            EXPECT_LE(p, 100.0);
            // The score has to lie within the bounds given for its label, both ends included.
            const double lo = e["scoregrenzen"][0], hi = e["scoregrenzen"][1];
            const double score = e["CE score numeriek"];
            EXPECT_LE(lo, score);
            EXPECT_LE(score, hi);
            // The rule's text must begin with the label itself: rfind from position 0 yields 0 for
            // that case alone.
            EXPECT_EQ(e["regel"].get<std::string>().rfind(e["CE label"].get<std::string>(), 0), 0u);
            EXPECT_EQ(e["aspecten"].size(), 4u);
            EXPECT_EQ(e["stappen"].front()["stap"], "baggeren");
            EXPECT_EQ(e["stappen"].back()["stap"], "toepassing");
        }
    }
}

TEST(CliExplain, TheFlagTakesNoValue) {
    // --explain stands directly before --answers on purpose: a parser that gave it a value would
    // swallow --answers and leave x.json on its own.
    const AssessArguments a = parse_arguments({"assess", "--explain", "--answers", "x.json"});
    EXPECT_TRUE(a.explain);
    EXPECT_EQ(a.answers, "x.json");
    EXPECT_FALSE(parse_arguments({"assess", "--answers", "x.json"}).explain);
}

}  // namespace
}  // namespace slik::cli
