#pragma once
// The record behind BinaryVar, IntegerVar, ContinuousVar, SemiIntegerVar and
// SemiContinuousVar: its builders and bounds, the division rules and subscripting.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

using OptShape = std::optional<std::vector<Expression>>;

// ---------------------------------------------------------------------------------------------
// Builders. The validating ones accept a bound of 0 dimensions or of the variable's own
// number of dimensions and raise ModelingError otherwise (the lower bound is tested first).
DecisionVar integer_var_new(std::string name, OptShape shape, DecisionVarBound lower_bound,
                            DecisionVarBound upper_bound, OptString latex, OptString description);
DecisionVar continuous_var_new(std::string name, OptShape shape, DecisionVarBound lower_bound,
                               DecisionVarBound upper_bound, OptString latex, OptString description);
DecisionVar semi_integer_var_new(std::string name, OptShape shape, DecisionVarBound lower_bound,
                                 DecisionVarBound upper_bound, OptString latex, OptString description);
DecisionVar semi_continuous_var_new(std::string name, OptShape shape, DecisionVarBound lower_bound,
                                    DecisionVarBound upper_bound, OptString latex, OptString description);
// Never fails; the bounds are the integer literals 0 and 1.
DecisionVar binary_var_new(std::string name, OptShape shape, OptString latex, OptString description);
DecisionVar decision_var_new_binary(std::string name, std::vector<Expression> shape);

// Unchecked builders for the model decoder: no description, no LaTeX, bounds as given.
DecisionVar decision_var_new_binary_from_str(std::string_view name, std::vector<Expression> shape);
DecisionVar decision_var_new_integer_from_str(std::string_view name, std::vector<Expression> shape,
                                              DecisionVarBound lower_bound, DecisionVarBound upper_bound);
DecisionVar decision_var_new_continuous_from_str(std::string_view name, std::vector<Expression> shape,
                                                 DecisionVarBound lower_bound, DecisionVarBound upper_bound);
DecisionVar decision_var_new_semi_integer_from_str(std::string_view name, std::vector<Expression> shape,
                                                   DecisionVarBound lower_bound, DecisionVarBound upper_bound);
DecisionVar decision_var_new_semi_continuous_from_str(std::string_view name, std::vector<Expression> shape,
                                                      DecisionVarBound lower_bound, DecisionVarBound upper_bound);

// Copies share immutable nodes, which is a deep copy as far as anyone can observe.
inline DecisionVar clone_decision_var(const DecisionVar& d) { return d; }
inline DecisionVarBound clone_decision_var_bound(const DecisionVarBound& b) { return b; }

// ---------------------------------------------------------------------------------------------
// Bounds.

// 0 for an expression bound, the placeholder's or subscript's ndim otherwise.
std::uint64_t decision_var_bound_ndim(const DecisionVarBound& b);
// A subscript with dimensions left whose variable is a placeholder (ModelingError otherwise).
DecisionVarBound subscript_as_bound(Subscript s);

// ---------------------------------------------------------------------------------------------
// Division: a variable may be divided by an expression without decision variables only, and
// is never a divisor.
Expression decision_var_truediv(const DecisionVar& var, Expression right);
[[noreturn]] void decision_var_rtruediv(const DecisionVar& var, Expression left);

// ---------------------------------------------------------------------------------------------
// Subscripting of a record, for the file-format readers (subscripts checked first).
Subscript subscript_decision_var_by_element(const DecisionVar& var, Element element);
Subscript subscript_decision_var(const DecisionVar& var, std::vector<Expression> subscripts);

}  // namespace orv
