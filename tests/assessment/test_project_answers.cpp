#include "assessment/project_answers.hpp"

#include "common/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

namespace slik::assessment {
namespace {

std::vector<std::string> keys_of(const ProjectAnswers& a) {
    std::vector<std::string> out;
    for (const auto& [k, v] : a.entries()) out.push_back(k);
    return out;
}

TEST(ProjectAnswers, NewRecordHoldsOnlyThePhysicalContaminationAnswer) {
    const ProjectAnswers a;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a.get("Fysische verontreiniging"), Value(std::string("Nee")));
    EXPECT_EQ(a.bb_trigger(), Value(0.0));
}

TEST(ProjectAnswers, PutKeepsThePlaceAndRemoveClosesTheGap) {
    ProjectAnswers a;
    a.put("Zand fractie", std::string("40"));
    a.put("Klei fractie", std::string("20"));
    a.put("Fysische verontreiniging", std::string("Ja"));
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{"Fysische verontreiniging", "Zand fractie",
                                                    "Klei fractie"}));
    a.remove("Zand fractie");
    a.remove("Zand fractie");  // absent: nothing happens
    a.put("Zand fractie", 55.0);
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{"Fysische verontreiniging", "Klei fractie",
                                                    "Zand fractie"}));
    a.add_if_absent("Klei fractie", std::string("99"));
    EXPECT_EQ(a.get("Klei fractie"), Value(std::string("20")));
}

// Every key is found with its latest value, in insertion order, after any mix of edits: the
// lookup index must follow each removal's shift of the entries behind it.
TEST(ProjectAnswers, EditsKeepEveryKeyFindableInOrder) {
    ProjectAnswers a(std::vector<ProjectAnswers::Entry>{});
    std::vector<std::pair<std::string, std::string>> model;
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        const std::string key = "k" + std::to_string(random() % 40);
        const std::string value = std::to_string(step);
        const auto it =
            std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
        switch (random() % 3) {
        case 0:
            a.put(key, value);
            if (it != model.end())
                it->second = value;
            else
                model.emplace_back(key, value);
            break;
        case 1:
            a.add_if_absent(key, value);
            if (it == model.end()) model.emplace_back(key, value);
            break;
        default:
            a.remove(key);
            if (it != model.end()) model.erase(it);
        }
    }
    const ProjectAnswers copy = a;
    ASSERT_EQ(copy.size(), model.size());
    const auto entries = copy.entries();
    for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(entries[i].first, model[i].first);
        EXPECT_EQ(copy.get(model[i].first), Value(model[i].second)) << model[i].first;
    }
}

