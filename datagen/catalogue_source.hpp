#pragma once

// The parameter catalogue as data/catalogue.json holds it, and the tables made from it.

#include "assessment/catalogue_domains.hpp"
#include "scoring/parameter_matrix.hpp"
#include "common/value.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace slik::datagen {

/// One value of one step: the central estimate and the range the benchmark spans.
struct Estimate {
    double waarde = NaN;
    double laag = NaN;
    double hoog = NaN;
    std::string toelichting;

    /// The value of a parameter set: 0 low, 1 central, 2 high. A value without a range
    /// (capacity, layer thickness, reuse share) is the same in every set.
    double in_set(int par_idx) const;
};

struct RowInfo {
    std::string name;
    std::string unit;
    std::string description;
    /// What a value of this row can mean at all; the reader refuses a value outside it.
    assessment::ValueDomain domain;
};

/// One step or application: a column of the reference matrix and a sheet of the catalogue.
struct CatalogueColumn {
    std::string label;   ///< reference-matrix label, searched by the step keys
    std::string header;  ///< header in the variables workbook
    std::string sheet;   ///< catalogue sheet
    std::string kind;
    std::string title;
    std::map<std::string, Estimate> values;  ///< by row name; absent means empty

    const Estimate* find(const std::string& row) const;
};

struct ParameterSet {
    int par_idx = 0;
    std::string name;
    std::string description;
};

inline constexpr const char* capacity_row = "capaciteit";
inline constexpr const char* layer_row = "Laagdikte";
inline constexpr const char* layer_key = "laagdikte";  // its key among a column's values

/// The nine rows of the variables sheet that hold no parameters.
bool is_section_row(const std::string& name);

struct Catalogue {
    std::string about;
    int price_level = 0;
    std::vector<ParameterSet> parameter_sets;
    std::vector<RowInfo> matrix_rows;  ///< in the reference matrix's order
    RowInfo capacity;
    RowInfo layer;
    std::string first_label;   ///< label of the reference matrix's first column (sheet B)
    std::string first_header;  ///< its header in the variables workbook
    std::vector<std::string> sheet_rows;   ///< the 24 names of column A, header first
    std::vector<CatalogueColumn> columns;  ///< the 17 parameter columns, C to S

    const RowInfo& row_info(const std::string& name) const;
    std::vector<std::string> column_labels() const;
};

/// Reads and checks the catalogue. ValueError naming the fault when the content cannot
/// make a variables workbook that the reader accepts (see check_catalogue).
Catalogue load_catalogue(const std::filesystem::path& file);
Catalogue catalogue_from_json(const nlohmann::json& document);

/// The checks load_catalogue makes: 17 unique columns with the five headers the reader
/// asks for, 24 sheet rows whose parameter rows are the matrix rows in order, the capacity
/// row at position 9 and "volume_hergebruikt" at matrix position 7, no 25 under
/// "schuifboot", laag <= waarde <= hoog, every value (laag and hoog too) inside its row's
/// domain, and every step key finding its columns.
void check_catalogue(const Catalogue& catalogue);

/// The matrix of one parameter set (row 7 holds the workbook's reuse shares).
scoring::ParameterMatrix parameter_matrix(const Catalogue& catalogue, int par_idx);

/// The capacity of every column (NaN where empty), in column order.
std::vector<double> capacities(const Catalogue& catalogue);

/// The layer thickness under the header (NaN where empty).
double layer_thickness(const Catalogue& catalogue, const std::string& header);

/// A table in the "split" orientation; NaN becomes null.
nlohmann::json split_table(const std::vector<std::string>& index,
                           const std::vector<std::string>& columns,
                           const std::vector<std::vector<nlohmann::json>>& data);

/// The reference tables file: element 0 the reference matrix catalogus_matrix (18
/// columns, the first standing for sheet column B and empty), then the matrices of the
/// benchmark's parameter sets in par_idx order, in the same shape.
nlohmann::json reference_tables(const Catalogue& catalogue);

/// The ranges file: per value of a column that a step key finds (the columns the five chains
/// can use) and that has a low and a high estimate, its parameter, column, laag, waarde and
/// hoog, in the matrix's row order and then column order.
nlohmann::json catalogue_ranges_table(const Catalogue& catalogue);

/// The domains file: per matrix row, then the capacity and the layer-thickness rows, the
/// parameter as column A of the variables workbook names it and its bounds.
nlohmann::json catalogue_domains_table(const Catalogue& catalogue);

/// The step keys the chains search in the column labels, with the rule that must find
/// exactly one column for each; a check that they do.
struct KeyCheck {
    std::string key;
    std::vector<std::string> matches;
};
std::vector<KeyCheck> step_key_matches(const std::vector<std::string>& column_labels);

}  // namespace slik::datagen
