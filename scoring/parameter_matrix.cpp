/*
 * Holds a labelled table of doubles and answers lookups by row name and by a step key searched
 * inside the column labels. The constructor refuses duplicate labels, so a row name leads to one
 * position and cell can stop at the first equal column. The three match rules share
 * matching_columns and row_index, and part ways over what no match or several matches mean.
 */
#include "scoring/parameter_matrix.hpp"

#include "common/errors.hpp"
#include "common/value.hpp"

#include <cmath>
#include <unordered_set>

namespace slik::scoring {

ParameterMatrix::ParameterMatrix(std::vector<std::string> row_labels,
                                 std::vector<std::string> column_labels, std::vector<double> values)
    : row_labels_(std::move(row_labels)),
      column_labels_(std::move(column_labels)),
      values_(std::move(values)),
      row_units_(row_labels_.size()) {
    // at() reads values_[row * columns + column] directly and relies on this: 2 rows and 3 columns
    // need 6 values, the last at index 5.
    if (values_.size() != row_labels_.size() * column_labels_.size())
        throw ValueError("parameter matrix: " + std::to_string(values_.size()) + " values for " +
                         std::to_string(row_labels_.size()) + " rows and " +
                         std::to_string(column_labels_.size()) + " columns");
    for (std::size_t i = 0; i < row_labels_.size(); ++i)
        if (!row_index_.emplace(row_labels_[i], i).second)
            throw ValueError("parameter matrix: row label \"" + row_labels_[i] + "\" occurs twice");
    // Needed only for this check: later column lookups scan the labels, since a key may sit
    // anywhere inside one.
    std::unordered_set<std::string> seen;
    for (const auto& c : column_labels_)
        if (!seen.insert(c).second)
            throw ValueError("parameter matrix: column label \"" + c + "\" occurs twice");
}

void ParameterMatrix::set_row_units(std::vector<std::string> units) {
    // Units belong to rows by position; a wrong count throws before the old units are touched.
    if (units.size() != row_labels_.size())
        throw ValueError("parameter matrix: " + std::to_string(units.size()) + " units for " +
                         std::to_string(row_labels_.size()) + " rows");
    row_units_ = std::move(units);
}

std::size_t ParameterMatrix::row_index(std::string_view row) const {
    const auto it = row_index_.find(std::string(row));
    if (it == row_index_.end())
        throw MissingEntryError("parameter matrix has no row \"" + std::string(row) + "\"");
    return it->second;
}

std::vector<std::size_t> ParameterMatrix::matching_columns(const StepKey& key) const {
    if (!key) throw TypeError("a chain stage without a step key cannot be looked up");
    std::vector<std::size_t> matches;
    // Ascending order is what makes front() the leftmost match. Key "ab" against labels "ab", "Ab"
    // and "cab" gives columns 0 and 2.
    for (std::size_t c = 0; c < column_labels_.size(); ++c)
        if (column_labels_[c].find(*key) != std::string::npos) matches.push_back(c);
    return matches;
}

double ParameterMatrix::cell(std::string_view row, std::string_view label) const {
    const std::size_t r = row_index(row);
    for (std::size_t c = 0; c < column_labels_.size(); ++c)
        if (column_labels_[c] == label) return at(r, c);
    throw MissingEntryError("parameter matrix has no column \"" + std::string(label) + "\"");
}

double ParameterMatrix::first_match(std::string_view row, const StepKey& key) const {
    // Runs first and throws on a key of none, so the message below can dereference the key.
    const auto matches = matching_columns(key);
    const std::size_t r = row_index(row);
    if (matches.empty())
        throw MissingEntryError("no parameter column matches \"" + *key + "\" (row \"" +
                                std::string(row) + "\")");
    return at(r, matches.front());
}

double ParameterMatrix::sole_match(std::string_view row, const StepKey& key) const {
    const auto matches = matching_columns(key);
    const std::size_t r = row_index(row);
    if (matches.size() != 1)
        throw ValueError(std::to_string(matches.size()) + " parameter columns match \"" + *key +
                         "\" (row \"" + std::string(row) + "\"); exactly one is needed");
    return at(r, matches.front());
}

double ParameterMatrix::mean_of_matches(std::string_view row, const StepKey& key) const {
    const auto matches = matching_columns(key);
    const std::size_t r = row_index(row);
    // The row was looked up before this, so an unknown row throws instead of passing for a key
    // without columns.
    if (matches.empty()) return NaN;
    double s = 0.0;
    for (std::size_t c : matches) s += at(r, c);
    return s / static_cast<double>(matches.size());
}

}  // namespace slik::scoring
