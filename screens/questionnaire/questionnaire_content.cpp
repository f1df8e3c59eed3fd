/*
 * Holds the fixed Dutch texts of the questionnaire and derives flat lists from them.
 * questionnaire_pages is the one table; all_option_labels and questionnaire_lists walk it page by
 * page, so a changed or reordered question shows up in both. The short labels and the class
 * choices do not come from that table: the first are typed in by hand below, the second are handed
 * through from the assessment code.
 */
#include "screens/questionnaire/questionnaire_content.hpp"

#include "assessment/answer_check.hpp"

namespace slik::screens {

const std::array<QuestionnairePage, 3>& questionnaire_pages() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::array<QuestionnairePage, 3> pages{{
        {"Volumes en transport",
         "Mijn volumes en transportafstand zijn...",
         DrawMode::text_inputs,
         {{"Hoeveelheid vrijkomende baggerspecie", "Volume", "m3"},
          {"Transportafstand naar de dichtstbijzijnde stort", "Afstand", "km"},
          {"Transportafstand naar het dichtstbijzijnde doorgangsdepot", "Afstand", "km"}},
         "Op deze pagina kunt u uw baggerhoeveelheid en transportafstanden invullen. Het "
         "[b]gebaggerde volume[/b] is belangrijk voor transport en afzetmogelijkheden.\nDe "
         "[b]transportafstand[/b] naar de dichtstbijzijnde stort en het dichtstbijzijnde "
         "doorgangsdepot bepaalt in grote mate hoe circulair een toepassing kan zijn. Hier dient "
         "de kortste enkele transportafstand in kilometers ingevuld te worden van baggerlocatie "
         "naar de dichtstbijzijnde stort of dichtstbijzijnde doorgangsdepot."},
        {"Chemische kwaliteit",
         "Mijn chemische kwaliteit is...",
         DrawMode::class_choices,
         {{"Toepassen op landbodem", "", ""},
          {"Toepassen op waterbodem", "", ""},
          {"Verspreiden op aangrenzend perceel", "", ""}},
         "Kies op deze pagina de chemische kwaliteit van uw volume baggerspecie uit de vorige "
         "pagina. U dient de klasse conform besluit bodemkwaliteit in te geven voor 'toepassen "
         "op landbodem', 'toepassen op waterbodem' en 'verspreiden op aangrenzend perceel. Houdt "
         "er hierbij zelf rekening mee dat in de praktijk niet alle combinaties van klassen "
         "mogelijk zijn'"},
        {"Fysische kwaliteit",
         "Mijn fysische kwaliteit is...",
         DrawMode::text_inputs,
         {{"Zand fractie", "Fractie", "%"},
          {"Silt fractie", "Fractie", "%"},
          {"Klei fractie", "Fractie", "%"},
          {"Organische fractie", "Fractie", "%"}},
         "Hier kunt u invullen welk percentage van uw totaal gebaggerde volume uit zand "
         "(63um-2mm), silt (2um-63um), klei (<2um) en organisch materiaal bestaat.\nPercentage "
         "zand, silt en klei dient tezamen [b]100%[/b]  te zijn."},
    }};
    return pages;
}

const std::array<std::vector<std::string>, 3>& chem_options() {
    return assessment::class_choices();
}

std::vector<std::string> all_option_labels() {
    std::vector<std::string> labels;
    // Page order, then question order: 3 + 3 + 4 questions give 10 labels.
    for (const auto& page : questionnaire_pages())
        for (const auto& option : page.options) labels.push_back(option.label);
    return labels;
}

const QuestionnaireLists& questionnaire_lists() {
    // The lambda runs once, at the first call; later calls return the same lists.
    static const QuestionnaireLists lists = [] {
        QuestionnaireLists l;
        for (const auto& page : questionnaire_pages())
            for (const auto& option : page.options) {
                // Three pushes per question keep these lists equally long, so one index reads the
                // label, hint and unit of the same question.
                l.options.push_back(option.label);
                l.txtinp_label.push_back(option.hint);
                l.txtinp_units.push_back(option.unit);
            }
        // Not derived from the pages: the ten entries must be kept by hand in the order of the
        // questions, with indexes 3 to 5 empty for page 2. Index 6, "%Zand", belongs with
        // options[6], "Zand fractie".
        l.options_short = {"Hoeveelheid", "Km stort", "Km depot", "",    "", "",
                           "%Zand",       "%Silt",    "%Klei",    "%Org"};
        return l;
    }();
    return lists;
}

}  // namespace slik::screens