TEST(ProjectAnswers, ReadingConvertsOnlyWhenRead) {
    struct Case {
        Value stored;
        std::optional<long long> whole;
        std::optional<double> number;
    };
    const Case cases[] = {
        {std::string("12"), 12, 12.0},
        {12.0, 12, 12.0},
        {12.7, 12, 12.7},
        {-3.9, -3, -3.9},
        {std::string(" 7 "), 7, 7.0},
        {std::string("+5"), 5, 5.0},
        {std::string("-4"), -4, -4.0},
        {std::string("12.5"), std::nullopt, 12.5},
        {std::string("abc"), std::nullopt, std::nullopt},
        {std::string(""), std::nullopt, std::nullopt},
        {std::string("1 2"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ProjectAnswers a;
        a.put("Organische fractie", c.stored);
        if (c.whole)
            EXPECT_EQ(a.get_whole("Organische fractie"), *c.whole);
        else
            EXPECT_THROW(a.get_whole("Organische fractie"), ValueError);
        if (c.number)
            EXPECT_DOUBLE_EQ(a.get_number("Organische fractie"), *c.number);
        else
            EXPECT_THROW(a.get_number("Organische fractie"), ValueError);
    }
}

TEST(ProjectAnswers, AbsentKeyFailsWithAValueErrorNamingIt) {
    ProjectAnswers a;
    a.put("Organische fractie", std::string("3"));
    a.remove("Organische fractie");
    for (auto read : {+[](const ProjectAnswers& p) { (void)p.get("Organische fractie"); },
                      +[](const ProjectAnswers& p) { (void)p.get_number("Organische fractie"); },
                      +[](const ProjectAnswers& p) { (void)p.get_whole("Organische fractie"); }}) {
        try {
            read(a);
            FAIL() << "no error";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("Organische fractie"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_FALSE(a.find("Organische fractie").has_value());
}

TEST(ProjectAnswers, ChemischeKwaliteitDerivation) {
    struct Case {
        const char *land, *water, *spreading, *expected;
    };
    const Case cases[] = {
        {"Altijd toepasbaar", "Vrij toepasbaar", "Vrij verspreidbaar", "Overal toepasbaar"},
        {"Niet toepasbaar", "Niet toepasbaar", "Niet verspreidbaar over aangrenzend perceel",
         "Verontreinigd"},
        {"Niet toepasbaar", "Klasse A", "Niet verspreidbaar over aangrenzend perceel",
         "Gedeeltelijk toepasbaar"},
        {"Kies klasse", "Kies klasse", "Kies klasse", "Gedeeltelijk toepasbaar"},
        {"Altijd toepasbaar", "Vrij toepasbaar", "Verspreidbaar over aangrenzend perceel",
         "Gedeeltelijk toepasbaar"},
    };
    for (const Case& c : cases) {
        ProjectAnswers a;
        a.store_classes(c.land, c.water, c.spreading);
        EXPECT_EQ(a.get("Chemische kwaliteit"), Value(std::string(c.expected)))
            << c.land << c.water << c.spreading;
        EXPECT_EQ(a.get("Toepassen op waterbodem"), Value(std::string(c.water)));
    }
}

TEST(ProjectAnswers, ClassPlaceholdersOnlyWhereAbsent) {
    ProjectAnswers a;
    a.put("Toepassen op landbodem", std::string("Klasse wonen"));
    a.add_class_defaults();
    EXPECT_EQ(a.get("Toepassen op landbodem"), Value(std::string("Klasse wonen")));
    EXPECT_EQ(a.get("Toepassen op waterbodem"), Value(50.0));
    EXPECT_EQ(a.get("Verspreiden op aangrenzend perceel"), Value(50.0));
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{
                              "Fysische verontreiniging", "Toepassen op landbodem",
                              "Toepassen op waterbodem", "Verspreiden op aangrenzend perceel"}));
}

TEST(ProjectAnswers, DistanceDefaultsAreAddedOnceInApplicationOrder) {
    ProjectAnswers a;
    a.add_distance_defaults();
    a.put("Km_Op de kant", std::string("12"));
    a.add_distance_defaults();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Km_Op de kant", "12"},  {"Km_Oeverblokken", "30"},    {"Km_Dijkversterking", "30"},
        {"Km_Weilanddepot", "1"}, {"Km_Terreinophoging", "30"}, {"Km_Afdekken Stortplaats", "30"},
        {"Km_Wegophoging", "30"}};
    const auto entries = a.entries();
    ASSERT_EQ(entries.size(), 8u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i + 1].first, expected[i].first);
        EXPECT_EQ(entries[i + 1].second, Value(expected[i].second));
    }
    // An existing "Km_Oeverblokken" alone stops the defaults, whatever else is missing.
    ProjectAnswers b;
    b.put("Km_Oeverblokken", std::string("5"));
    b.add_distance_defaults();
    EXPECT_EQ(b.size(), 2u);
}

TEST(ProjectAnswers, BBTriggerComparesStoredValues) {
    struct Case {
        Value trigger, volume;
        bool differs;
    };
    const Case cases[] = {
        {0.0, std::string("0"), true},
        {std::string("500"), std::string("500"), false},
        {std::string("500"), std::string("0500"), true},
        {500.0, std::string("500"), true},
        {500.0, 500.0, false},
    };
    for (const Case& c : cases) {
        ProjectAnswers a;
        a.set_bb_trigger(c.trigger);
        a.put("Hoeveelheid vrijkomende baggerspecie", c.volume);
        EXPECT_EQ(a.volume_differs_from_bb_trigger(), c.differs);
    }
    ProjectAnswers none;
    EXPECT_THROW((void)none.volume_differs_from_bb_trigger(), ValueError);
}

TEST(ProjectAnswers, BackgroundReaderMayReadAndSetTheTriggerWhileTheUiEdits) {
    ProjectAnswers a;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop)
            if (auto v = a.find("Hoeveelheid vrijkomende baggerspecie")) a.set_bb_trigger(*v);
    });
    for (int i = 0; i < 20000; ++i) {
        a.put("Hoeveelheid vrijkomende baggerspecie", std::to_string(i % 97));
        if (i % 7 == 0) a.remove("Hoeveelheid vrijkomende baggerspecie");
        a.put("Zand fractie", std::to_string(i));
    }
    stop = true;
    reader.join();
    EXPECT_TRUE(is_text(a.bb_trigger()) || a.bb_trigger() == Value(0.0));
}

}  // namespace
}  // namespace slik::assessment
