#pragma once

#include "Local_scripts/Scripts/parameter_matrix.hpp"

namespace slik::test {

/// A small catalogue in the shape of the shipped one, with a column for every step key of the
/// five chains.
slik::scoring::ParameterMatrix fixture_matrix();

}  // namespace slik::test
