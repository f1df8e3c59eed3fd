/*
 * Turns the JSON catalogue into a checked Catalogue and derives matrices, capacities and
 * split-orientation tables from it. load_catalogue parses the text, catalogue_from_json fills the
 * struct, and check_catalogue runs before that struct is returned, so the table builders lean on
 * its rules without repeating them. Lookups go by row name within a column. An absent entry or
 * number travels as NaN through the matrices and becomes null in split_table.
 */
#include "datagen/catalogue_source.hpp"

#include "catalogue/variables_reader.hpp"
#include "common/errors.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <set>

namespace slik::datagen {

namespace {

// The reader's own layout rules, so that the generator refuses what the reader would misread.
constexpr auto& section_rows = catalogue::kNonParameterRows;
// check_catalogue demands each of these as a header. The four layer columns are listed one by one,
// so a longer kLayerColumns needs an extra entry here.
constexpr std::array<const char*, 5> headers_read_by_name = {
    catalogue::kLayerColumns[0], catalogue::kLayerColumns[1], catalogue::kLayerColumns[2],
    catalogue::kLayerColumns[3], catalogue::kPushBoatHeader};

// A key is searched as a substring, so a short one is easily ambiguous: a new label "asfalt" would
// give the key "as" a second match beside "transport_as", and check_catalogue would refuse the
// catalogue.
struct ExpectedMatch {
    const char* key;
    const char* label;  // the one column the key must find
};
// Every key of the chains; sole_match needs exactly one column for the dredging, push boat,
// depot and transport keys, and the applications are meant to find their own column only.
constexpr std::array<ExpectedMatch, 14> expected_matches = {{
    {"graafmachine", "graafmachine"},
    {"draadkraan", "draadkraan"},
    {"snijkopzuiger", "snijkopzuiger"},
    {"tractor_pomp", "tractor_pomp"},
    {"schuifboot", "schuifboot"},
    {"leiding", "transport_leiding"},
    {"as", "transport_as"},
    {"schip", "transport_schip"},
    {"doorgangsdepot", "doorgangsdepot"},
    {"storten", "storten_h"},
    {"kant", "kant_h"},
    {"oever", "oever_h"},
    {"dijk", "dijkversterking_h"},
    {"weiland", "weilanddepot_h"},
}};

// Because this never returns, callers use the tested value straight afterwards, as row_info_from
// does when it dereferences the domain.
[[noreturn]] void fail(const std::string& what) { throw ValueError("catalogue: " + what); }

// A missing key and an explicit null both give NaN. Any other non-number is refused, so a quoted
// "5" is an error and is not converted.
double number_or_nan(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return NaN;
    if (!it->is_number()) fail(std::string("\"") + key + "\" must be a number");
    return it->get<double>();
}

// Returns nullopt where number_or_nan returns NaN, so an absent bound can be told apart and
// skipped in the min and max comparison.
std::optional<double> bound_or_none(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        fail(std::string("domain \"") + key + "\" must be a finite number");
    return it->get<double>();
}

// Every parameter has a domain: a row without one is refused, so none is left unchecked.
RowInfo row_info_from(const nlohmann::json& j, std::string name) {
    RowInfo info{name, j.at("unit").get<std::string>(), j.value("description", ""), {}};
    const auto d = j.find("domain");
    if (d == j.end() || !d->is_object()) fail("row \"" + name + "\" has no domain");
    // name is moved away here; messages after this point must take info.name.
    info.domain.parameter = std::move(name);
    info.domain.minimum = bound_or_none(*d, "min");
    // Both ends count as included unless the JSON says otherwise.
    info.domain.minimum_included = d->value("min_included", true);
    info.domain.maximum = bound_or_none(*d, "max");
    info.domain.maximum_included = d->value("max_included", true);
    info.domain.unit = info.unit;
    // Runs only when both bounds are present. Equal bounds are refused too: min 5 with max 5 fails
    // even if both ends are included.
    if (info.domain.minimum && info.domain.maximum &&
        !(*info.domain.minimum < *info.domain.maximum))
        fail("row \"" + info.name + "\": the domain's min is not below its max");
    return info;
}

}  // namespace

// Falls back to waarde when the wanted end of the range is absent. With laag 2, waarde 3 and no
// hoog, sets 0, 1 and 2 give 2, 3 and 3; any other index gives waarde as well.
double Estimate::in_set(int par_idx) const {
    if (par_idx == 0 && !std::isnan(laag)) return laag;
    if (par_idx == 2 && !std::isnan(hoog)) return hoog;
    return waarde;
}

// Null means that the column leaves the row empty, so callers must test it. The pointer aims into
// values and is valid only while that entry exists.
const Estimate* CatalogueColumn::find(const std::string& row) const {
    const auto it = values.find(row);
    return it == values.end() ? nullptr : &it->second;
}

bool is_section_row(const std::string& name) {
    return std::find(section_rows.begin(), section_rows.end(), name) != section_rows.end();
}

// The layer row answers to both spellings, because check_catalogue passes in the keys of a
// column's values, where it is "laagdikte". The reference points into this Catalogue and must not
// outlive it.
const RowInfo& Catalogue::row_info(const std::string& name) const {
    if (name == capacity_row) return capacity;
    if (name == layer_row || name == layer_key) return layer;
    for (const auto& r : matrix_rows)
        if (r.name == name) return r;
    throw MissingEntryError("catalogue has no row \"" + name + "\"");
}

// Labels keep the order of columns; parameter_matrix depends on this to pair them with its values.
// first_label is not among them.
std::vector<std::string> Catalogue::column_labels() const {
    std::vector<std::string> labels;
    for (const auto& c : columns) labels.push_back(c.label);
    return labels;
}

// Fields read with at() are required and throw when missing; those read with value() are optional
// and take the default given there.
Catalogue catalogue_from_json(const nlohmann::json& doc) {
    Catalogue cat;
    try {
        cat.about = doc.value("about", "");
        cat.price_level = doc.value("price_level", 0);
        for (const auto& p : doc.at("parameter_sets"))
            cat.parameter_sets.push_back({p.at("par_idx").get<int>(),
                                          p.at("name").get<std::string>(),
                                          p.value("description", "")});
        for (const auto& r : doc.at("matrix_rows"))
            cat.matrix_rows.push_back(row_info_from(r, r.at("name").get<std::string>()));
        cat.capacity = row_info_from(doc.at("sheet_rows").at(capacity_row), capacity_row);
        // Looked up under the lower-case key but named "Laagdikte", which is the spelling that
        // catalogue_domains_table then writes out.
        cat.layer = row_info_from(doc.at("sheet_rows").at(layer_key), layer_row);
        cat.first_label = doc.at("first_column").at("label").get<std::string>();
        cat.first_header = doc.at("first_column").at("header").get<std::string>();
        cat.sheet_rows = doc.at("variables_sheet_rows").get<std::vector<std::string>>();
        for (const auto& c : doc.at("columns")) {
            CatalogueColumn column;
            column.label = c.at("label").get<std::string>();
            column.header = c.at("header").get<std::string>();
            column.sheet = c.at("sheet").get<std::string>();
            column.kind = c.value("kind", "");
            // The title falls back to the sheet name, so sheet has to be read first.
            column.title = c.value("title", column.sheet);
            for (const auto& [row, v] : c.at("values").items()) {
                Estimate e;
                // A missing waarde passes here as NaN and is refused later by check_catalogue,
                // which can name the column and row. A missing laag or hoog is allowed.
                e.waarde = number_or_nan(v, "waarde");
                e.laag = number_or_nan(v, "laag");
                e.hoog = number_or_nan(v, "hoog");
                e.toelichting = v.value("toelichting", "");
                column.values.emplace(row, std::move(e));
            }
            cat.columns.push_back(std::move(column));
        }
    } catch (const nlohmann::json::exception& e) {
        // Turns the library's missing-key and wrong-type exceptions into ValueError, the same type
        // the checks throw.
        fail(e.what());
    }
    check_catalogue(cat);
    return cat;
}

// A file that cannot be opened gives MissingEntryError, while broken JSON gives ValueError with
// the file name in front. Content faults found afterwards are reported without the file name.
Catalogue load_catalogue(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw MissingEntryError("catalogue: cannot read " + file.string());
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        fail(file.string() + ": " + e.what());
    }
    return catalogue_from_json(doc);
}

