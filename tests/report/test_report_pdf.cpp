// The PDF report read back as text (poppler's pdftotext): every answer, every row of the
// results screen with its label and bar values in its order, the settings, the versions and
// the disclaimer. A write that fails leaves no file.

#include "screens/report/report_pdf.hpp"

#include "assessment/explanation_text.hpp"
#include "assessment/stability_text.hpp"
#include "assessment/project_answers.hpp"
#include "common/errors.hpp"
#include "session/assessment_report.hpp"
#include "session/disclaimer.hpp"
#include "tests/support/results_world.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

namespace slik::test {
namespace {

namespace fs = std::filesystem;

// Each run of spaces, tabs and line breaks becomes one space, so "Op de\n  kant" turns into "Op de
// kant". Without it a search would fail wherever a cell of the PDF wraps onto a second line.
std::string collapse_spaces(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// pdftotext in content order (-raw), so that the cells of a row follow each other.
std::string pdf_text(const fs::path& pdf) {
    // The quotes keep a path with spaces together as one argument, and the closing "-" sends the
    // text to standard output, where the pipe reads it.
    const std::string command = "pdftotext -raw -enc UTF-8 '" + pdf.string() + "' -";
    FILE* pipe = popen(command.c_str(), "r");
    // An empty string stands for failure here; the caller stops on it before it searches for
    // anything.
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // pclose waits for the command and gives its exit status. A missing pdftotext shows up here
    // and not at popen, which succeeds as soon as the shell starts.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return collapse_spaces(out);
}

// Finds each part after the previous one; the message names the first that is missing.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts,
                     const std::string& what) {
    // The search position moves past each match, so a part listed twice must occur twice: in "a b
    // a" the parts {"a", "a"} match at 0 and at 4. Matches are plain substrings, and other text
    // may stand between them.
    std::size_t at = 0;
    for (const std::string& part : parts) {
        const std::size_t found = text.find(part, at);
        // ASSERT leaves only this helper: the test goes on with its next check, so one run can
        // report several missing texts.
        ASSERT_NE(found, std::string::npos)
            << what << ": \"" << part << "\" not found after " << at;
        at = found + part.size();
    }
}

// The expected text of an answer: texts stand as they are, numbers go through the session's own
// Dutch formatting and are not spelled out here.
std::string answer_text(const Value& v) {
    if (is_text(v)) return text_of(v);
    return session::dutch_number(number_of(v), 0);
}

// One case of the suite. The answers are given as a function that the test body calls, so no batch
// is built while the cases are being registered.
struct Batch {
    const char* name;
    assessment::ProjectAnswers (*answers)();
    const char* sort_status;
};

class ReportOfBatch : public ::testing::TestWithParam<Batch> {};

// Builds the results page and the report from one world, then searches the text of the PDF for
// what the page and the refresh hold. Most expectations are made with the program's own text
// functions, so a change of wording there moves both sides together; the literals pin what must
// stay.
TEST_P(ReportOfBatch, HoldsWhatTheResultsScreenShowsAndEveryInput) {
    ResultsWorld world(GetParam().answers());
    world.page().sorter(QString::fromUtf8(GetParam().sort_status));
    // The test never asks for a refresh itself: the result required next must be there after the
    // sorting and this step of zero seconds on the test clock.
    world.clock().advance(0.0);
    ASSERT_TRUE(world.page().has_result());
    ASSERT_EQ(world.page().sort_status().toStdString(), GetParam().sort_status);

    // The inputs point into the world and copy the page's weights, switches and sorting, so the
    // report describes the same state that the checks below read from the page.
    session::ReportInputs in;
    in.refresh = &world.refresh();
    in.catalogue = &world.catalogue();
    in.settings.asp_weights = world.page().asp_weights();
    in.settings.check_state = world.page().check_state();
    in.settings.sort_status = world.page().sort_status().toStdString();
    in.outline = report::questionnaire_outline();
    in.mail_to = "contact@slikwijzer.test";
    const session::AssessmentReport report = session::build_assessment_report(in);

    TempDir dir;
    const fs::path pdf = dir / "rapport.pdf";
    report::write_report_pdf(report, world.shared().paths.data_dir, pdf);
    const std::string text = pdf_text(pdf);
    ASSERT_FALSE(text.empty());

    // Each answer is searched from the start of the text: the key must come before its value, but
    // the order of the answers among themselves is not checked.
    for (const auto& [key, value] : world.answers().entries())
        expect_in_order(text, {key, answer_text(value)}, "answer " + key);

    // The rows in the screen's order, each with its label and the texts of its bars.
    const auto& result = *world.refresh().result();
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < world.page().toep().size(); ++i) {
        const std::string& a = world.page().toep()[i];
        std::vector<std::string> row{std::to_string(i + 1) + " " + a};
        // Two indexes are in play: labels are stored by the application's fixed template index k,
        // the subscores by the row's place i on the screen. Mixing them up would compare one
        // application with another's figures.
        const std::size_t k = assessment::template_index(a);
        // An application without a score has just its number and name as expected text; a scored
        // one must have a label, which is dereferenced below.
        if (assessment::is_scored(a)) {
            ASSERT_TRUE(result.labels[k]) << a;
            row.push_back(*result.labels[k]);
            const auto& sub = world.page().subscores()[i];
            for (std::size_t j = 0; j < 4; ++j) row.push_back(session::subscore_text(sub[j], sub));
        }
        expect_in_order(text, row, "row " + a);
        rows.push_back(row.front());
    }
    // The rows were each searched from the start of the text, so only this search over their first
    // cells proves that they follow each other in the screen's order.
    expect_in_order(text, rows, "the ranking");

