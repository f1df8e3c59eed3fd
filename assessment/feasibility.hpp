#pragma once

#include "assessment/project_answers.hpp"

#include <optional>
#include <string>
#include <vector>

namespace slik::assessment {

/// The texture category 1 to 5 of the four fractions (percent), or none.
std::optional<int> texture_category(long long clay, long long silt, long long sand,
                                    long long organic);

/// `stroomschema`: the applications the batch allows (`alternatieven`), as display names in
/// the order the rules add them. All eight when no fraction answer is present. ValueError
/// when a fraction or class answer it needs is missing or not a whole number.
std::vector<std::string> stroomschema(const ProjectAnswers& answers);

/// An application that `stroomschema` leaves out, with the choices that rule it out.
struct RuledOut {
    std::string application;
    /// One Dutch sentence per failed condition of its rule, naming the answer and what the
    /// rule asks for.
    std::vector<std::string> reasons;
};

/// Why each application that `stroomschema` leaves out is left out, in the order of
/// alle_toepassingen; the feasible ones are absent. Fails as `stroomschema` does.
std::vector<RuledOut> ruled_out_reasons(const ProjectAnswers& answers);

}  // namespace slik::assessment