// Stops at the first fault. The order matters: the row names are settled before the values are
// looked up by them, and the step keys come last.
void check_catalogue(const Catalogue& cat) {
    if (cat.columns.size() != 17)
        fail("there must be 17 parameter columns (sheet columns C to S), not " +
             std::to_string(cat.columns.size()));
    // Seeding the sets with the first column keeps the others from reusing its label or header. It
    // also lets its header count towards the required ones below.
    std::set<std::string> labels{cat.first_label}, headers{cat.first_header}, sheets;
    for (const auto& c : cat.columns) {
        if (!labels.insert(c.label).second) fail("column label \"" + c.label + "\" occurs twice");
        if (!headers.insert(c.header).second) fail("header \"" + c.header + "\" occurs twice");
        if (!sheets.insert(c.sheet).second) fail("sheet \"" + c.sheet + "\" occurs twice");
    }
    for (const char* h : headers_read_by_name)
        if (!headers.count(h)) fail(std::string("no column has the header \"") + h + "\"");

    // The size test must precede front(), which is undefined on an empty vector.
    if (cat.sheet_rows.size() != 24) fail("the variables sheet must have 24 rows");
    if (cat.sheet_rows.front() != "Variabele") fail("row 1 must be named \"Variabele\"");
    std::set<std::string> seen;
    std::vector<std::string> parameter_rows;
    int capacity_position = -1, remaining = 0;
    for (std::size_t i = 1; i < cat.sheet_rows.size(); ++i) {
        const std::string& name = cat.sheet_rows[i];
        // Blank rows are neither counted nor held to be unique, so they do not shift the capacity
        // position.
        if (name.empty()) continue;
        if (!seen.insert(name).second) fail("row \"" + name + "\" occurs twice");
        if (is_section_row(name)) continue;
        // Counts from 1 and includes the capacity row itself: eight parameter rows before it put
        // it at 9.
        ++remaining;
        if (name == capacity_row)
            capacity_position = remaining;
        else
            parameter_rows.push_back(name);
    }
    for (const char* s : section_rows)
        if (!seen.count(s)) fail(std::string("the variables sheet lacks the row \"") + s + "\"");
    // The position is still -1 when the row is missing, so that case fails here too.
    if (capacity_position != 9)
        fail(
            "the capacity row must stand at position 9 once the header row and the rows "
            "without parameters are counted out; it stands at " +
            std::to_string(capacity_position));
    std::vector<std::string> matrix_names;
    for (const auto& r : cat.matrix_rows) matrix_names.push_back(r.name);
    // Compares number, names and order at once. As the sheet names are unique, this also rules out
    // duplicate matrix rows.
    if (parameter_rows != matrix_names)
        fail("the parameter rows of the variables sheet must be the matrix rows, in order");
    // Index 7 is the eighth parameter row, the last one before the capacity row at position 9. The
    // size test comes first to keep the index in range.
    if (matrix_names.size() <= 7 || matrix_names[7] != "volume_hergebruikt")
        fail("matrix row 7, which the capacity share overwrites, must be \"volume_hergebruikt\"");

    for (const auto& c : cat.columns) {
        for (const auto& [row, e] : c.values) {
            // Must come before the row_info call below, which throws MissingEntryError for an
            // unknown name. The layer thickness is accepted under layer_key, the key that
            // layer_thickness searches.
            if (row != capacity_row && row != layer_key &&
                std::find(matrix_names.begin(), matrix_names.end(), row) == matrix_names.end())
                fail("column \"" + c.label + "\" has a value for the unknown row \"" + row + "\"");
            if (std::isnan(e.waarde)) fail("\"" + c.label + "\" / \"" + row + "\" has no waarde");
            // The reader drops every row with 25 under "schuifboot".
            if (c.header == "schuifboot" && e.waarde == 25.0)
                fail("the value 25 under \"schuifboot\" (row \"" + row +
                     "\") would make the reader drop that row");
            // Absent ends are skipped and equality is allowed: laag 4 with waarde 4 passes, laag 5
            // with waarde 4 fails.
            if (!std::isnan(e.laag) && e.laag > e.waarde)
                fail("\"" + c.label + "\" / \"" + row + "\": laag above waarde");
            if (!std::isnan(e.hoog) && e.hoog < e.waarde)
                fail("\"" + c.label + "\" / \"" + row + "\": hoog below waarde");
            const assessment::ValueDomain& domain = cat.row_info(row).domain;
            // The ends are tested as well as waarde, since in_set can hand them to a matrix.
            for (const double v : {e.waarde, e.laag, e.hoog})
                if (!std::isnan(v) && !domain.contains(v))
                    fail("\"" + c.label + "\" / \"" + row + "\": " + std::to_string(v) +
                         " lies outside the row's domain (" + domain.description() + ")");
        }
    }
    for (const auto& check : step_key_matches(cat.column_labels())) {
        // The search cannot miss, because step_key_matches builds its checks from this same array;
        // expected is therefore dereferenced without a test.
        const auto* expected = std::find_if(expected_matches.begin(), expected_matches.end(),
                                            [&](const auto& m) { return check.key == m.key; });
        // One match is not enough, it must also be the intended column. The size test guards
        // front() when nothing was found.
        if (check.matches.size() != 1 || check.matches.front() != expected->label) {
            std::string found;
            for (const auto& m : check.matches) found += " \"" + m + "\"";
            fail("the step key \"" + check.key + "\" must find only \"" + expected->label +
                 "\", it finds" + (found.empty() ? " nothing" : found));
        }
    }
}