    // Why each label, in the screen's order, with the figures of the explanation.
    std::vector<std::string> reasons{"4 Waarom dit label"};
    // Collects the whole section into one list, heading first, so that a single search checks both
    // the texts and their order across the applications.
    for (const std::string& a : world.page().toep()) {
        if (!assessment::is_scored(a)) continue;
        const assessment::LabelExplanation* e = nullptr;
        for (const auto& x : world.refresh().explanation().applications)
            if (x.toepassing == a) e = &x;
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->label) << a;
        reasons.push_back(a + " – label " + *e->label);
        reasons.push_back(assessment::percentile_text(*e));
        reasons.push_back(assessment::interval_text(*e));
        reasons.push_back(assessment::distance_text(*e));
        // The target label is part of the loop condition but does not change in the loop: without
        // a target no aspect lines are expected at all.
        for (std::size_t c = 0; c < 4 && e->target_label; ++c)
            reasons.push_back(
                assessment::aspect_title(c) + " " +
                assessment::aspect_change_value(c, e->aspect_changes[c], e->target_label));
        // The cells of a table row are joined with single spaces, as the raw order and the
        // collapsed whitespace deliver them: amount and part for costs, then amount and part for
        // emissions.
        for (const assessment::StepShare& s : e->steps)
            reasons.push_back(assessment::step_amount_text(0, s.kosten_baten) + " " +
                              assessment::step_part_text(0, s.kosten_baten, e->steps) + " " +
                              assessment::step_amount_text(1, s.emissies) + " " +
                              assessment::step_part_text(1, s.emissies, e->steps));
    }
    expect_in_order(text, reasons, "why each label");
    // What the columns mean: a high normalised value is the favourable one.
    EXPECT_NE(text.find("hoger is gunstiger"), std::string::npos);
    EXPECT_EQ(text.find("lager is beter"), std::string::npos);

