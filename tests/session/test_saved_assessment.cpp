// The .slikwijzer file: what is written comes back value for value, and every file that
// cannot be used is refused with a Dutch message that says why.

#include "session/saved_assessment.hpp"

#include "common/errors.hpp"
#include "tests/support/batches.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace slik::session {
namespace {

using json = nlohmann::ordered_json;

// A complete assessment that the reader accepts. The tests take a fresh one each time and change a
// single thing, so a refusal can be traced to that change.
SavedAssessment sample() {
    SavedAssessment s;
    s.answers = test::typical_batch().entries();
    // The refusal case for a number out of range finds the second weight by its text "0.2,", so
    // changing this value means changing that case too.
    s.settings.asp_weights = {0.5, 0.2, 0.25, 0};
    s.settings.check_state = {1, 1, 1, 0, 0};
    s.settings.sort_status = "Emissies aflopend";
    s.ketens = assessment::initial_ketens();
    // Step 1 counts from 0, so this is the second step of "Storten". The changed step lets the
    // round trip show that the chains come from the file and not from the initial templates.
    assessment::replace_keten(s.ketens, "Storten", 1, "Per as");
    s.program_version = "0.1.0";
    s.data_version = "20210618";
    // The first workbook has a fingerprint as long as a SHA-256 in hexadecimal, the second has
    // none. Both forms must survive the round trip.
    s.workbooks = {{"Catalogus_outline_edit.xlsx", std::string(64, 'a')},
                   {"Invul_tabel_bdvariabelen_V9.xlsx", std::nullopt}};
    s.saved_at = "2024-05-01T10:00:00";
    return s;
}

TEST(SavedAssessment, WhatIsWrittenIsReadBackValueForValueInOrder) {
    SavedAssessment s = sample();
    // Number answers (after a fraction rebalancing, a distance typed as 1,5) stay what they
    // were.
    for (auto& [key, value] : s.answers) {
        // The batch's answers can be text or numbers, and the comparison below covers the kind as
        // well: 62.0 must not come back as the text "62".
        if (key == "Zand fractie") value = 62.0;
        if (key == "Transportafstand naar de dichtstbijzijnde stort") value = 1.5;
    }
    const SavedAssessment back = read_saved_assessment(write_saved_assessment(s));
    EXPECT_EQ(back.answers, s.answers);
    EXPECT_EQ(back.settings.asp_weights, s.settings.asp_weights);
    EXPECT_EQ(back.settings.check_state, s.settings.check_state);
    EXPECT_EQ(back.settings.sort_status, s.settings.sort_status);
    EXPECT_EQ(back.ketens, s.ketens);
    EXPECT_EQ(back.ketens[0][1], "Per as");
    EXPECT_EQ(back.program_version, s.program_version);
    EXPECT_EQ(back.data_version, s.data_version);
    EXPECT_EQ(back.workbooks, s.workbooks);
}

TEST(SavedAssessment, TheCatalogueValuesScoredComeBackAnEmptyCellAsNaN) {
    SavedAssessment s = sample();
    // JSON has no NaN, so the empty cell needs a form of its own in the file. Two values share the
    // group "Kosten" and the third stands in another, which checks that the grouping keeps their
    // order.
    s.catalogue_values = {
        {"Kosten", "Per as", 2.5}, {"Kosten", "Per schip", std::nan("")}, {"CO2", "Per as", -1e-3}};
    const SavedAssessment back = read_saved_assessment(write_saved_assessment(s));
    ASSERT_EQ(back.catalogue_values.size(), 3u);
    EXPECT_EQ(back.catalogue_values[0], s.catalogue_values[0]);
    // NaN is unequal to itself, so this entry cannot be compared as a whole like its neighbours;
    // the column and the value are checked apart.
    EXPECT_EQ(back.catalogue_values[1].column, "Per schip");
    EXPECT_TRUE(std::isnan(back.catalogue_values[1].value));
    EXPECT_EQ(back.catalogue_values[2], s.catalogue_values[2]);
    // Files written before the values were kept have none.
    EXPECT_TRUE(read_saved_assessment(write_saved_assessment(sample())).catalogue_values.empty());
    json bad = json::parse(write_saved_assessment(s));
    // The file nests the values by group and then by column. A text where a number belongs must
    // end in the same ValueError as the other refusals.
    bad["catalogue_values"]["Kosten"]["Per as"] = "veel";
    EXPECT_THROW(read_saved_assessment(bad.dump()), ValueError);
}

TEST(SavedAssessment, TheFileIsUtf8JsonWithItsFormatVersionAndAnswersInInsertionOrder) {
    const std::string text = write_saved_assessment(sample());
    // The alias json is the ordered variant, which keeps keys as they stand in the text. The plain
    // nlohmann::json sorts them, and the order check below would then say nothing about the file.
    const json j = json::parse(text);
    EXPECT_EQ(j["format_version"], saved_assessment_format);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j["answers"].items()) keys.push_back(k);
    std::vector<std::string> expected;
    for (const auto& [k, v] : test::typical_batch().entries()) expected.push_back(k);
    EXPECT_EQ(keys, expected);
}