// Gives one entry per key in the order of expected_matches, and keeps keys without a match so that
// check_catalogue can report them.
std::vector<KeyCheck> step_key_matches(const std::vector<std::string>& column_labels) {
    std::vector<KeyCheck> checks;
    for (const auto& m : expected_matches) {
        KeyCheck check{m.key, {}};
        for (const auto& label : column_labels)
            if (label.find(m.key) != std::string::npos) check.matches.push_back(label);
        checks.push_back(std::move(check));
    }
    return checks;
}

// Values are laid out row by row. With 17 columns, row 7 and column 2 (both from 0) land at 7 * 17
// + 2 = 121, so swapping the two loops would scramble the matrix.
scoring::ParameterMatrix parameter_matrix(const Catalogue& cat, int par_idx) {
    std::vector<std::string> rows;
    std::vector<double> values;
    for (const auto& r : cat.matrix_rows) {
        rows.push_back(r.name);
        for (const auto& c : cat.columns) {
            const Estimate* e = c.find(r.name);
            values.push_back(e ? e->in_set(par_idx) : NaN);
        }
    }
    return scoring::ParameterMatrix(std::move(rows), cat.column_labels(), std::move(values));
}

// Takes waarde directly, so the result does not depend on a parameter set.
std::vector<double> capacities(const Catalogue& cat) {
    std::vector<double> out;
    for (const auto& c : cat.columns) {
        const Estimate* e = c.find(capacity_row);
        out.push_back(e ? e->waarde : NaN);
    }
    return out;
}

