#pragma once

#include "assessment/project_answers.hpp"

namespace slik::test {

/// A typical batch: 500 m3, landfill 25 km, depot 12 km, the default Km_ distances, classes
/// that allow most applications, sand 60 silt 30 clay 5 organic 5.
assessment::ProjectAnswers typical_batch();
/// A contrasting batch: polluted (only landfill feasible), much organic matter.
assessment::ProjectAnswers polluted_batch();

}  // namespace slik::test
