/*
 * Builds the check that keeps a link between two workbooks tied to its parameter's name instead of
 * to a fixed row. For each read it compares the name in column A of the linking row with the name
 * in column A of the row read. The link is then left as it is, redirected to the one row that
 * carries the name, or refused with a TypeError. The returned function holds no state, so each
 * read is judged afresh from the two sheets.
 */
#include "catalogue/parameter_links.hpp"

#include "catalogue/variables_reader.hpp"
#include "common/errors.hpp"

#include <cctype>
#include <string>
#include <vector>

namespace slik::catalogue {
namespace {

// The same column holds the names in both the linking sheet and the sheet read.
constexpr int kNameColumn = 1;

// Makes names comparable despite case and surrounding blanks: "  Prijs " becomes "prijs". Text of
// blanks alone becomes empty, which name_in then treats as no name.
std::string normalised(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string out = text.substr(begin, end - begin);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> name_in(const xlsx::CellValue& v) {
    if (!std::holds_alternative<std::string>(v)) return std::nullopt;
    std::string n = normalised(std::get<std::string>(v));
    if (n.empty()) return std::nullopt;
    return n;
}

std::string quoted_name(const xlsx::CellValue& v) {
    if (const auto* t = std::get_if<std::string>(&v)) return "\"" + *t + "\"";
    if (std::holds_alternative<std::monostate>(v)) return "een lege cel";
    return "geen parameternaam";
}

}  // namespace

xlsx::LinkCheck parameter_link_check() {
    return [](const xlsx::LinkedRead& r) -> std::optional<xlsx::LinkRedirect> {
        const xlsx::CellValue own_name = r.from_value(r.from.row, kNameColumn);
        const auto expected = name_in(own_name);
        // Without a name in the linking row there is nothing to compare, and a link that reads the
        // name column itself fetches a name, not a value; both keep their target.
        if (!expected || r.at.column == kNameColumn) return std::nullopt;
        const xlsx::Worksheet sheet = r.book.sheet(r.sheet);
        const xlsx::CellValue beside = sheet.value(r.at.row, kNameColumn);
        // This get cannot throw, since expected is set only when own_name holds text. The messages
        // use this original spelling, not the normalised one.
        const std::string parameter = std::get<std::string>(own_name);
        const std::string pointed = r.sheet + "!" + xlsx::to_a1(r.at);
        const std::string linking = "cel " + xlsx::to_a1(r.from) + " van " + kVariablesWorkbook;
        // A link reads an empty cell as 0. A value the user cleared, or a NaN that a program
        // saved as an empty number, would be scored as 0 without a word.
        const auto must_hold_a_value = [&](xlsx::CellRef at) {
            // A formula the engine could not compute is refused with its own reason where the
            // cell is read.
            const xlsx::Cell* cell = sheet.find(at.row, at.column);
            // A null pointer means that no cell is stored there, which counts as empty just like a
            // stored cell without a value.
            if (cell && (cell->uncomputed || !std::holds_alternative<std::monostate>(cell->value)))
                return;
            throw TypeError("In " + r.sheet + "!" + xlsx::to_a1(at) + " van de catalogus staat " +
                            "geen waarde voor " + parameter +
                            " (de cel is leeg, of er stond een getal dat geen getal is, zoals "
                            "NaN). Vul daar een getal in; Slikwijzer rekent een lege cel niet "
                            "als 0.");
        };
        // A matching name settles it before the column is searched, so the same name on a further
        // row does no harm here.
        if (name_in(beside) == expected) {
            must_hold_a_value(r.at);
            return std::nullopt;
        }

        std::vector<int> rows;
        bool names_anything = false;
        sheet.for_each_cell({1, kNameColumn}, {sheet.used_extent().row, kNameColumn},
                            [&](xlsx::CellRef at, const xlsx::Cell& c) {
                                const auto name = name_in(c.value);
                                names_anything = names_anything || name;
                                if (name == expected) rows.push_back(at.row);
                            });
        // A sheet without any text in column A is not laid out by parameter name, so the link
        // stands as written.
        if (!names_anything) return std::nullopt;
        // Zero rows means the name is gone; two or more leave no way to choose. Both stop the
        // read, as any row picked could give another parameter's value.
        if (rows.size() != 1)
            throw TypeError(
                "De koppeling in " + linking + " leest " + pointed + " van de catalogus voor " +
                parameter + ", maar naast die cel staat in kolom A " + quoted_name(beside) +
                (rows.empty()
                     ? ", en op blad " + r.sheet + " noemt geen rij in kolom A " + parameter +
                           " meer."
                     : ", en op blad " + r.sheet + " noemen " + std::to_string(rows.size()) +
                           " rijen in kolom A " + parameter + ".") +
                " Zet de rij met " + parameter +
                " terug in de catalogus (of herstel de "
                "standaardcatalogus); Slikwijzer rekent niet met een verschoven waarde.");
        // Only the row is replaced. If a link to B5 belongs to a name now found in row 6, the read
        // goes to B6, which must hold a value too.
        const xlsx::CellRef found{rows.front(), r.at.column};
        must_hold_a_value(found);
        // One note per sheet: a row inserted near the top moves every parameter below it.
        return xlsx::LinkRedirect{
            found, "Op blad " + r.sheet +
                       " van de catalogus zijn rijen ingevoegd of verwijderd, zodat koppelingen "
                       "van " +
                       kVariablesWorkbook +
                       " naar andere rijen wijzen dan die van hun parameter. Slikwijzer leest "
                       "elke waarde uit de rij die in kolom A haar parameter noemt, zoals een "
                       "rekenprogramma de koppelingen bijwerkt als beide bestanden open zijn."};
    };
}

}  // namespace slik::catalogue