// Searches by workbook header, not by label. A known column without a thickness gives NaN, but an
// unknown header throws.
double layer_thickness(const Catalogue& cat, const std::string& header) {
    for (const auto& c : cat.columns)
        if (c.header == header) {
            const Estimate* e = c.find(layer_key);
            return e ? e->waarde : NaN;
        }
    throw MissingEntryError("catalogue has no column headed \"" + header + "\"");
}

nlohmann::json split_table(const std::vector<std::string>& index,
                           const std::vector<std::string>& columns,
                           const std::vector<std::vector<nlohmann::json>>& data) {
    // Starting from an explicit array makes an empty table come out as [] and not as null.
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& row : data) {
        nlohmann::json r = nlohmann::json::array();
        for (const auto& cell : row) {
            // The type test comes first because get<double> throws on text cells.
            if (cell.is_number_float() && std::isnan(cell.get<double>()))
                r.push_back(nullptr);
            else
                r.push_back(cell);
        }
        rows.push_back(std::move(r));
    }
    // Each pair starts with a string, so the library builds an object with three keys here, not an
    // array.
    return {{"index", index}, {"columns", columns}, {"data", std::move(rows)}};
}

nlohmann::json reference_tables(const Catalogue& cat) {
    std::vector<std::string> columns{cat.first_label};
    for (const auto& c : cat.columns) columns.push_back(c.label);

    const auto table_of = [&](int par_idx) {
        const auto m = parameter_matrix(cat, par_idx);
        std::vector<std::vector<nlohmann::json>> data;
        for (std::size_t r = 0; r < m.rows(); ++r) {
            // The null fills the first column, which has no values, so each row is as long as the
            // column list.
            std::vector<nlohmann::json> row{nullptr};
            for (std::size_t c = 0; c < m.columns(); ++c) row.emplace_back(m.at(r, c));
            data.push_back(std::move(row));
        }
        return split_table(m.row_labels(), columns, data);
    };

    nlohmann::json tables = nlohmann::json::array();
    // The central matrix goes first as the reference, then one table per parameter set in the
    // order listed. Sets 0, 1 and 2 give four tables: central, low, central, high.
    tables.push_back(table_of(1));
    for (const auto& set : cat.parameter_sets) tables.push_back(table_of(set.par_idx));
    return tables;
}

