// slikwijzer-cli compare on the generated program directory: each variant's figures are
// those `assess` gives it alone, and what differs between the inputs is named.

#include "assessment/answer_rules.hpp"
#include "cli/compare_command.hpp"
#include "tests/cli/cli_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace slik::cli {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

struct CliRun {
    int status = 0;
    std::string out, err;
};

// Runs a whole command in this process with an empty input stream, so answers have to come from
// files. Output and error text stay apart, which lets a test parse the first as JSON even when
// notes were written to the second.
CliRun cli(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    CliRun r;
    r.status = main_with(args, "/nonexistent/slikwijzer-cli", in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Builds a saved assessment from the shared typical answers. Text stays text and any other value
// is read as a double, so an array or null in the batch would throw here. No workbook fingerprints
// or catalogue values are filled in; the test that needs them captures them from a scored session.
session::SavedAssessment saved_typical() {
    session::SavedAssessment s;
    const json batch = test_fixture::typical_batch();
    for (const auto& [key, value] : batch.items())
        s.answers.emplace_back(
            key, value.is_string() ? Value(value.get<std::string>()) : Value(value.get<double>()));
    s.program_version = "0.1.0";
    s.data_version = "20210618";
    return s;
}

// Binary mode keeps the bytes exactly as given. The stream is a temporary that closes at the end
// of the statement, so the file is complete before a command opens it; an existing file is
// replaced.
void put(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Changes an answer that is already there. A key that does not match exactly changes nothing and
// raises no error, so a misspelt question would leave both variants equal.
void set_answer(session::SavedAssessment& s, const std::string& key, const std::string& value) {
    for (auto& [k, v] : s.answers)
        if (k == key) v = value;
}

// Gives each test two files that differ in one answer, the distance to the nearest landfill.
// GoogleTest builds a new fixture object per test, so a test may overwrite a_ or b_ without
// affecting another.
class CliCompare : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = dir_ / "A.slikwijzer";
        b_ = dir_ / "B.slikwijzer";
        put(a_, session::write_saved_assessment(saved_typical()));
        auto other = saved_typical();
        set_answer(other, "Transportafstand naar de dichtstbijzijnde stort", "80");
        put(b_, session::write_saved_assessment(other));
    }
    // Appends the generated program directory after the words under test, leaving the command and
    // its files in their places.
    std::vector<std::string> with_dir(std::vector<std::string> args) const {
        args.insert(args.end(), {"--program-dir", test_fixture::app_dir().string()});
        return args;
    }
    test::TempDir dir_;
    fs::path a_, b_;
};

TEST_F(CliCompare, NamesTheOneAnswerThatDiffersAndGivesTheLabelsOfEachVariantAlone) {
    const CliRun r = cli(with_dir({"compare", a_.string(), b_.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    const json c = json::parse(r.out);

    const json& differences = c["verschillen"];
    // The size is asserted first because the lines below index the list. In "waarden" the position
    // follows the order of the files, so index 1 is B.
    ASSERT_EQ(differences.size(), 1u) << differences.dump(1);
    EXPECT_EQ(differences[0]["soort"], "Antwoord");
    EXPECT_EQ(differences[0]["onderdeel"], "Transportafstand naar de dichtstbijzijnde stort");
    EXPECT_EQ(differences[0]["waarden"][1], "80");

    bool some_score_moved = false;
    // Scores each file alone with assess and holds the result against the same position in the
    // comparison. Scores are compared without a tolerance: comparing must not shift a figure at
    // all.
    for (std::size_t v = 0; v < 2; ++v) {
        const CliRun alone = cli(with_dir({"assess", "--answers", (v == 0 ? a_ : b_).string()}));
        ASSERT_EQ(alone.status, 0) << alone.err;
        const json labels = json::parse(alone.out)["labels"];
        for (const json& application : c["toepassingen"]) {
            const std::string name = application["toepassing"];
            const json& mine = application["varianten"][v];
            // An application that assess gives no label must still appear in the comparison, with
            // a null label.
            if (!labels.contains(name)) {
                EXPECT_TRUE(mine["CE label"].is_null()) << name;
                continue;
            }
            EXPECT_EQ(mine["CE label"], labels[name]["CE label"]) << name;
            EXPECT_EQ(mine["CE score numeriek"], labels[name]["CE score numeriek"]) << name;
            // Only the second variant is looked at, as the change is described relative to the
            // first. Where the score differs, the largest change must be named.
            if (v == 1 && application["score_verschilt"]) {
                some_score_moved = true;
                EXPECT_FALSE(mine["grootste_verandering"].get<std::string>().empty()) << name;
            }
        }
    }
    // The landfill distance moves the landfill chain's costs.
    EXPECT_TRUE(some_score_moved);
}

TEST_F(CliCompare, CsvHasOneRowPerVariantAndApplicationAndXlsxIsWrittenToOut) {
    const CliRun csv = cli(with_dir({"compare", a_.string(), b_.string(), "--format", "csv"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::size_t lines = 0;
    for (const char ch : csv.out) lines += ch == '\n';
    // One header line plus two variants times eight applications makes 17 lines. A line break
    // inside a cell would raise the count.
    EXPECT_EQ(lines, 1u + 2u * 8u);
    // The output starts with the UTF-8 byte order mark, by which spreadsheet programs recognise
    // the encoding. The literal works because v is not a hexadecimal digit; a first column name
    // starting with a to f would be read as part of the escape before it.
    EXPECT_EQ(csv.out.rfind("\xEF\xBB\xBFvariant;naam;toepassing", 0), 0u);

    const fs::path book = dir_ / "vergelijking.xlsx";
    const CliRun xlsx = cli(
        with_dir({"compare", a_.string(), b_.string(), "--format=xlsx", "--out", book.string()}));
    ASSERT_EQ(xlsx.status, 0) << xlsx.err;
    auto read = xlsx::Workbook::open(book);
    // The explicit size_t selects the sheet by position instead of by name.
    EXPECT_EQ(read.sheet(std::size_t{0}).name(), "Vergelijking");
}

TEST_F(CliCompare, AnAnswersFileIsAVariantToo) {
    const fs::path answers = dir_ / "antwoorden.json";
    put(answers, test_fixture::typical_batch().dump());
    const CliRun r = cli(with_dir({"compare", a_.string(), answers.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    const json c = json::parse(r.out);
    EXPECT_EQ(c["varianten"][1], "antwoorden.json");
    // Whose catalogue an answers file was made with is not known, and is said so.
    EXPECT_NE(r.err.find("antwoorden.json: niet bekend met welke catalogus"), std::string::npos)
        << r.err;
}

TEST_F(CliCompare, AVariantWithAnotherCatalogueListsTheChangedValuesAndIsScoredWithThem) {
    // A file as a save after scoring writes it: with the catalogue values scored.
    BatchSession session(test_fixture::app_dir(), {});
    session::SavedAssessment base = saved_typical();
    assessment::ProjectAnswers answers(base.answers);
    assessment::store_accepted_forms(answers);
    // The refresh controller is handed to the callback, so the capture happens there, while the
    // scored state is at hand. It replaces base as a whole, which is why the fingerprints are set
    // only afterwards.
    session.score(answers, [&](session::RefreshController& refresh, const auto&, const auto&) {
        base = session::capture_assessment(refresh, {});
    });
    base.workbooks = session.fingerprints();
    ASSERT_FALSE(base.catalogue_values.empty());
    session::SavedAssessment tariff = base;
    // Changes the fingerprint of the last workbook only. The result is expected to show its first
    // 12 characters, hence the twelve e's looked for below.
    tariff.workbooks.back().sha256 = std::string(64, 'e');
    std::size_t changed = 0;
    // Zero, NaN and the infinities are passed over: tripling leaves 0 at 0 and infinity at
    // infinity, and NaN equals nothing. Counting them would make the number of changes differ from
    // the number of differences that can be listed.
    for (session::CatalogueValue& v : tariff.catalogue_values)
        if (v.parameter == "kosten_uitvoering" && std::isfinite(v.value) && v.value != 0) {
            v.value *= 3;
            ++changed;
        }
    // Without at least one changed value, the equality of listed and changed would hold as 0 == 0
    // and prove nothing.
    ASSERT_GT(changed, 0u);
    put(a_, session::write_saved_assessment(base));
    put(b_, session::write_saved_assessment(tariff));

    const CliRun r = cli(with_dir({"compare", a_.string(), b_.string()}));
    ASSERT_EQ(r.status, 0) << r.err;
    const json c = json::parse(r.out);
    std::size_t listed = 0;
    bool fingerprint = false;
    for (const json& d : c["verschillen"]) {
        if (d["soort"] == "Cataloguswaarde") {
            EXPECT_EQ(d["onderdeel"].get<std::string>().rfind("kosten_uitvoering / ", 0), 0u)
                << d.dump();
            ++listed;
        }
        fingerprint |= d["soort"] == "Catalogus" &&
                       d["onderdeel"] == "Invul_tabel_bdvariabelen_V9.xlsx" &&
                       d["waarden"][1] == "eeeeeeeeeeee";
    }
    EXPECT_EQ(listed, changed);
    EXPECT_TRUE(fingerprint);
    ASSERT_EQ(c["meldingen"].size(), 1u) << r.err;
    EXPECT_NE(c["meldingen"][0].get<std::string>().find("cataloguswaarden uit het bestand"),
              std::string::npos);
    // The tripled costs show in the scores.
    EXPECT_TRUE(std::any_of(c["toepassingen"].begin(), c["toepassingen"].end(),
                            [](const json& a) { return a["score_verschilt"].get<bool>(); }));
    // The file made with the catalogue in use gives what it gives alone.
    const json alone = json::parse(cli(with_dir({"assess", "--answers", a_.string()})).out);
    // The first variant carries the fingerprints of the catalogue in use, so its scores must match
    // assess exactly, even though the other variant is scored with its own values.
    for (const json& a : c["toepassingen"]) {
        if (!alone["labels"].contains(a["toepassing"])) continue;
        EXPECT_EQ(a["varianten"][0]["CE score numeriek"],
                  alone["labels"][a["toepassing"].get<std::string>()]["CE score numeriek"]);
    }
}

struct BadCompare {
    std::vector<std::string> args;
    int status;
    std::string message;
};

TEST_F(CliCompare, WhatCannotBeComparedIsRefusedWithTheReason) {
    // Valid JSON that holds nothing but a version, so it is the content that gets refused, not the
    // syntax.
    const fs::path damaged = dir_ / "kapot.slikwijzer";
    put(damaged, "{\"format_version\": 1}");
    const fs::path two_sets = dir_ / "twee.json";
    put(two_sets, "[" + test_fixture::typical_batch().dump() + "," +
                      test_fixture::typical_batch().dump() + "]");
    // One file is too few and five are too many, which fixes both ends of the range of two to
    // four. jsonl and --weights are accepted by assess but not here. For a file that cannot be
    // used the message must contain its name, so the user knows which of them to look at.
    const std::vector<BadCompare> cases = {
        {{"compare", a_.string()}, 2, "twee tot vier bestanden"},
        {{"compare", a_.string(), a_.string(), a_.string(), a_.string(), a_.string()},
         2,
         "twee tot vier bestanden"},
        {{"compare", a_.string(), b_.string(), "--format", "jsonl"}, 2, "json, csv of xlsx"},
        {{"compare", a_.string(), b_.string(), "--format", "xlsx"}, 2, "--out"},
        {{"compare", a_.string(), b_.string(), "--weights", "1,0,0,0"}, 2, "onbekende optie"},
        {{"compare", a_.string(), damaged.string()}, 2, "kapot.slikwijzer"},
        {{"compare", a_.string(), (dir_ / "weg.slikwijzer").string()}, 2, "weg.slikwijzer"},
        {{"compare", a_.string(), two_sets.string()}, 2, "één set antwoorden"},
    };
    for (const BadCompare& c : cases) {
        const CliRun r = cli(with_dir(c.args));
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refusal leaves the output empty, so a partial comparison cannot be taken for a result.
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace
}  // namespace slik::cli
