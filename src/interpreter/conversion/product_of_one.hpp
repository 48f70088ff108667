#pragma once
// A product of numbers and one decision variable, made factor by factor from the constant 1.0
// as the function arithmetic multiplies: numbers before the variable multiply each other; the
// variable's term is scaled by them (a zero empties it), and then by every later number.
// What it makes is what the product adds to a sum without a value of its own.
#include "exchange_format/convert/tables.hpp"
#include "interpreter/instance_data/instance_data.hpp"

namespace orv {

struct ProductOfOne {
  bool has_term = false;
  Index id = 0;
  double coefficient = 0.0;
  double constant = 0.0;

  void variable(Index vid) {
    linear_ = true;
    if (k_ == 0.0) {
      has_term = false;
      constant = 0.0;
    } else {
      has_term = true;
      id = vid;
      coefficient = 1.0 * k_;
      constant = 0.0 * k_;
    }
  }

  void number(double v) {
    if (!linear_) {
      k_ = xf::mul_ordered(v, k_);
    } else if (v == 0.0) {
      has_term = false;
      constant = 0.0;
    } else {
      if (has_term) coefficient = xf::mul_ordered(coefficient, v);
      constant = xf::mul_ordered(v, constant);
    }
  }

 private:
  double k_ = 1.0;     // the numbers before the variable
  bool linear_ = false;  // the variable has been met
};

}  // namespace orv