// Each case edits a good file; the message must say what the user needs to know.
struct BadFile {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Gets the parsed good file and returns the bytes to read. Returning bytes lets a case supply
    // something that is not JSON at all.
    std::function<std::string(json&)> make;
    // Only a fragment is compared, so the wording around it may change.
    const char* message_part;
};

class RefusedFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusedFiles, AreRefusedWithADutchMessage) {
    json j = json::parse(write_saved_assessment(sample()));
    const std::string bytes = GetParam().make(j);
    // EXPECT_THROW would not give access to the message here. Only ValueError is caught: an
    // exception of the JSON library that reaches this point untranslated fails the test.
    try {
        read_saved_assessment(bytes);
        FAIL() << "accepted";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos)
            << e.what();
    }
}

std::string dumped(json& j) { return j.dump(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFiles,
    ::testing::Values(
        BadFile{"not_json", [](json&) { return std::string("{\"format_version\": 1,"); },
                "beschadigd"},
        BadFile{"empty", [](json&) { return std::string(); }, "beschadigd"},
        BadFile{"array", [](json&) { return std::string("[1, 2]"); }, "geen JSON-object"},
        BadFile{"invalid_utf8",
                [](json& j) {
                    // The bytes are damaged after dumping, because dump() itself throws on invalid
                    // UTF-8. 0xFF and 0xFE never occur in UTF-8, and the six bytes put in replace
                    // the six of "Klasse".
                    std::string s = dumped(j);
                    s.replace(s.find("Klasse wonen"), 6,
                              "Kl\xff\xfe"
                              "ss");
                    return s;
                },
                "beschadigd"},
        BadFile{"newer_format",
                [](json& j) {
                    // The expected message names format 2, so the current format is 1. When the
                    // constant goes up, that text has to follow.
                    j["format_version"] = saved_assessment_format + 1;
                    return dumped(j);
                },
                "nieuwere versie van Slikwijzer (bestandsformaat 2)"},
        BadFile{"no_format_version",
                [](json& j) {
                    j.erase("format_version");
                    return dumped(j);
                },
                "\"format_version\" ontbreekt"},
        BadFile{"format_version_text",
                [](json& j) {
                    // A version written as text is refused even though its digits are right; no
                    // conversion is tried.
                    j["format_version"] = "1";
                    return dumped(j);
                },
                "geen geheel getal"},
        BadFile{"missing_answer",
                [](json& j) {
                    j["answers"].erase("Klei fractie");
                    return dumped(j);
                },
                "ontbreekt het antwoord \"Klei fractie\""},
        BadFile{"answer_of_wrong_kind",
                [](json& j) {
                    // An answer may be a text or a number; an array around a valid number is
                    // neither.
                    j["answers"]["Zand fractie"] = json::array({60});
                    return dumped(j);
                },
                "\"Zand fractie\" is geen tekst of getal"},
        // An answer the inputs would refuse is refused naming it, with the inputs' reason.
        BadFile{"volume_in_words",
                [](json& j) {
                    j["answers"]["Hoeveelheid vrijkomende baggerspecie"] = "veel";
                    return dumped(j);
                },
                "Antwoord \"Hoeveelheid vrijkomende baggerspecie\": \u201Eveel\u201C is geen "
                "getal"},
        BadFile{"negative_distance",
                [](json& j) {
                    // Here the kind is right and the value is not. The message shows the number
                    // without decimals, as "-5".
                    j["answers"]["Transportafstand naar de dichtstbijzijnde stort"] = -5;
                    return dumped(j);
                },
                "Antwoord \"Transportafstand naar de dichtstbijzijnde stort\": \u201E-5\u201C "
                "kan niet"},
        BadFile{"unknown_question",
                [](json& j) {
                    // An answer to a question that does not exist is refused and not silently
                    // dropped.
                    j["answers"]["Opmerking"] = "oever bij Zoeterwoude";
                    return dumped(j);
                },
                "Onbekende vraag \"Opmerking\""},
        // Beyond the range of a double: the JSON library's own failure, as a damaged file.
        BadFile{"number_out_of_range",
                [](json& j) {
                    // The edit is made in the text, since a double in the JSON object cannot hold
                    // 1e400. The comma in the search keeps it from matching 0.25, and replacing
                    // three characters leaves that comma in place.
                    std::string s = dumped(j);
                    s.replace(s.find("0.2,"), 3, "1e400");
                    return s;
                },
                "beschadigd of geen opgeslagen Slikwijzer-beoordeling: er staat een getal in dat "
                "te groot of te klein is"},
        BadFile{"weight_above_one",
                [](json& j) {
                    // Index 2 is reported as weight 3, because the message counts from 1, and the
                    // number appears with a decimal comma.
                    j["asp_weights"][2] = 1.5;
                    return dumped(j);
                },
                "weging 3: \u201E1,5\u201C kan niet: toegestaan is 0 tot en met 1."},
        BadFile{"three_weights",
                [](json& j) {
                    j["asp_weights"].erase(3);
                    return dumped(j);
                },
                "\"asp_weights\" heeft geen 4 getallen"},
        BadFile{"all_aspects_off",
                [](json& j) {
                    // Each switch is valid by itself; it is the combination with no aspect left on
                    // that is refused.
                    j["aspect_switches"] = json::array({false, false, false, false});
                    return dumped(j);
                },
                "alle vier"},
        BadFile{"unknown_ordering",
                [](json& j) {
                    j["sort_status"] = "Volumes aflopend";
                    return dumped(j);
                },
                "sortering \"Volumes aflopend\""},
        BadFile{"switch_as_number",
                [](json& j) {
                    // The settings hold their switches as 0 and 1, but the file must have a real
                    // true or false, so 1 is not accepted.
                    j["sediment_emissions"] = 1;
                    return dumped(j);
                },
                "\"sediment_emissions\" is geen waar/onwaar"},
        BadFile{"chain_missing",
                [](json& j) {
                    j["ketens"].erase("Wegophoging");
                    return dumped(j);
                },
                "acht toepassingen"},
        BadFile{"step_of_another_kind",
                [](json& j) {
                    // "Snijkopzuiger" is a known step and is accepted as the first step of this
                    // same chain further down. It is refused here because of its place: index 1,
                    // called step 2 in the message.
                    j["ketens"]["Storten"][1] = "Snijkopzuiger";
                    return dumped(j);
                },
                "stap 2 van Storten (\"Snijkopzuiger\") kan daar niet staan"},
        BadFile{"tractor_outside_the_bank_chain",
                [](json& j) {
                    // The same step is accepted at the start of "Op de kant", so whether a step is
                    // allowed depends on the chain too.
                    j["ketens"]["Storten"][0] = "Tractor met pomp";
                    return dumped(j);
                },
                "stap 1 van Storten"},
        BadFile{"application_step_changed",
                [](json& j) {
                    // The reference makes the change land in j. The last step of a chain is the
                    // application itself, which cannot be swapped for another.
                    auto& chain = j["ketens"]["Storten"];
                    chain[chain.size() - 1] = "Weilanddepot";
                    return dumped(j);
                },
                "kan daar niet staan"},
        BadFile{"fingerprint_not_text",
                [](json& j) {
                    // The message names the workbook concerned, taken from the same entry.
                    j["workbooks"][0]["sha256"] = 12;
                    return dumped(j);
                },
                "vingerafdruk van Catalogus_outline_edit.xlsx is geen tekst"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SavedAssessment, AllowedStepChangesAreAccepted) {
    json j = json::parse(write_saved_assessment(sample()));
    // The counterpart of the refused chains: each step is replaced by one that may stand in that
    // place, including the tractor in the only chain tried here that takes it.
    j["ketens"]["Op de kant"][0] = "Tractor met pomp";
    j["ketens"]["Storten"][1] = "Transport per leiding";
    j["ketens"]["Storten"][0] = "Snijkopzuiger";
    const SavedAssessment s = read_saved_assessment(j.dump());
    // The file keys the chains by application name, while in memory they go by position: 0 is
    // "Storten" and 1 is "Op de kant".
    EXPECT_EQ(s.ketens[1][0], "Tractor met pomp");
    EXPECT_EQ(s.ketens[0][0], "Snijkopzuiger");
}

TEST(SavedAssessment, TheNoteSaysWhichWorkbookDiffersAndIsEmptyWhenAllAgree) {
    const SavedAssessment s = sample();
    struct Case {
        const char* name;
        // The workbooks as they are now, set against the ones stored in the assessment.
        std::vector<WorkbookFingerprint> current;
        std::string data_version;
        std::vector<std::string> parts;  // empty: no note
    };
    // Every case but the first changes the workbooks or the data version. A fingerprint where none
    // was saved counts as a difference, and for another data version the note names the saved one,
    // 20210618.
    const std::vector<Case> cases = {
        {"same", s.workbooks, "20210618", {}},
        {"catalogue_edited",
         {{"Catalogus_outline_edit.xlsx", std::string(64, 'b')}, s.workbooks[1]},
         "20210618",
         {"andere cataloguswaarden", "Catalogus_outline_edit.xlsx verschilt", "huidige waarden"}},
        {"variables_now_present",
         {s.workbooks[0], {"Invul_tabel_bdvariabelen_V9.xlsx", std::string(64, 'c')}},
         "20210618",
         {"Invul_tabel_bdvariabelen_V9.xlsx verschilt"}},
        {"other_data_version", s.workbooks, "20990101", {"dataversie 20210618"}},
        // The CLI names the catalogue it read, the screen its edit copy: the same workbook.
        {"catalogue_by_its_own_name",
         {{"Catalogus_outline.xlsx", s.workbooks[0].sha256}, s.workbooks[1]},
         "20210618",
         {}},
        {"catalogue_by_its_own_name_differing",
         {{"Catalogus_outline.xlsx", std::string(64, 'd')}, s.workbooks[1]},
         "20210618",
         {"Catalogus_outline.xlsx verschilt"}},
    };
    for (const Case& c : cases) {
        const std::string note = catalogue_note(s, c.current, c.data_version);
        if (c.parts.empty()) {
            // Agreement must give an entirely empty note; the loop below has nothing to check in
            // that case.
            EXPECT_EQ(note, "") << c.name;
        }
        for (const std::string& part : c.parts)
            EXPECT_NE(note.find(part), std::string::npos) << c.name << ": " << note;
    }
}

}  // namespace
}  // namespace slik::session