nlohmann::json catalogue_domains_table(const Catalogue& cat) {
    std::vector<const RowInfo*> rows;
    for (const auto& r : cat.matrix_rows) rows.push_back(&r);
    rows.push_back(&cat.capacity);
    rows.push_back(&cat.layer);
    std::vector<std::string> index;
    std::vector<std::vector<nlohmann::json>> data;
    const auto bound = [](const std::optional<double>& b) {
        return b ? nlohmann::json(*b) : nlohmann::json();
    };
    for (const RowInfo* r : rows) {
        const assessment::ValueDomain& d = r->domain;
        // The size is read before the push, so the index runs "0", "1", "2" and so on.
        index.push_back(std::to_string(index.size()));
        // The order of these cells must match assessment::domain_columns, which supplies the
        // headings below.
        data.push_back({r->name, bound(d.minimum), d.minimum_included, bound(d.maximum),
                        d.maximum_included, r->unit});
    }
    std::vector<std::string> columns;
    for (const std::string_view c : assessment::domain_columns) columns.emplace_back(c);
    return split_table(index, columns, data);
}

nlohmann::json catalogue_ranges_table(const Catalogue& cat) {
    std::vector<std::string> found;
    // Only membership in found is asked later, so a label matched by two keys does no harm.
    for (const auto& check : step_key_matches(cat.column_labels()))
        found.insert(found.end(), check.matches.begin(), check.matches.end());
    std::vector<std::string> index;
    std::vector<std::vector<nlohmann::json>> data;
    for (const auto& r : cat.matrix_rows)
        for (const auto& c : cat.columns) {
            const Estimate* e = c.find(r.name);
            // Both ends are required: a value with only a laag is left out. The null test must
            // stay in front of the dereferences.
            if (!e || std::isnan(e->laag) || std::isnan(e->hoog)) continue;
            if (std::find(found.begin(), found.end(), c.label) == found.end()) continue;
            index.push_back(std::to_string(index.size()));
            data.push_back({r.name, c.label, e->laag, e->waarde, e->hoog});
        }
    return split_table(index, {"parameter", "kolom", "laag", "waarde", "hoog"}, data);
}

}  // namespace slik::datagen