    // How sure each label is, as the synchronous run on the same inputs finds it.
    const auto stability = world.refresh().stability();
    ASSERT_TRUE(stability);
    std::vector<std::string> sure{"5 Hoe zeker is het label",
                                  assessment::count_text(stability->samples) + " keer",
                                  "(startwaarde " + std::to_string(stability->seed) + ")"};
    // The outer loop sets the order, that of the screen; the inner one finds the application's
    // figures by name, since the stability result need not be in that order.
    for (const std::string& a : world.page().toep()) {
        if (!assessment::is_scored(a)) continue;
        for (const auto& x : stability->applications) {
            if (x.toepassing != a) continue;
            // A dash stands for a missing label and also for a probability of zero. With 0.7, 0.3
            // and 0 the row ends in two percentages and one dash.
            std::string row = a + " " + x.label.value_or("–");
            for (const double p : x.label_probabilities)
                row += " " + (p > 0 ? assessment::percent_text(p) : std::string("–"));
            sure.push_back(row);
            sure.push_back(assessment::rank_text(x));
        }
    }
    const assessment::WeightSensitivity ws = world.refresh().weight_sensitivity();
    ASSERT_TRUE(ws.top);
    sure.push_back("Gewichten waarbinnen " + *ws.top + " eerste blijft");
    for (std::size_t c = 0; c < 4; ++c)
        sure.push_back(assessment::aspect_title(c) + " " +
                       assessment::dutch_number(ws.aspects[c].weight, 2) + " " +
                       assessment::dutch_number(*ws.aspects[c].low, 2) + " " +
                       assessment::dutch_number(*ws.aspects[c].high, 2));
    expect_in_order(text, sure, "how sure each label is");

    // Nothing in this test changes the weights, so 0,25 is the value the page starts with.
    expect_in_order(
        text,
        {"Weging Kosten/waarde 0,25", "Weging Natuur en systeem 0,25",
         "Emissies van sediment meegenomen", std::string("Sortering ") + GetParam().sort_status},
        "settings");
    expect_in_order(text,
                    {"Programmaversie Slikwijzer " + std::string(session::program_version()),
                     "Dataversie 20210618"},
                    "versions");
    // The disclaimer is collapsed in the same way as the PDF text; a double space or line break in
    // it would otherwise never match.
    for (const std::string& line : session::disclaimer_lines(in.mail_to))
        expect_in_order(text, {collapse_spaces(line)}, "disclaimer");
    expect_in_order(text, {"Catalogus_outline_edit.xlsx niet gevonden"}, "fingerprints");
    // Requires at least two numbered pages in order, and leaves the total open because it depends
    // on the batch.
    expect_in_order(text, {"Pagina 1 van", "Pagina 2 van"}, "page numbers");
}

// The batches differ in their sorting too, so two rankings are covered. The last argument makes
// the batch name the end of the test name.
INSTANTIATE_TEST_SUITE_P(Batches, ReportOfBatch,
                         ::testing::Values(Batch{"typical", typical_batch, "Beste resultaten"},
                                           Batch{"polluted", polluted_batch, "Kosten aflopend"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportPdf, AWriteThatFailsLeavesNoFileAndNamesIt) {
    ResultsWorld world(typical_batch());
    world.page().refresh();
    session::ReportInputs in;
    in.refresh = &world.refresh();
    in.catalogue = &world.catalogue();
    in.outline = report::questionnaire_outline();
    const session::AssessmentReport report = session::build_assessment_report(in);

    TempDir dir;
    // The folder "ontbreekt" is never made, which is what makes the write fail.
    const fs::path pdf = dir / "ontbreekt" / "rapport.pdf";
    // Arriving at FAIL means that nothing was thrown. An exception of another type is not caught
    // here and fails the test as well.
    try {
        report::write_report_pdf(report, world.shared().paths.data_dir, pdf);
        FAIL() << "written";
    } catch (const MissingEntryError& e) {
        EXPECT_NE(std::string(e.what()).find("rapport.pdf"), std::string::npos) << e.what();
    }
    // The failed write must not create the missing folder either.
    EXPECT_FALSE(fs::exists(dir / "ontbreekt"));

    // Over an existing file, a good write replaces it whole.
    const fs::path kept = dir / "rapport.pdf";
    write_file(kept, "oud");
    report::write_report_pdf(report, world.shared().paths.data_dir, kept);
    EXPECT_EQ(read_file(kept).substr(0, 5), "%PDF-");
    // One entry in the folder: the replaced report. A temporary file left by either write would
    // raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace slik::test
