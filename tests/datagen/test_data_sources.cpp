// The committed data sources load, and the checks refuse content the program could not use.

#include "common/errors.hpp"
#include "datagen/catalogue_source.hpp"
#include "datagen/chain_source.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace slik;
using namespace slik::datagen;

namespace {

const std::filesystem::path data_dir = std::filesystem::path(SLIK_SOURCE_DIR) / "data";

// Parses afresh on each call, so a caller may damage the document it gets without affecting later
// cases.
nlohmann::json read_json(const std::string& name) {
    std::ifstream in(data_dir / name);
    return nlohmann::json::parse(in);
}

// Returns a reference into the document, so an edit through it changes the document itself. A
// label that is not found throws, which keeps a renamed column from turning a case below into one
// that changes nothing.
nlohmann::json& column(nlohmann::json& doc, const std::string& label) {
    for (auto& c : doc["columns"])
        if (c["label"] == label) return c;
    throw std::runtime_error("no column " + label);
}

}  // namespace

TEST(CatalogueSource, ShippedCatalogueLoadsWithEveryStepKeyFindingOnlyItsColumn) {
    const auto cat = load_catalogue(data_dir / "catalogue.json");
    EXPECT_EQ(cat.columns.size(), 17u);
    EXPECT_EQ(cat.matrix_rows.at(7).name, "volume_hergebruikt");
    // Steps are found by looking for a key inside the column labels, so a short key such as "as"
    // is easily matched by an unrelated label. Two matches are as bad as none, hence exactly one.
    for (const auto& check : step_key_matches(cat.column_labels()))
        EXPECT_EQ(check.matches.size(), 1u) << check.key;

    // Set 1 is the central one, between low at 0 and high at 2.
    const auto m = parameter_matrix(cat, 1);
    for (const char* key : {"graafmachine", "draadkraan", "snijkopzuiger", "tractor_pomp",
                            "schuifboot", "doorgangsdepot"})
        EXPECT_NO_THROW(m.sole_match("kosten_uitvoering", std::string(key))) << key;
    for (const char* key : {"leiding", "as", "schip"})
        EXPECT_NO_THROW(m.sole_match("kosten_transport", std::string(key))) << key;
    EXPECT_DOUBLE_EQ(m.sole_match("kosten_transport", std::string("as")), 0.25);
    // A pipeline costs less per km than the road, even before the road's return trip.
    EXPECT_LT(m.sole_match("kosten_transport", std::string("leiding")),
              m.sole_match("kosten_transport", std::string("as")));
}

TEST(CatalogueSource, ParameterSetsSpanLowCentralHigh) {
    const auto cat = load_catalogue(data_dir / "catalogue.json");
    const auto low = parameter_matrix(cat, 0), mid = parameter_matrix(cat, 1),
               high = parameter_matrix(cat, 2);
    EXPECT_DOUBLE_EQ(mid.cell("kosten_uitvoering", "storten_h"), 45.0);
    EXPECT_LT(low.cell("kosten_uitvoering", "storten_h"), 45.0);
    EXPECT_GT(high.cell("kosten_uitvoering", "storten_h"), 45.0);
    // Shares without a range are the same in every set.
    EXPECT_DOUBLE_EQ(low.cell("volume_hergebruikt", "kant_h"),
                     high.cell("volume_hergebruikt", "kant_h"));
    // Cells without a central value are skipped, as comparisons with NaN are false. For the same
    // reason a central value whose low or high counterpart is NaN fails here, so the three sets
    // must be filled in the same places.
    for (std::size_t r = 0; r < mid.rows(); ++r)
        for (std::size_t c = 0; c < mid.columns(); ++c)
            if (!std::isnan(mid.at(r, c))) {
                EXPECT_LE(low.at(r, c), mid.at(r, c));
                EXPECT_GE(high.at(r, c), mid.at(r, c));
            }
}

