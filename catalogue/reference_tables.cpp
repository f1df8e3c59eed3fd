/*
 * Reads a JSON array of tables in split orientation into ReferenceTable values and refuses a table
 * whose shape does not add up. Labels pass through label_of and cells through value_of, and both
 * are given the file name and table number so that an error says where it arose. The shape is
 * settled here once: one data row per row label and one cell per column label, so callers can
 * index data by label position.
 */
#include "catalogue/reference_tables.hpp"

#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/whole_file.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace slik::catalogue {
namespace {

// Labels are text in the result, so a numeric one is converted: 7 becomes "7". A fraction goes
// through a default stream, which keeps six significant digits, so 0.12345678 becomes "0.123457".
std::string label_of(const nlohmann::json& j, const std::string& where) {
    if (j.is_string()) return j.get<std::string>();
    if (j.is_number_integer()) return std::to_string(j.get<long long>());
    if (j.is_number()) {
        std::ostringstream s;
        s << j.get<double>();
        return s.str();
    }
    throw MissingEntryError(where + ": a label is neither text nor number");
}

// true and false are stored as 1.0 and 0.0, so a cell ends up empty, a double or text. An array or
// object inside a cell is refused.
Value value_of(const nlohmann::json& j, const std::string& where) {
    if (j.is_null()) return std::monostate{};
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) return j.get<std::string>();
    if (j.is_boolean()) return j.get<bool>() ? 1.0 : 0.0;
    throw MissingEntryError(where + ": a cell is neither text, number nor null");
}

}  // namespace

std::vector<ReferenceTable> load_reference_tables(const std::filesystem::path& file) {
    const std::string name = utf8_of(file.filename());
    // The shipped tables are some kilobytes; no sound file comes near this.
    std::string why_not;
    const auto text = read_whole_file(file, std::uint64_t{64} << 20, why_not);
    if (!text)
        throw MissingEntryError("reference tables file " + utf8_of(file) +
                                " is missing or unreadable: " + why_not);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        throw MissingEntryError(name + " is not valid JSON: " + e.what());
    }
    // Refusing an empty array here is what lets load_catalogus_matrix take front() without a check
    // of its own.
    if (!doc.is_array() || doc.empty())
        throw MissingEntryError(name + " must hold a non-empty array of tables");
    std::vector<ReferenceTable> tables;
    for (std::size_t t = 0; t < doc.size(); ++t) {
        const std::string where = name + " table " + std::to_string(t);
        const auto& j = doc[t];
        // The contains tests must come before the lookups: operator[] on a const JSON object
        // requires the key to exist.
        if (!j.is_object() || !j.contains("index") || !j.contains("columns") ||
            !j.contains("data") || !j["index"].is_array() || !j["columns"].is_array() ||
            !j["data"].is_array())
            throw MissingEntryError(where + " lacks \"index\", \"columns\" or \"data\"");
        ReferenceTable table;
        for (const auto& l : j["index"]) table.index.push_back(label_of(l, where));
        for (const auto& l : j["columns"]) table.columns.push_back(label_of(l, where));
        if (j["data"].size() != table.index.size())
            throw MissingEntryError(where + " has " + std::to_string(j["data"].size()) +
                                    " rows of data for " + std::to_string(table.index.size()) +
                                    " row labels");
        for (const auto& row : j["data"]) {
            if (!row.is_array() || row.size() != table.columns.size())
                throw MissingEntryError(where + " has a row whose length differs from its " +
                                        std::to_string(table.columns.size()) + " columns");
            auto& out = table.data.emplace_back();
            for (const auto& v : row) out.push_back(value_of(v, where));
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

std::string reference_tables_file_name(std::string_view version_date) {
    return std::string(version_date) + "_ref_scens.json";
}

// The whole file is loaded, so a malformed later table makes this fail too. The element is moved
// out before the temporary vector is destroyed.
ReferenceTable load_catalogus_matrix(const std::filesystem::path& file) {
    return std::move(load_reference_tables(file).front());
}

}  // namespace slik::catalogue
