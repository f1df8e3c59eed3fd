/*
 * Tests how step templates become the chains of five applications, and which applications a
 * project's answers allow. In the first half a set of templates is combined with a table read from
 * a JSON fixture; editing a template must show up in the next assembly, and broken tables must end
 * in an exception. In the second half a record with fractions and soil classes goes through the
 * decision rules. The list of allowed applications and the list of reasons for the others are
 * checked against each other, so a changed rule has to change both.
 */
#include "assessment/application_chains.hpp"
#include "assessment/feasibility.hpp"

#include "common/errors.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace slik::assessment {
namespace {

using scoring::StepKey;

// Returns a fresh copy on each call, which lets the tests damage their table without affecting one
// another.
ChainTemplateTable fixture_table() {
    return load_chain_template_table(test::fixtures_dir() / "assessment" /
                                     chain_template_file_name("20210618"));
}

// Steps that are absent stay in the result as std::nullopt, so positions in the returned list
// equal row positions in the chain.
std::vector<StepKey> keys_of(const scoring::ChainTable& t) {
    std::vector<StepKey> out;
    for (const auto& r : t.rows) out.push_back(r.stappen);
    return out;
}

// Wraps the text in the optional type explicitly, so that the expected lists can hold steps and
// std::nullopt side by side.
StepKey k(const char* s) { return std::string(s); }

TEST(ApplicationChains, AssemblyFromInitialTemplates) {
    const auto chains = assemble_chains(initial_ketens(), fixture_table());
    // One list per application, in the order of short_toepassingen, which also names the chain in
    // a failure message. The positions are dredging, first transport, intermediate station, second
    // transport and application; a direct chain such as the first leaves the two in the middle
    // empty.
    const std::vector<StepKey> expected[5] = {
        {k("draadkraan"), k("schip"), std::nullopt, std::nullopt, k("storten")},
        // "transport1" of the bank chain is the table's row 11, column 2.
        {k("graafmachine"), k("as"), std::nullopt, std::nullopt, k("kant")},
        {k("snijkopzuiger"), k("leiding"), k("doorgangsdepot"), k("as"), k("oever")},
        {k("snijkopzuiger"), k("leiding"), k("doorgangsdepot"), k("as"), k("dijk")},
        {k("snijkopzuiger"), k("leiding"), std::nullopt, std::nullopt, k("weiland")},
    };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(keys_of(chains[i]), expected[i]) << short_toepassingen[i];
}

TEST(ApplicationChains, ReplaceKetenChangesOneTemplateAndTheAssembledChain) {
    Ketens ketens = initial_ketens();
    // The arguments are the name to look for, the zero-based position in the template and the new
    // step. Position 1 is the first transport, so "Per as" must come out as "as" in row 1 of the
    // assembled chain.
    replace_keten(ketens, "Storten", 1, "Per as");
    EXPECT_EQ(ketens[0][1], "Per as");
    // Chains do not follow later edits of the templates; they have to be assembled again after a
    // replacement, as is done here and after the next one.
    auto chains = assemble_chains(ketens, fixture_table());
    EXPECT_EQ(chains[0].rows[1].stappen, k("as"));

    // Taken after the first replacement, so the comparison below shows only what the second one
    // changes.
    const Ketens before = ketens;
    replace_keten(ketens, "Op de kant", 0, "Tractor met pomp");
    // Template 1 belongs to "Op de kant" and is the only one that may differ; the other seven must
    // stay as they were.
    for (std::size_t i = 0; i < 8; ++i)
        if (i != 1) {
            EXPECT_EQ(ketens[i], before[i]);
        }
    EXPECT_EQ(ketens[1][0], "Tractor met pomp");
    chains = assemble_chains(ketens, fixture_table());
    EXPECT_EQ(chains[1].rows[0].stappen, k("tractor_pomp"));

    // A step shared by many templates changes all of them.
    replace_keten(ketens, "Snijkopzuiger", 0, "Tractor met pomp");
    // Templates 2 to 7 start with the named step, so one call changes six of them.
    for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(ketens[i][0], "Tractor met pomp");
    // Position 7 is refused with an exception, so a wrong index does not pass unnoticed.
    EXPECT_THROW(replace_keten(ketens, "Storten", 7, "Per as"), MissingEntryError);
}

TEST(ApplicationChains, StepKeyMappingAndKinds) {
    // A name without a short key comes back unchanged, including its line break, and so does a key
    // that is already short. Mapping a step twice is therefore harmless for these values.
    EXPECT_EQ(map_step(k("Toepassen als\nDijkversterking")), k("Toepassen als\nDijkversterking"));
    EXPECT_EQ(map_step(k("Per leiding")), k("leiding"));
    EXPECT_EQ(map_step(k("schip")), k("schip"));
    EXPECT_EQ(map_step(std::nullopt), std::nullopt);
    EXPECT_EQ(map_step(k("transport per as")), k("transport per as"));  // case matters
    struct Case {
        const char* step;
        StepKind kind;
    };
    // Both the short "Per schip" and the long "Transport per as" count as transport. An
    // intermediate station, a treatment and an application belong to neither kind.
    for (const Case& c :
         {Case{"Snijkopzuiger", StepKind::dredging}, Case{"Per schip", StepKind::transport},
          Case{"Transport per as", StepKind::transport}, Case{"Doorgangsdepot", StepKind::none},
          Case{"Fysische verbetering", StepKind::none}, Case{"Storten", StepKind::none}})
        EXPECT_EQ(step_kind(c.step), c.kind) << c.step;
    EXPECT_EQ(alle_stappen(StepKind::dredging).size(), 4u);
    EXPECT_EQ(alle_stappen(StepKind::transport)[1], "Transport per leiding");
    EXPECT_TRUE(alle_stappen(StepKind::none).empty());
    // The last entry of a template is the application itself, which is what a lookup by
    // application name relies on.
    EXPECT_EQ(template_of(initial_ketens(), "Weilanddepot").back(), "Weilanddepot");
    // "Weiland" is only the beginning of "Weilanddepot"; a partial name must not find a template.
    EXPECT_THROW(template_index("Weiland"), MissingEntryError);
}

TEST(ApplicationChains, BadTablesFail) {
    const Ketens ketens = initial_ketens();
    ChainTemplateTable table = fixture_table();
    // Row 40 is the last of the 41 rows and column 4 holds the application. The row count stays
    // right, so this error can be noticed only by looking at the applications themselves.
    table.rows[40][4] = k("Storten");  // two chains for "storten", none for "dijk"
    EXPECT_THROW(assemble_chains(ketens, table), ValueError);
    // Loads the table again to undo the edit, so that the missing last row is the only defect
    // left.
    table = fixture_table();
    table.rows.resize(40);
    EXPECT_THROW(assemble_chains(ketens, table), MissingEntryError);

    // Three ways for the text to be unusable: columns are absent, it is not JSON at all, or, in
    // the last one, all five columns exist but a cell holds the number 1 where a step name or null
    // belongs. All three end in the same exception type.
    EXPECT_THROW(parse_chain_template_table("{\"columns\": [\"baggeren\"], \"data\": []}"),
                 MissingEntryError);
    EXPECT_THROW(parse_chain_template_table("not json"), MissingEntryError);
    EXPECT_THROW(
        parse_chain_template_table(
            R"({"index":[0],"columns":["baggeren","transport1","tussenstation","transport2","toepassing"],"data":[["a",1,null,null,"b"]]})"),
        MissingEntryError);
    test::TempDir dir;
    EXPECT_THROW(load_chain_template_table(dir / "absent.json"), MissingEntryError);
    // The file is found whatever the case of its name.
    std::filesystem::create_directories(dir / "Local_scripts/Benchmarks");
    // Directories and file name are written in a different case from the usual one. The content is
    // that of the normal fixture, so finding 41 rows proves that this file was read.
    test::write_file(dir / "Local_scripts/Benchmarks/20210618_DF_KETENS.JSON",
                     test::read_file(test::fixtures_dir() / "assessment" /
                                     chain_template_file_name("20210618")));
    EXPECT_EQ(load_chain_template_table(chain_template_path(dir.path(), "20210618")).rows.size(),
              41u);
}

// Takes the pairs by value and moves them on, so a test can write a whole record as one braced
// list.
ProjectAnswers answers(std::vector<std::pair<std::string, Value>> entries) {
    return ProjectAnswers(std::move(entries));
}

// Compares the allowed applications in order, so the expected lists must follow the order in which
// stroomschema reports them. The cases sit on or near limits: clay 20 is already too much for
// "Wegophoging", which asks for less than 20, while clay 8 still leaves it allowed. "Storten"
// appears when a class was chosen and found not applicable, not when the choice is still open.
TEST(Feasibility, Stroomschema) {
    using L = std::vector<std::string>;
    struct Case {
        const char* name;
        double sand, silt, clay, organic;
        const char *land, *water, *spreading;
        L expected;
    };
    // The fractions need not add up to 100: "no category" has 48 + 22 + 5 + 0 = 75, fits none of
    // the rules and yields an empty list without an exception.
    const Case cases[] = {
        {"category 1",
         60,
         35,
         5,
         3,
         "Klasse industrie",
         "Klasse B",
         "Verspreidbaar over aangrenzend perceel",
         {"Op de kant", "Weilanddepot", "Oeverblokken", "Terreinophoging", "Wegophoging"}},
        {"category 3, clay 20",
         30,
         50,
         20,
         5,
         "Altijd toepasbaar",
         "Kies klasse",
         "Kies klasse",
         {"Terreinophoging", "Afdekken Stortplaats", "Dijkversterking"}},
        {"clay 8 is category 1",
         60,
         32,
         8,
         0,
         "Klasse wonen",
         "Kies klasse",
         "Kies klasse",
         {"Terreinophoging", "Wegophoging"}},
        {"organic 6 is category 5",
         60,
         30,
         4,
         6,
         "Klasse wonen",
         "Kies klasse",
         "Kies klasse",
         {"Terreinophoging"}},
        {"no category", 48, 22, 5, 0, "Altijd toepasbaar", "Kies klasse", "Kies klasse", {}},
        {"organic 50 keeps oever out",
         20,
         20,
         10,
         50,
         "Kies klasse",
         "Vrij toepasbaar",
         "Kies klasse",
         {}},
        {"everything polluted",
         60,
         35,
         5,
         3,
         "Niet toepasbaar",
         "Niet toepasbaar",
         "Niet verspreidbaar over aangrenzend perceel",
         {"Storten"}},
        {"land allowed, water polluted",
         60,
         35,
         5,
         3,
         "Klasse wonen",
         "Niet toepasbaar",
         "Kies klasse",
         {"Terreinophoging", "Wegophoging", "Storten"}},
        {"all classes unchosen", 60, 35, 5, 3, "Kies klasse", "Kies klasse", "Kies klasse", {}},
    };
    for (const Case& c : cases) {
        // Sand and clay go in as text, silt and organic as numbers, to cover both forms of an
        // answer. The cast to int makes std::to_string write "60" instead of "60.000000".
        const auto a = answers({{"Zand fractie", std::to_string(static_cast<int>(c.sand))},
                                {"Silt fractie", c.silt},
                                {"Klei fractie", std::to_string(static_cast<int>(c.clay))},
                                {"Organische fractie", c.organic},
                                {"Toepassen op landbodem", std::string(c.land)},
                                {"Toepassen op waterbodem", std::string(c.water)},
                                {"Verspreiden op aangrenzend perceel", std::string(c.spreading)}});
        EXPECT_EQ(stroomschema(a), c.expected) << c.name;
        // Every application left out, and only those, is told why.
        const auto reasons = ruled_out_reasons(a);
        std::vector<std::string> out;
        for (const RuledOut& r : reasons) {
            out.push_back(r.application);
            EXPECT_FALSE(r.reasons.empty()) << c.name << ": " << r.application;
            EXPECT_EQ(std::find(c.expected.begin(), c.expected.end(), r.application),
                      c.expected.end())
                << c.name;
        }
        // Together with the check that no application is in both lists, the sizes show that none
        // was forgotten. In the first case five are allowed, so three must have reasons.
        EXPECT_EQ(out.size() + c.expected.size(), alle_toepassingen.size()) << c.name;
    }
    // The class placeholder 50 matches no class.
    const auto placeholders = answers({{"Zand fractie", 60.0},
                                       {"Silt fractie", 35.0},
                                       {"Klei fractie", 5.0},
                                       {"Organische fractie", 3.0},
                                       {"Toepassen op landbodem", 50.0},
                                       {"Toepassen op waterbodem", 50.0},
                                       {"Verspreiden op aangrenzend perceel", 50.0}});
    // The fractions are those of "category 1", so the empty result comes from the classes alone.
    EXPECT_TRUE(stroomschema(placeholders).empty());
}

// The reason names the answer whose choice failed the rule and what the rule asks for.
TEST(Feasibility, ReasonsNameTheChoicesThatRuleAChainOut) {
    // An empty result means the application is not among the ruled out ones; a misspelt name would
    // give the same, so the names must match exactly.
    const auto reasons_of = [](const ProjectAnswers& a, std::string_view application) {
        for (const RuledOut& r : ruled_out_reasons(a))
            if (r.application == application) return r.reasons;
        return std::vector<std::string>{};
    };
    // Clay 25 and sand 45 are chosen to break one rule each: 25 is not below 20 for "Wegophoging"
    // and 45 is not below 40 for "Dijkversterking". The land class is acceptable for both, so the
    // fraction is the only reason given.
    const auto a = answers({{"Zand fractie", 45.0},
                            {"Silt fractie", 30.0},
                            {"Klei fractie", 25.0},
                            {"Organische fractie", 3.0},
                            {"Toepassen op landbodem", std::string("Klasse wonen")},
                            {"Toepassen op waterbodem", std::string("Niet toepasbaar")},
                            {"Verspreiden op aangrenzend perceel",
                             std::string("Niet verspreidbaar over aangrenzend perceel")}});
    EXPECT_EQ(reasons_of(a, "Oeverblokken"),
              std::vector<std::string>{"Toepassen op waterbodem is \"Niet toepasbaar\"; nodig is "
                                       "\"Vrij toepasbaar\", \"Klasse A\" of \"Klasse B\""});
    EXPECT_EQ(reasons_of(a, "Op de kant"),
              std::vector<std::string>{
                  "Verspreiden op aangrenzend perceel is \"Niet verspreidbaar over aangrenzend "
                  "perceel\"; nodig is \"Vrij verspreidbaar\" of \"Verspreidbaar over "
                  "aangrenzend perceel\""});
    EXPECT_EQ(reasons_of(a, "Wegophoging"),
              std::vector<std::string>{"Klei fractie is 25 %; nodig is minder dan 20 %"});
    EXPECT_EQ(reasons_of(a, "Dijkversterking"),
              std::vector<std::string>{"Zand fractie is 45 %; nodig is minder dan 40 %"});
    EXPECT_TRUE(reasons_of(a, "Storten").empty());  // feasible: water "Niet toepasbaar"

    // An unchosen class and too much organic matter are both named for the blocks.
    const auto b = answers({{"Zand fractie", 20.0},
                            {"Silt fractie", 20.0},
                            {"Klei fractie", 10.0},
                            {"Organische fractie", 50.0},
                            {"Toepassen op landbodem", std::string("Kies klasse")},
                            {"Toepassen op waterbodem", 50.0},
                            {"Verspreiden op aangrenzend perceel", std::string("Kies klasse")}});
    // The stored number 50.0 is reported as a choice not made yet and is not quoted as a class.
    // The organic limit is strict, so exactly 50 fails, and the class is named before the
    // fraction.
    EXPECT_EQ(reasons_of(b, "Oeverblokken"),
              (std::vector<std::string>{"Toepassen op waterbodem is nog niet gekozen; nodig is "
                                        "\"Vrij toepasbaar\", \"Klasse A\" of \"Klasse B\"",
                                        "Organische fractie is 50 %; nodig is minder dan 50 %"}));
    // Only the last reason is compared, since the class also fails here. This limit is inclusive:
    // 5 would pass.
    EXPECT_EQ(reasons_of(b, "Afdekken Stortplaats").back(),
              "Organische fractie is 50 %; nodig is ten hoogste 5 %");
    // Without any answers no application is ruled out, which agrees with the eight allowed ones in
    // the next test.
    EXPECT_TRUE(ruled_out_reasons(ProjectAnswers()).empty());
}

// Having no fractions at all is a valid state and allows everything, but once some are given the
// record must be complete. A silent default for the rest would produce a list that looks final.
TEST(Feasibility, NoFractionsAllowsAllAndPartialFractionsFail) {
    EXPECT_EQ(stroomschema(ProjectAnswers()).size(), 8u);
    EXPECT_THROW(stroomschema(answers({{"Zand fractie", std::string("60")}})), ValueError);
    EXPECT_THROW(stroomschema(answers({{"Zand fractie", std::string("60")},
                                       {"Silt fractie", std::string("30")},
                                       {"Klei fractie", std::string("5.5")},
                                       {"Organische fractie", 3.0}})),
                 ValueError);
    // Fractions complete but a class missing.
    EXPECT_THROW(stroomschema(answers({{"Zand fractie", 60.0},
                                       {"Silt fractie", 30.0},
                                       {"Klei fractie", 5.0},
                                       {"Organische fractie", 3.0}})),
                 ValueError);
}

}  // namespace
}  // namespace slik::assessment
