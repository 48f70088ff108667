/*
 * Maps each kind value of the tree's node types to the Python class that stands for it, so the
 * conversions into Python create an object of the right class. Each switch ends with a fallback
 * class for a value outside the enum. The maps with two kinds use a single comparison instead,
 * sending every kind but Pow to the mod class and every kind but Sum to the prod class.
 */
#include "model/expression/classes_py.hpp"

namespace orv {

py::Class<DecisionVar>& decision_var_class(DecisionVarKind kind) {
  switch (kind) {
    case DecisionVarKind::Binary: return binary_var_class;
    case DecisionVarKind::Integer: return integer_var_class;
    case DecisionVarKind::Continuous: return continuous_var_class;
    case DecisionVarKind::SemiInteger: return semi_integer_var_class;
    case DecisionVarKind::SemiContinuous: return semi_continuous_var_class;
  }
  // Returned only for a kind outside the enum, so that the function always ends with a value.
  return binary_var_class;
}

py::Class<UnaryOp>& unary_op_class(UnaryOpKind kind) {
  switch (kind) {
    case UnaryOpKind::Abs: return abs_op_class;
    case UnaryOpKind::Ceil: return ceil_op_class;
    case UnaryOpKind::Floor: return floor_op_class;
    case UnaryOpKind::Ln: return ln_op_class;
    case UnaryOpKind::Log10: return log10_op_class;
    case UnaryOpKind::Log2: return log2_op_class;
  }
  return abs_op_class;
}

py::Class<BinaryOp>& binary_op_class(BinaryOpKind kind) {
  return kind == BinaryOpKind::Pow ? pow_op_class : mod_op_class;
}

py::Class<CommutativeOp>& commutative_op_class(CommutativeOpKind kind) {
  switch (kind) {
    case CommutativeOpKind::Add: return add_op_class;
    case CommutativeOpKind::Mul: return mul_op_class;
    case CommutativeOpKind::Min: return min_op_class;
    case CommutativeOpKind::Max: return max_op_class;
  }
  return add_op_class;
}

py::Class<ReductionOp>& reduction_op_class(ReductionOpKind kind) {
  return kind == ReductionOpKind::Sum ? sum_op_class : prod_op_class;
}

py::Class<ComparisonOp>& comparison_op_class(ComparisonOpKind kind) {
  switch (kind) {
    case ComparisonOpKind::Equal: return equal_op_class;
    case ComparisonOpKind::NotEqual: return not_equal_op_class;
    case ComparisonOpKind::LessThan: return less_than_op_class;
    case ComparisonOpKind::LessThanEqual: return less_than_equal_op_class;
    case ComparisonOpKind::GreaterThan: return greater_than_op_class;
    case ComparisonOpKind::GreaterThanEqual: return greater_than_equal_op_class;
  }
  return equal_op_class;
}

py::Class<LogicalOp>& logical_op_class(LogicalOpKind kind) {
  switch (kind) {
    case LogicalOpKind::And: return and_op_class;
    case LogicalOpKind::Or: return or_op_class;
    case LogicalOpKind::Xor: return xor_op_class;
  }
  return and_op_class;
}

}  // namespace orv