// Each case makes one change to a valid catalogue and names a part of the message it should cause.
// Checking the message matters: a document refused for some other reason would otherwise pass as
// the intended refusal.
TEST(CatalogueSource, RefusesContentTheReaderCouldNotUse) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> spoil;
        const char* message;
    };
    // The two label cases work through substrings: wegophoging_basis contains "as" and oeverkant_h
    // contains "kant", so each gives its key a second column to match.
    const std::vector<Case> cases = {
        {"25 under schuifboot",
         [](auto& d) { column(d, "schuifboot")["values"]["kosten_uitvoering"]["waarde"] = 25.0; },
         "25 under \"schuifboot\""},
        {"a second label holding \"as\"",
         [](auto& d) { column(d, "wegophoging_h")["label"] = "wegophoging_basis"; }, "\"as\""},
        {"a second label holding \"kant\"",
         [](auto& d) { column(d, "oever_h")["label"] = "oeverkant_h"; }, "\"kant\""},
        {"capacity row moved",
         [](auto& d) {
             auto& rows = d["variables_sheet_rows"];
             std::swap(rows[13], rows[14]);
         },
         "position 9"},
        {"parameter rows reordered",
         [](auto& d) { std::swap(d["matrix_rows"][0], d["matrix_rows"][1]); }, "in order"},
        {"header read by name missing", [](auto& d) { column(d, "kant_h")["header"] = "kant"; },
         "\"op de kant\""},
        {"low above central",
         [](auto& d) { column(d, "graafmachine")["values"]["kosten_uitvoering"]["laag"] = 99.0; },
         "laag above waarde"},
        {"value for an unknown row",
         [](auto& d) {
             column(d, "graafmachine")["values"]["kosten"] = {{"waarde", 1.0}};
         },
         "unknown row"},
    };
    for (const auto& c : cases) {
        auto doc = read_json("catalogue.json");
        // Runs outside the try block, so an edit that itself throws fails the test and is not
        // mistaken for a refusal.
        c.spoil(doc);
        try {
            // Reaching the next line means the content was accepted. An exception of a type other
            // than ValueError is not caught here and fails the test too.
            catalogue_from_json(doc);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(ChainSource, ShippedTableHoldsTheRowsTheAssessmentTakes) {
    const auto chains = load_chains(data_dir / "chains.json");
    // Row 40 is read below, so at least 41 rows must exist before the lookups make sense.
    ASSERT_GE(chains.rows.size(), 41u);
    // Stages count from 0, in the order of the table columns checked below: 4 is toepassing and 2
    // is tussenstation. An absent stage reads as an empty string.
    const auto key = [&](std::size_t row, std::size_t stage) {
        return chain_keys(chains.rows.at(row))[stage].value_or("");
    };
    EXPECT_EQ(key(9, 4), "storten");
    EXPECT_EQ(key(18, 4), "kant");
    EXPECT_EQ(key(40, 4), "dijk");
    EXPECT_EQ(key(8, 4), "weiland");
    EXPECT_EQ(key(22, 4), "oever");
    EXPECT_EQ(key(11, 2), "");

    const auto table = chain_table_json(chains);
    EXPECT_EQ(table["columns"], nlohmann::json({"baggeren", "transport1", "tussenstation",
                                                "transport2", "toepassing"}));
    // The table keeps display names, as in row 9, and chain_keys turns them into keys later. Row
    // 40 already holds the key "dijk", because step_key does not translate the display name of
    // that application.
    EXPECT_EQ(table["data"][40][4], "dijk");
    EXPECT_EQ(table["data"][9][0], "Schuifboot +\nDraadkraan");
    EXPECT_TRUE(table["data"][11][2].is_null());
}

TEST(ChainSource, RefusesTablesTheAssemblyWouldMisread) {
    const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> cases = {
        {"too short",
         [](auto& d) {
             // Erasing from index 40 leaves rows 0 to 39, one short of the last row the assessment
             // takes.
             auto& rows = d["rows"];
             rows.erase(rows.begin() + 40, rows.end());
         }},
        {"row 11 with a depot", [](auto& d) { d["rows"][11]["tussenstation"] = "Doorgangsdepot"; }},
        {"row 40 by display name",
         [](auto& d) { d["rows"][40]["toepassing"] = "Toepassen als\nDijkversterking"; }},
        {"row 9 not landfill", [](auto& d) { d["rows"][9]["toepassing"] = "Op de kant"; }},
        {"unknown transport", [](auto& d) { d["rows"][3]["transport1"] = "Per fiets"; }},
        {"rows out of order", [](auto& d) { d["rows"][5]["row"] = 6; }},
    };
    for (const auto& [name, spoil] : cases) {
        auto doc = read_json("chains.json");
        spoil(doc);
        EXPECT_THROW(chains_from_json(doc), ValueError) << name;
    }
}

// Two results are easy to miss: a combined name such as "Schuifboot +\nGraafmachine" gives the key
// of its second part, and a name without a mapping is passed through unchanged instead of being
// refused. The refusal of row 40 by display name rests on that second rule.
TEST(ChainSource, MapsDisplayNamesAndLeavesOtherCells) {
    EXPECT_EQ(step_key(std::string("Per as")), std::optional<std::string>("as"));
    EXPECT_EQ(step_key(std::string("Schuifboot +\nGraafmachine")),
              std::optional<std::string>("graafmachine"));
    EXPECT_EQ(step_key(std::string("Toepassen als\nDijkversterking")),
              std::optional<std::string>("Toepassen als\nDijkversterking"));
    EXPECT_EQ(step_key(std::nullopt), std::nullopt);
}

// The table in data/README.md is what a water manager reads to trust or challenge a value;
// it must not drift from the catalogue.
TEST(CatalogueSource, ReadmeListsEveryValueAsTheCatalogueHoldsIt) {
    std::ifstream in(data_dir / "README.md");
    // The extra parentheses keep this from being parsed as the declaration of a function.
    const std::string readme((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const auto cat = load_catalogue(data_dir / "catalogue.json");
    // Formats a number the way the JSON library prints it, so 45 must appear as 45.0 in the table.
    // NaN, which marks an absent bound, becomes an empty cell.
    const auto number = [](double x) {
        return std::isnan(x) ? std::string() : nlohmann::json(x).dump();
    };
    for (const auto& column : cat.columns)
        for (const auto& [row, e] : column.values) {
            // The fragment ends after the unit, so the cells that follow it in the README can be
            // reworded freely. Spacing and backquotes up to there must match exactly.
            const std::string line = "| " + column.sheet + " (`" + column.label + "`) | " + row +
                                     " | " + number(e.waarde) + " | " + number(e.laag) + " | " +
                                     number(e.hoog) + " | " + cat.row_info(row).unit + " | ";
            EXPECT_NE(readme.find(line), std::string::npos) << line;
        }
}
