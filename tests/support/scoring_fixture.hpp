#pragma once

#include "scoring/parameter_matrix.hpp"

#include <string>
#include <vector>

namespace slik::test {

/// The parameter rows and the step and application columns of the fixture catalogue.
std::vector<std::string> fixture_row_labels();
std::vector<std::string> fixture_column_labels();

/// A small catalogue in the shape of the shipped one, with a column for every step key of the
/// five chains.
slik::scoring::ParameterMatrix fixture_matrix();

}  // namespace slik::test
