#pragma once

// The functions of the formula language: which are in, their Dutch names, and the
// implementations that need no more of the evaluator than the values of their arguments.

#include "catalogue/xlsx/formula_values.hpp"

#include <functional>
#include <span>
#include <string_view>

namespace slik::xlsx::detail {

enum class Shape {
    element,  // every argument one value; applied element by element to arrays
    values,   // takes ranges and arrays as they are
    special,  // evaluated by the evaluator itself (lazy arguments, references)
};

struct FunctionInfo {
    const char* name;
    /// As a Dutch spreadsheet program shows it.
    const char* dutch;
    std::size_t min_args, max_args;
    Shape shape;
    /// Introduced after the file format: stored with the prefix "_xlfn.".
    bool future;
    /// What it gives at its edges, for the reader of this list.
    const char* edges;
};

inline constexpr std::size_t kMany = 255;

std::span<const FunctionInfo> function_table();
const FunctionInfo* find_function(std::string_view upper_name);
const FunctionInfo* find_dutch_function(std::string_view upper_name);

/// What a function of the library needs of the evaluator.
class OperandAccess {
public:
    virtual ~OperandAccess() = default;
    virtual GridPtr grid(const Operand& o) const = 0;
    virtual Scalar scalar(const Operand& o) const = 0;
    /// Every value a range, array or 3-D reference holds (empty cells may be left out).
    virtual void each_value(const Operand& o,
                            const std::function<void(const Scalar&)>& f) const = 0;
};

/// A function of shape element, on one value per argument.
Scalar call_element(std::string_view name, const std::vector<Scalar>& args);
/// A function of shape values, on its arguments as they are.
Operand call_values(std::string_view name, const std::vector<Operand>& args,
                    const OperandAccess& access);

}  // namespace slik::xlsx::detail
