// What slikwijzer-cli takes as answers: exactly what the questionnaire's inputs can hold.

#include "assessment/answer_rules.hpp"
#include "tests/cli/cli_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace slik::assessment {
namespace {

using json = nlohmann::json;

// The typical batch with one answer changed (or added), as the CLI reads it.
ProjectAnswers typical_with(const std::string& key, const json& value) {
    // The batch is read and parsed again on each call, so a change made for one case cannot reach
    // the next.
    json answers = cli::test_fixture::typical_batch();
    // Null stands for leaving the question out. It has to be taken out here: the loop below would
    // ask it for a string, and get<std::string>() throws on a null.
    if (value.is_null())
        answers.erase(key);
    else
        answers[key] = value;
    std::vector<ProjectAnswers::Entry> entries;
    // A plain nlohmann::json object iterates by sorted key, not in the order of the file, so
    // "Hoeveelheid vrijkomende baggerspecie" comes before "Zand fractie" whatever the batch looks
    // like. Integers and fractions alike become doubles: 500 and 500.0 give the same entry, while
    // "500" stays text.
    for (const auto& [k, v] : answers.items())
        entries.emplace_back(k,
                             v.is_number() ? Value(v.get<double>()) : Value(v.get<std::string>()));
    return ProjectAnswers(std::move(entries));
}

// Each case puts one answer into the otherwise unchanged batch and expects no message at all, so
// the batch itself has to pass too.
TEST(AnswerRules, TheShippedBatchesAndTheAnswersAQuestionnaireHoldsPass) {
    // A set without answers gives no message: the check judges the answers that are there and does
    // not ask for the missing ones.
    EXPECT_EQ(check_cli_answers(ProjectAnswers(std::vector<ProjectAnswers::Entry>{})),
              std::vector<std::string>{});
    // The values sit at the edges of what is allowed: 0 and 99999999 for a quantity, 0 and 100 for
    // a percentage. "Organische fractie" may be 100 beside the sand, silt and clay of the batch,
    // so it is no part of their sum. With "Zand fractie" left out, the remaining two are not held
    // to 100 either.
    const struct {
        const char* key;
        json value;
    } accepted[] = {
        {"Hoeveelheid vrijkomende baggerspecie", "0"},
        {"Hoeveelheid vrijkomende baggerspecie", "99999999"},
        {"Hoeveelheid vrijkomende baggerspecie", 500},
        {"Hoeveelheid vrijkomende baggerspecie", 500.0},
        {"Transportafstand naar de dichtstbijzijnde stort", "007"},
        // The Dutch way of writing numbers, as every input reads them.
        {"Hoeveelheid vrijkomende baggerspecie", "10.000"},
        {"Hoeveelheid vrijkomende baggerspecie", "10000,5"},
        {"Hoeveelheid vrijkomende baggerspecie", " 500"},
        {"Hoeveelheid vrijkomende baggerspecie", 500.5},
        {"Transportafstand naar de dichtstbijzijnde stort", "1,5"},
        {"Km_Weilanddepot", 3},
        {"Organische fractie", "100"},
        {"Organische fractie", 0},
        {"Toepassen op landbodem", "Klasse wonen"},
        {"Fysische verontreiniging", "Ja"},
        {"Chemische kwaliteit", nullptr},
        {"Zand fractie", nullptr},  // a missing answer is told when scoring
        {"id", "partij 7"},
    };
    for (const auto& c : accepted) {
        // Several cases share a key, so the trace needs the value as well to tell which one
        // failed.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        EXPECT_EQ(check_cli_answers(typical_with(c.key, c.value)), std::vector<std::string>{});
    }
    // Fractions as JSON numbers, summing to 100.
    ProjectAnswers numbers = typical_with("Zand fractie", 50);
    // Sand at 50 with the batch's silt of 30 and clay of 10 makes 90, which is refused further
    // down. Raising silt to 40 brings the sum back to 50 + 40 + 10 = 100.
    numbers.put("Silt fractie", 40.0);
    EXPECT_EQ(check_cli_answers(numbers), std::vector<std::string>{});
}

TEST(AnswerRules, EachAnswerTheQuestionnaireCannotHoldIsNamedWithWhatIsAllowed) {
    const auto out_of_range = [](const char* key, const char* entry, const char* unit) {
        return std::string("Antwoord \"") + key + "\": \u201E" + entry +
               "\u201C kan niet: toegestaan is 0 tot en met 99.999.999 " + unit + ".";
    };
    // `why` tells two refusals apart: "kan niet" for a number that is too large or not whole, such
    // as 101 or 4.5, and "is geen getal" for a text that is no number, such as "veel".
    const auto percent = [](const char* key, const char* entry, const char* why) {
        return std::string("Antwoord \"") + key + "\": \u201E" + entry + "\u201C " + why +
               ": toegestaan is een heel getal van 0 tot en met 100 %.";
    };
    // A misspelt question is added next to the right one and does not replace it. With "Zand
    // fractei" the batch still has its own "Zand fractie", so the unknown question is the only
    // thing to report. The two sums at the end use the batch's silt of 30 and clay of 10: 95 + 30
    // + 10 = 135 and 50 + 30 + 10 = 90.
    const struct {
        const char* key;
        json value;
        std::string message;
    } rejected[] = {
        {"Hoeveelheid vrijkomende baggerspecie", "123456789",
         out_of_range("Hoeveelheid vrijkomende baggerspecie", "123456789", "m3")},
        {"Hoeveelheid vrijkomende baggerspecie", 1e9,
         out_of_range("Hoeveelheid vrijkomende baggerspecie", "1.000.000.000", "m3")},
        {"Hoeveelheid vrijkomende baggerspecie", "",
         "Antwoord \"Hoeveelheid vrijkomende baggerspecie\": niet ingevuld"},
        {"Hoeveelheid vrijkomende baggerspecie", "1.5",
         "Antwoord \"Hoeveelheid vrijkomende baggerspecie\": \u201E"
         "1.5\u201C is geen "
         "Nederlands getal: de punt scheidt alleen groepen van drie cijfers (500.000 is "
         "vijfhonderdduizend), decimalen komen na een komma. Bedoelt u 1,5? Typ dan de komma."},
        {"Transportafstand naar het dichtstbijzijnde doorgangsdepot", "-5",
         out_of_range("Transportafstand naar het dichtstbijzijnde doorgangsdepot", "-5", "km")},
        {"Km_Op de kant", -1, out_of_range("Km_Op de kant", "-1", "km")},
        {"Organische fractie", "101", percent("Organische fractie", "101", "kan niet")},
        {"Organische fractie", 4.5, percent("Organische fractie", "4,5", "kan niet")},
        {"Klei fractie", "veel", percent("Klei fractie", "veel", "is geen getal")},
        {"Toepassen op landbodem", "Klasse X",
         "Antwoord \"Toepassen op landbodem\" is \"Klasse X\": toegestaan is een klasse van de "
         "keuzelijst: \"Altijd toepasbaar\", \"Klasse wonen\", \"Klasse industrie\" of \"Niet "
         "toepasbaar\""},
        {"Toepassen op waterbodem", "Kies klasse",
         "Antwoord \"Toepassen op waterbodem\" is \"Kies klasse\": toegestaan is een klasse van "
         "de keuzelijst: \"Vrij toepasbaar\", \"Klasse A\", \"Klasse B\" of \"Niet toepasbaar\""},
        {"Verspreiden op aangrenzend perceel", 50,
         "Antwoord \"Verspreiden op aangrenzend perceel\" is 50: toegestaan is een klasse van de "
         "keuzelijst: \"Vrij verspreidbaar\", \"Verspreidbaar over aangrenzend perceel\" of "
         "\"Niet verspreidbaar over aangrenzend perceel\""},
        {"Chemische kwaliteit", "Verontreinigd",
         "Antwoord \"Chemische kwaliteit\" is \"Verontreinigd\": toegestaan is bij deze klassen "
         "alleen \"Gedeeltelijk toepasbaar\""},
        {"Fysische verontreiniging", "ja",
         "Antwoord \"Fysische verontreiniging\" is \"ja\": toegestaan is \"Ja\" of \"Nee\""},
        {"Zand fractei", "60",
         "Onbekende vraag \"Zand fractei\": bedoelt u \"Zand fractie\"? Toegestaan zijn alleen "
         "de vragen van de vragenlijst"},
        {"Km_Dijk", "30",
         "Onbekende vraag \"Km_Dijk\": bedoelt u \"Km_Dijkversterking\"? Toegestaan zijn alleen "
         "de vragen van de vragenlijst"},
        {"ID", "a",
         "Onbekende vraag \"ID\": bedoelt u \"id\"? Toegestaan zijn alleen de vragen van de "
         "vragenlijst"},
        {"Zand fractie", "95",
         "De fracties zand (95), silt (30) en klei (10) tellen op tot 135 %: toegestaan is "
         "samen precies 100 %"},
        {"Zand fractie", "50",
         "De fracties zand (50), silt (30) en klei (10) tellen op tot 90 %: toegestaan is samen "
         "precies 100 %"},
    };
    for (const auto& c : rejected) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        // The expected list has exactly one message, so a second one fails the case too. "Klei
        // fractie" with "veel" must therefore not also bring up a sum that is off.
        EXPECT_EQ(check_cli_answers(typical_with(c.key, c.value)),
                  std::vector<std::string>{c.message});
    }
}

