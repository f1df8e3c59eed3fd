// One entry, every place it can be given: the questionnaire's field, the results page's panel
// field and weight field, the chain editor's distance, a catalogue cell, a saved assessment
// and the CLI's answers. Where the same question is asked, every route takes the same value
// or refuses with the same Dutch reason; where a route asks something else (a weight from 0
// to 1, a catalogue value of any sign), the table says what it gives instead.

#include "assessment/answer_check.hpp"
#include "assessment/answer_rules.hpp"
#include "catalogue/xlsx/workbook.hpp"
#include "common/errors.hpp"
#include "screens/catalogue_editing/cell_entry.hpp"
#include "screens/questionnaire/bagger_pagina.hpp"
#include "screens/ui/text_input.hpp"
#include "session/saved_assessment.hpp"
#include "tests/cli/cli_fixture.hpp"
#include "tests/support/results_world.hpp"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

namespace slik::test {
namespace {

using json = nlohmann::ordered_json;
using ui::TextInput;

constexpr std::string_view landfill = assessment::keys::distance_landfill;

// What a route made of an entry: the number it took, or the Dutch reason it gave.
struct Outcome {
    std::optional<double> value;
    std::string reason;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    if (o.value) return out << "value " << *o.value;
    return out << "refused: " << o.reason;
}

Outcome taken(double v) { return {v, {}}; }
Outcome refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

const std::string km_allowed = "toegestaan is 0 tot en met 99.999.999 km.";
const std::string km_written =
    "toegestaan is 0 tot en met 99.999.999 km (decimalen na een komma, zoals 1,5).";
const std::string weight_allowed = "toegestaan is 0 tot en met 1.";
const std::string weight_written =
    "toegestaan is 0 tot en met 1 (decimalen na een komma, zoals 0,5).";
const std::string english_point =
    "\u201E"
    "1.5\u201C is geen Nederlands getal: de punt scheidt alleen groepen van drie "
    "cijfers (500.000 is vijfhonderdduizend), decimalen komen na een komma. Bedoelt u 1,5? Typ "
    "dan de komma.";
const std::string too_large =
    "\u201E"
    "1e400\u201C is te groot of te klein om mee te rekenen.";

struct Row {
    const char* typed;
    // The landfill distance, wherever it is typed or read.
    Outcome distance;
    // The weight of the costs aspect, 0 to 1.
    Outcome weight;
    // A number cell of the catalogue: any finite number, a refusal in the window's words.
    Outcome cell;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"1,5", taken(1.5),
         refused("\u201E"
                 "1,5\u201C kan niet: " +
                 weight_allowed),
         taken(1.5)},
        {"0,5", taken(0.5), taken(0.5), taken(0.5)},
        {"-5", refused("\u201E-5\u201C kan niet: " + km_allowed),
         refused("\u201E-5\u201C kan niet: " + weight_allowed), taken(-5)},
        {"1.000", taken(1000),
         refused("\u201E"
                 "1.000\u201C kan niet: " +
                 weight_allowed),
         taken(1000)},
        {"1.5", refused(english_point), refused(english_point),
         refused("In Storten!B5 is \u201E"
                 "1.5\u201C niet overgenomen. " +
                 english_point)},
        {"veel", refused("\u201Eveel\u201C is geen getal: " + km_written),
         refused("\u201Eveel\u201C is geen getal: " + weight_written),
         refused("In Storten!B5 hoort een getal; \u201Eveel\u201C is geen getal. Typ bijvoorbeeld "
                 "500.000 of 1,2 (een komma voor de decimalen), of begin met = voor een "
                 "formule.")},
        {"1e400", refused(too_large), refused(too_large),
         refused("In Storten!B5 is \u201E"
                 "1e400\u201C niet overgenomen. " +
                 too_large)},
        {"", refused("niet ingevuld"), refused("niet ingevuld"),
         refused("Storten!B5 kan niet leeg blijven: hier hoort een getal. Typ een getal, of zet "
                 "met Herstel de meegeleverde waarde terug.")},
        {" 12 ", taken(12),
         refused("\u201E"
                 "12\u201C kan niet: " +
                 weight_allowed),
         taken(12)},
    };
    return table;
}

// A field's refusal, without what the page goes on using in its place.
Outcome field_outcome(TextInput& input, std::optional<double> value) {
    QString reason = input.refusal();
    if (reason.isEmpty()) return {value, {}};
    if (const auto kept = reason.indexOf(QStringLiteral(" Er wordt gerekend met ")); kept >= 0)
        reason.truncate(kept);
    return refused(reason.toStdString());
}

