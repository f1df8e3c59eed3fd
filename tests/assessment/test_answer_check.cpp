/*
 * Checks which answers are reported as missing or unusable, and which usable answers still draw a
 * warning. The first test starts from a complete record and spoils one answer at a time, so that a
 * single complaint can be tied to its cause. The second feeds single values to the note functions
 * on both sides of their limits. The Dutch messages are compared word for word, so a change in
 * wording has to be made here too.
 */
#include "assessment/answer_check.hpp"

#include <gtest/gtest.h>

namespace slik::assessment {
namespace {

// Keeps the order of the list, so comparing the result also checks the order in which answers are
// reported.
std::vector<std::string> keys_of(const std::vector<MissingAnswer>& missing) {
    std::vector<std::string> out;
    for (const MissingAnswer& m : missing) out.push_back(m.key);
    return out;
}

// A record with nothing to complain about, and the base for the cases below. Silt is stored as a
// number and the other amounts as text, so both forms have to be accepted.
ProjectAnswers complete() {
    ProjectAnswers a;
    a.put(keys::volume, std::string("500"));
    a.put(keys::distance_landfill, std::string("25"));
    a.put(keys::distance_depot, std::string("12"));
    a.store_classes("Klasse wonen", "Klasse A", "Vrij verspreidbaar");
    a.put(keys::sand, std::string("60"));
    a.put(keys::silt, 30.0);
    a.put(keys::clay, std::string("10"));
    a.put(keys::organic, std::string("5"));
    return a;
}

TEST(MissingAnswers, AllOfThemPageByPageWithWhyEachCannotBeUsed) {
    EXPECT_TRUE(missing_answers(complete()).empty());

    // A new record after page 2 was drawn: nothing but the class placeholders.
    ProjectAnswers fresh;
    // The placeholders are stored values, yet the three classes must still be reported beside the
    // answers that are absent.
    fresh.add_class_defaults();
    const auto missing = missing_answers(fresh);
    EXPECT_EQ(keys_of(missing),
              (std::vector<std::string>{
                  std::string(keys::volume), std::string(keys::distance_landfill),
                  std::string(keys::distance_depot), std::string(keys::land_class),
                  std::string(keys::water_class), std::string(keys::spreading_class),
                  std::string(keys::sand), std::string(keys::silt), std::string(keys::clay),
                  std::string(keys::organic)}));
    std::vector<int> pages;
    for (const MissingAnswer& m : missing) pages.push_back(m.page);
    // Three answers belong to page 1, three to page 2 and four to page 3, in ascending order.
    EXPECT_EQ(pages, (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 3}));

    struct Case {
        const char* key;
        Value value;
        const char* why;
    };
    // Each row reaches a different refusal: text that is no number, a number out of range, an
    // empty value, the class placeholder, a number where a class belongs, a decimal point, and a
    // fraction where a whole number is required.
    const Case cases[] = {
        {"Hoeveelheid vrijkomende baggerspecie", std::string("-"),
         "\u201E-\u201C is geen getal: toegestaan is 0 tot en met 99.999.999 m3 (decimalen na een "
         "komma, zoals 1,5)."},
        {"Transportafstand naar het dichtstbijzijnde doorgangsdepot", std::string("-5"),
         "\u201E-5\u201C kan niet: toegestaan is 0 tot en met 99.999.999 km."},
        {"Transportafstand naar de dichtstbijzijnde stort", Value{}, "niet ingevuld"},
        {"Toepassen op landbodem", std::string("Kies klasse"),
         "geen klasse gekozen (staat op \"Kies klasse\")"},
        {"Verspreiden op aangrenzend perceel", 50.0, "geen klasse gekozen"},
        {"Klei fractie", std::string("5.5"),
         "\u201E"
         "5.5\u201C is geen Nederlands getal: de punt scheidt alleen groepen van drie "
         "cijfers (500.000 is vijfhonderdduizend), decimalen komen na een komma. Bedoelt u 5,5? "
         "Typ dan de komma."},
        {"Organische fractie", std::string("0,5"),
         "\u201E"
         "0,5\u201C kan niet: toegestaan is een heel getal van 0 tot en met 100 %."},
    };
    // The record is rebuilt for every case, so an earlier spoiled answer cannot add a second
    // complaint. The size is asserted first because m[0] is read after it.
    for (const Case& c : cases) {
        ProjectAnswers a = complete();
        a.put(c.key, c.value);
        const auto m = missing_answers(a);
        ASSERT_EQ(m.size(), 1u) << c.key;
        EXPECT_EQ(m[0].key, c.key);
        EXPECT_EQ(m[0].why, c.why) << c.key;
    }
    // A key that was removed altogether reads the same as one holding an empty value.
    ProjectAnswers gone = complete();
    gone.remove(keys::organic);
    EXPECT_EQ(describe(missing_answers(gone)), "Pagina 3: Organische fractie: niet ingevuld");
}

TEST(Plausibility, NotesOnUnlikelyValuesAndNoneOnOrdinaryOnes) {
    const auto volume = [](Value v) {
        ProjectAnswers a;
        a.put(keys::volume, v);
        return volume_note(a);
    };
    EXPECT_EQ(volume(std::string("0")), "Let op: een volume van 0 m3 of minder");
    EXPECT_EQ(volume(std::string("10000001")), "Let op: meer dan 10.000.000 m3");
    // The limit itself is still ordinary; the note starts above 10.000.000.
    EXPECT_EQ(volume(std::string("10000000")), std::nullopt);
    EXPECT_EQ(volume(std::string("1")), std::nullopt);
    EXPECT_EQ(volume(std::string("-")), std::nullopt);  // told as missing instead
    EXPECT_EQ(volume_note(ProjectAnswers()), std::nullopt);

    const auto organic = [](Value v) {
        ProjectAnswers a;
        a.put(keys::organic, v);
        return organic_note(a);
    };
    EXPECT_EQ(organic(std::string("51")), "Let op: meer dan 50 % organisch materiaal");
    EXPECT_EQ(organic(100.0), "Let op: meer dan 50 % organisch materiaal");
    EXPECT_EQ(organic(std::string("50")), std::nullopt);

    EXPECT_EQ(weights_note({0.25, 0.25, 0.25, 0.25}), std::nullopt);
    // These fractions have no exact binary form, so a rounding residue in their sum must not
    // produce a note.
    EXPECT_EQ(weights_note({0.1, 0.2, 0.3, 0.4}), std::nullopt);
    EXPECT_EQ(weights_note({0.25, 0.0, 0.25, 0.25}),
              "Let op: de wegingen tellen op tot 0,75 in plaats van 1");
    EXPECT_EQ(weights_note({1, 1, 0, 0}), "Let op: de wegingen tellen op tot 2 in plaats van 1");
}

}  // namespace
}  // namespace slik::assessment
