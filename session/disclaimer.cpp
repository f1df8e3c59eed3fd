/*
 * Builds the Dutch disclaimer as a list of separate lines around the caller's contact address, and
 * derives the one-string form from that same list, so both carry the same wording.
 */
#include "session/disclaimer.hpp"

namespace slik::session {

std::vector<std::string> disclaimer_lines(std::string_view mail_to) {
    // The address is copied into the second line, so the result does not depend on the lifetime of
    // mail_to.
    return {
        "KALDER en Ostreva zijn niet verantwoordelijk voor eventuele directe of indirecte "
        "schade die opgelopen wordt bij het gebruiken van deze tool.",
        "Eventuele vragen en/of opmerkingen aan het adres van de makers van de tool kunnen "
        "geadresseerd worden aan " +
            std::string(mail_to) + ".",
        "Door het gebruiken van de tool gaat u akkoord met de gebruikersvoorwaarden.",
        "Dit akkoord omvat de toestemming om prestatiestatistieken van de tool en ingevulde "
        "catalogusdata te verzamelen voor verbeteringsdoeleinden.",
        "Ongeautorizeerd gebruik van de tool is strikt verboden.",
    };
}

std::string disclaimer_text(std::string_view mail_to) {
    std::string text;
    for (const std::string& line : disclaimer_lines(mail_to)) {
        // The break goes before each line but the first, so the text does not end with one.
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace slik::session