// As a user does it: a click into the field selects what it holds, the typing replaces it.
void type_into(TextInput& input, const char* typed) {
    QTest::mouseClick(&input, Qt::LeftButton);
    QCoreApplication::processEvents();
    if (*typed == '\0') {
        QTest::keyClick(&input, Qt::Key_Delete);
        return;
    }
    QTest::keyClicks(&input, QString::fromUtf8(typed));
}

std::optional<double> stored_number(const assessment::ProjectAnswers& answers,
                                    std::string_view key) {
    // A refused text is kept as typed; the field's refusal then tells the outcome.
    try {
        return answers.get_number(key);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

class NumberRoutes : public ::testing::TestWithParam<Row> {
protected:
    Outcome questionnaire_field() {
        QWidget window;
        window.resize(1280, 720);
        screens::BaggerPaginaHost host;
        host.image_dir = QString::fromStdString((program_data().dir / "Button_icons").string());
        auto* page = new screens::BaggerPagina(host, &window);
        page->setGeometry(window.rect());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        TextInput* input = nullptr;
        for (TextInput* t : page->findChildren<TextInput*>(QStringLiteral("1")))
            if (t->isVisible()) input = t;
        if (!input) return refused("geen invoerveld");
        type_into(*input, GetParam().typed);
        const auto& answers = page->answers();
        if (!answers.contains(landfill)) {
            // An emptied field removes the answer; the refresh then names it.
            for (const auto& m : assessment::missing_answers(answers))
                if (m.key == landfill) return refused(m.why);
        }
        return field_outcome(*input, stored_number(answers, landfill));
    }

    Outcome panel_field() {
        ResultsWorld w;
        w.window().show();
        w.page().step_to_refresh();
        auto* input = w.find<TextInput>(QString::fromUtf8(landfill));
        if (!input) return refused("geen invoerveld");
        EXPECT_EQ(input->text(), QStringLiteral("25"));
        type_into(*input, GetParam().typed);
        return empty_keeps_25(field_outcome(*input, stored_number(w.answers(), landfill)));
    }

    Outcome chain_editor_distance() {
        ResultsWorld w;
        w.window().show();
        w.page().step_to_refresh();
        w.page().keten_popup(QStringLiteral("Storten"));
        auto* input = w.find<TextInput>(QStringLiteral("Km?Storten"));
        if (!input) return refused("geen invoerveld");
        EXPECT_EQ(input->text(), QStringLiteral("25"));
        type_into(*input, GetParam().typed);
        return empty_keeps_25(field_outcome(*input, stored_number(w.answers(), landfill)));
    }

    // An emptied panel field changes nothing: the answer stays 25 (the questionnaire is where
    // an answer is taken away). The table's "niet ingevuld" stands for it.
    Outcome empty_keeps_25(Outcome o) {
        if (*GetParam().typed != '\0') return o;
        EXPECT_EQ(o, taken(25));
        return refused("niet ingevuld");
    }

    Outcome weight_field() {
        ResultsWorld w;
        w.window().show();
        w.page().step_to_refresh();
        auto* input = w.find<TextInput>(QStringLiteral("0"));
        if (!input) return refused("geen invoerveld");
        EXPECT_EQ(input->text(), QStringLiteral("0,25"));
        type_into(*input, GetParam().typed);
        const Outcome o = field_outcome(*input, w.page().asp_weights()[0]);
        if (*GetParam().typed != '\0') return o;
        // An emptied weight changes nothing either.
        EXPECT_EQ(o, taken(0.25));
        return refused("niet ingevuld");
    }

    Outcome catalogue_cell() {
        xlsx::Workbook book = xlsx::Workbook::create();
        xlsx::Worksheet sheet = book.add_sheet("Storten");
        sheet.set_text(5, 1, "laagdikte");
        sheet.set_number(5, 2, 45);
        const auto entry = catalogue_editing::read_entry(book, 0, {5, 2}, GetParam().typed, true);
        if (!entry.content) return refused(entry.refusal);
        return taken(std::get<double>(entry.content->value));
    }

    // A saved assessment whose landfill distance holds the entry as a text.
    std::string saved_file(const json& distance) {
        session::SavedAssessment s;
        s.answers = typical_batch().entries();
        s.program_version = "0.1.0";
        s.data_version = "20210618";
        json j = json::parse(session::write_saved_assessment(s));
        j["answers"][std::string(landfill)] = distance;
        return j.dump();
    }

    Outcome saved_assessment() {
        try {
            const auto s = session::read_saved_assessment(saved_file(GetParam().typed));
            return taken(assessment::ProjectAnswers(s.answers).get_number(landfill));
        } catch (const ValueError& e) {
            return from_message(e.what(), "Het bestand kan zo niet worden beoordeeld: ");
        }
    }

    // The CLI's answers on standard input; a value it took scores as that number given as a
    // JSON number does.
    Outcome cli_answers() {
        json batch = cli::test_fixture::typical_batch();
        batch[std::string(landfill)] = GetParam().typed;
        const auto r = cli::test_fixture::assess(batch.dump(), {});
        if (r.status != 0) {
            EXPECT_EQ(r.status, 3) << r.err;
            return from_message(r.err, "slikwijzer-cli: ");
        }
        const Outcome expected = GetParam().distance;
        if (!expected.value) return refused("genomen: " + r.out.substr(0, 80));
        json as_number = cli::test_fixture::typical_batch();
        as_number[std::string(landfill)] = *expected.value;
        EXPECT_EQ(r.out, cli::test_fixture::assess(as_number.dump(), {}).out);
        return taken(*expected.value);
    }

    // "<prefix>Antwoord "<key>": <reason>", the answer named before the reason the fields give.
    static Outcome from_message(std::string message, const std::string& prefix) {
        const std::string named = prefix + "Antwoord \"" + std::string(landfill) + "\": ";
        if (!message.starts_with(named)) return refused("anders: " + message);
        message.erase(0, named.size());
        while (!message.empty() && message.back() == '\n') message.pop_back();
        return refused(message);
    }
};

TEST_P(NumberRoutes, EveryRouteTakesTheSameValueOrGivesTheSameDutchReason) {
    const Row& row = GetParam();
    EXPECT_EQ(questionnaire_field(), row.distance) << "vragenlijst";
    EXPECT_EQ(panel_field(), row.distance) << "paneel";
    EXPECT_EQ(chain_editor_distance(), row.distance) << "ketenbewerker";
    EXPECT_EQ(saved_assessment(), row.distance) << ".slikwijzer";
    if (cli::test_fixture::app_dir().empty()) {
        ADD_FAILURE() << "SLIK_APP_DIR is not set";
    } else {
        EXPECT_EQ(cli_answers(), row.distance) << "CLI";
    }
    EXPECT_EQ(weight_field(), row.weight) << "weging";
    EXPECT_EQ(catalogue_cell(), row.cell) << "catalogus";
}

INSTANTIATE_TEST_SUITE_P(Table, NumberRoutes, ::testing::ValuesIn(rows()), [](const auto& info) {
    std::string n = std::to_string(info.index) + "_";
    for (char c : std::string(info.param.typed))
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

// A number beyond the range of a double is no answer at all: both readers tell a damaged
// file, in Dutch, and neither program ends.
TEST(NumberRoutes, ANumberBeyondADoubleIsADamagedFileForBothReaders) {
    ASSERT_FALSE(cli::test_fixture::app_dir().empty());
    session::SavedAssessment s;
    s.answers = typical_batch().entries();
    std::string bytes = session::write_saved_assessment(s);
    bytes.replace(bytes.find("\"25\""), 4, "1e400");
    try {
        session::read_saved_assessment(bytes);
        FAIL() << "accepted";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Het bestand is beschadigd of geen opgeslagen Slikwijzer-beoordeling: er staat "
                  "een getal in dat te groot of te klein is om mee te rekenen.");
    }

    TempDir dir;
    const auto file = dir / "partij.slikwijzer";
    write_file(file, bytes);
    std::istringstream none;
    std::ostringstream out, err;
    const int status = cli::main_with(
        {"assess", "--answers", file.string(), "--program-dir", cli::test_fixture::app_dir()},
        "/nonexistent/slikwijzer-cli", none, out, err);
    EXPECT_EQ(status, 2) << err.str();
    EXPECT_NE(err.str().find("beschadigd of geen opgeslagen Slikwijzer-beoordeling: er staat een "
                             "getal in dat te groot of te klein is"),
              std::string::npos)
        << err.str();
    EXPECT_TRUE(out.str().empty());

    json batch = cli::test_fixture::typical_batch();
    std::string answers = batch.dump();
    answers.replace(answers.find("\"20\""), 4, "1e400");
    const auto r = cli::test_fixture::assess(answers, {});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("het antwoordenbestand is beschadigd: bij byte"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("staat een getal dat te groot of te klein is om mee te rekenen"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace slik::test
