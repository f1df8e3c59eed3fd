/*
 * Two contrasting sets of questionnaire answers, built from scratch on each call so that a test
 * can change its own without touching another's. Numbers are entered as text, and the four soil
 * fractions of a batch add up to 100.
 */
#include "tests/support/batches.hpp"

#include <string>

namespace slik::test {

assessment::ProjectAnswers typical_batch() {
    assessment::ProjectAnswers a;
    a.put("Hoeveelheid vrijkomende baggerspecie", std::string("500"));
    a.put("Transportafstand naar de dichtstbijzijnde stort", std::string("25"));
    a.put("Transportafstand naar het dichtstbijzijnde doorgangsdepot", std::string("12"));
    // Called after both distances are in and before the classes; the two batches keep the same
    // order, so they differ only in their values.
    a.add_distance_defaults();
    a.store_classes("Klasse wonen", "Klasse A", "Vrij verspreidbaar");
    a.put("Zand fractie", std::string("60"));
    a.put("Silt fractie", std::string("30"));
    a.put("Klei fractie", std::string("5"));
    a.put("Organische fractie", std::string("5"));
    return a;
}

assessment::ProjectAnswers polluted_batch() {
    assessment::ProjectAnswers a;
    a.put("Hoeveelheid vrijkomende baggerspecie", std::string("20000"));
    a.put("Transportafstand naar de dichtstbijzijnde stort", std::string("60"));
    a.put("Transportafstand naar het dichtstbijzijnde doorgangsdepot", std::string("40"));
    a.add_distance_defaults();
    a.store_classes("Niet toepasbaar", "Niet toepasbaar",
                    "Niet verspreidbaar over aangrenzend perceel");
    // 20 + 40 + 25 + 15 = 100; a changed fraction needs another changed with it to keep that sum.
    a.put("Zand fractie", std::string("20"));
    a.put("Silt fractie", std::string("40"));
    a.put("Klei fractie", std::string("25"));
    a.put("Organische fractie", std::string("15"));
    return a;
}

}  // namespace slik::test