// Three faults in one set must give three messages, in the order in which the set holds its
// answers and not grouped by kind of fault.
TEST(AnswerRules, EveryViolationOfASetIsToldInTheOrderOfItsAnswers) {
    ProjectAnswers a = typical_with("Hoeveelheid vrijkomende baggerspecie", "veel");
    a.put("Zand fractie", std::string("200"));
    // "Onbekend" would sort before "Zand fractie", yet its message is expected last: an answer
    // that is put later comes after those already in the set.
    a.put("Onbekend", std::string("x"));
    const auto v = check_cli_answers(a);
    // Has to be an ASSERT, since the lines below index v[0] to v[2].
    ASSERT_EQ(v.size(), 3u);
    // Only the beginnings are compared, enough to show the order; the full wording is pinned by
    // the test of the rejected answers.
    EXPECT_TRUE(v[0].starts_with("Antwoord \"Hoeveelheid vrijkomende baggerspecie\"")) << v[0];
    EXPECT_TRUE(
        v[1].starts_with("Antwoord \"Zand fractie\": \u201E"
                         "200"))
        << v[1];
    // A fraction out of range is not summed as well.
    EXPECT_TRUE(v[2].starts_with("Onbekende vraag \"Onbekend\"")) << v[2];
}

}  // namespace
}  // namespace slik::assessment
