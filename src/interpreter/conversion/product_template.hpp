#pragma once
// Products of one variable and numbers (numbers given, values of the axes, numbers read from
// dense data: w[i] * x[i], A[i, j] * x[j]), and numbers and products of numbers alone, compiled
// once for a box of axis values instead of being converted the general way at each of them.
//
// When it applies: the steps of a sum over a range whose operand is a variable or such a
// product (from the 16th step on), and the instances of a constraint over a grid whose function
// is a sum of such products and numbers (a SumTemplate), when no linear template fits it
// (linear_template.hpp; data in coefficients is what this one adds).
//
// Why it gives the same bytes: from one set of axis values to the next only the places move
// where the variable's element and the data's numbers are found, by fixed strides; the product
// is made from the numbers read there exactly as the general way makes it, factor by factor.
// Where a subscript leaves its range the general way takes over and reports it; nothing is
// recorded before every place has been found.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "exchange_format/convert/linear_sum.hpp"
#include "exchange_format/encode.hpp"
#include "interpreter/conversion/product_of_one.hpp"
#include "interpreter/conversion/program.hpp"
#include "interpreter/conversion/template_axes.hpp"

namespace orv {

class ProductTemplate {
 public:
  using NodeId = Evaluator::NodeId;

  // The template of `operand` (a variable, a product of one variable and numbers, a number or a
  // product of numbers) over `axes`; null when it does not apply.
  static std::unique_ptr<ProductTemplate> compile(ConversionProgram& program, const TemplateAxes& axes, NodeId operand);

  // Adds to `sum` the steps from..to-1 of a sum whose index takes first, first + 1, ...;
  // returns the first step that the template cannot make (to when it makes them all).
  Index add_steps(xf::LinearSum& sum, Index first, Index from, Index to);

 private:
  friend class SumTemplate;

  // Where a variable's id or a number of data is found at axis values v: at base + the sum of
  // move[a] * v[a] when every subscript stays in range over the whole box (unchecked), else
  // subscript by subscript, each checked against its length.
  struct Subscript {
    std::int64_t constant = 0;  // the subscript is constant + the sum of coef[a] * v[a]
    std::int64_t coef[TemplateAxes::kMost] = {};
    Index length = 0, stride = 0;
  };
  struct Reach {
    Index base = 0;
    Index move[TemplateAxes::kMost] = {};
    bool checked = false;
    std::uint32_t first = 0, count = 0;  // its subscripts
  };
  // The factors of the product in order (a variable or a number alone is its only factor).
  struct Factor {
    enum class Kind : std::uint8_t { Number, Value, Data, Variable } kind = Kind::Number;
    double number = 0.0;
    std::uint32_t axis = 0;  // Value
    const double* data = nullptr;
    Reach reach;  // Data, Variable (its base includes the variable's first id)
  };
  // What the general way adds to a sum for the product.
  using Made = ProductOfOne;
  // Where the factors of one product are read: held on the stack.
  static constexpr std::size_t kMostFactors = 16;

  // The places of the factors at the axis values; false when a subscript leaves its range.
  // Count is the number of factors and Axes the number of axes (any when 0).
  template <std::size_t Count, bool Checked, std::size_t Axes>
  bool places(const std::int64_t* values, Index* at) const;
  // The product at those places, its variable's bound recorded.
  template <std::size_t Count>
  Made product(const std::int64_t* values, const Index* at) const;
  template <std::size_t Count, bool Checked>
  Index steps(xf::LinearSum& sum, Index first, Index from, Index to) const;
  // add_steps of a variable alone or times one number, every place in range (a loop of its
  // own for the common shapes).
  Index variable_steps(xf::LinearSum& sum, Index first, Index from, Index to) const;
  // The loop of variable_steps for one shape: the number's kind (Kind::Variable for none) and
  // whether the variable comes first; the sum's state is kept in locals meanwhile.
  template <Factor::Kind Number, bool VariableFirst>
  void shape_steps(std::vector<xf::LinearTerm>& terms, double& sum_constant, bool& tidy, std::size_t& tidy_end,
                   bool& has_previous, Index& previous, Index first, Index from, Index to, Index id, Index id_move,
                   const Factor* number, Index at, Index at_move) const;

  std::size_t axes_ = 1;
  std::vector<Factor> factors_;
  std::vector<Subscript> subscripts_;
  bool checked_ = false;               // some subscript may leave its range
  IdRange* range_ = nullptr;           // the variable's; null for numbers alone
  std::optional<VarBound> bound_;      // recorded for the variable's element (none for a binary variable)
};

// A constraint's function that is a sum of products of one variable and numbers, and of
// numbers, over a grid.
class SumTemplate {
 public:
  // Null when `root` is not such a sum.
  static std::unique_ptr<SumTemplate> compile(ConversionProgram& program, Evaluator::NodeId root,
                                              const TemplateAxes& axes);
  // The function at `values`, valid until the next call; false, with nothing done, when a
  // subscript leaves its range (the general way reports it).
  bool view(std::span<const double> values, xf::FunctionView& out);

 private:
  std::vector<ProductTemplate> parts_;  // the sum's terms, in order
  std::vector<Index> at_;               // the places of every part's factors in one instance
  std::vector<xf::LinearTerm> terms_;
};

}  // namespace orv
