#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace slik::scoring {

/// A chain stage's step key, or none when the chain has no such stage.
using StepKey = std::optional<std::string>;

/// The parameter table: rows labelled by parameter, columns by step or application. A step
/// finds its columns by searching its key inside the column labels (case-sensitive
/// substring; no key holds a pattern character), with four rules for the matches.
class ParameterMatrix {
public:
    ParameterMatrix() = default;
    /// values are row-major, rows × columns. Throws ValueError on a size mismatch or a
    /// label that occurs twice.
    ParameterMatrix(std::vector<std::string> row_labels, std::vector<std::string> column_labels,
                    std::vector<double> values);

    const std::vector<std::string>& row_labels() const { return row_labels_; }
    const std::vector<std::string>& column_labels() const { return column_labels_; }
    std::size_t rows() const { return row_labels_.size(); }
    std::size_t columns() const { return column_labels_.size(); }
    double at(std::size_t row, std::size_t column) const {
        return values_[row * columns() + column];
    }

    /// Changes one value of a private copy; a published matrix is never changed.
    void set_at(std::size_t row, std::size_t column, double value) {
        values_[row * columns() + column] = value;
    }

    /// The value at an exact row and column label; MissingEntryError when either is absent.
    double cell(std::string_view row, std::string_view label) const;
    /// The leftmost matching column's value (NaN stays NaN); MissingEntryError without a match.
    double first_match(std::string_view row, const StepKey& key) const;
    /// The only matching column's value; ValueError for none or several matches.
    double sole_match(std::string_view row, const StepKey& key) const;
    /// The mean over all matching columns, NaN not skipped; NaN without a match.
    double mean_of_matches(std::string_view row, const StepKey& key) const;

    /// The columns whose label holds the key, left to right. TypeError when the key is none.
    std::vector<std::size_t> matching_columns(const StepKey& key) const;

    /// The unit of each row as the variables workbook states it, or empty where it states
    /// none; all empty for a matrix that did not come from the workbook.
    const std::vector<std::string>& row_units() const { return row_units_; }
    /// ValueError when the count differs from the rows.
    void set_row_units(std::vector<std::string> units);

private:
    std::size_t row_index(std::string_view row) const;

    std::vector<std::string> row_labels_;
    std::vector<std::string> column_labels_;
    std::vector<double> values_;
    std::vector<std::string> row_units_;
    std::unordered_map<std::string, std::size_t> row_index_;
};

}  // namespace slik::scoring
