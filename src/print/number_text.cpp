/*
 * Turns numeric literals into text: integers through std::to_string and floats as plain positional
 * digits, which write_number_lit then wraps for each print mode.
 */
#include <string>

#include "print/print_context.hpp"
#include "util/float_digits.hpp"

namespace orv {

std::string number_text(NumericValue v) {
  if (v.is_integer()) return std::to_string(v.i);
  std::string out;
  if (!append_sign_or_special(out, v.f, "0")) append_positional(out, shortest_digits(v.f), false);
  return out;
}

namespace print {

void write_number_lit(PrintContext& ctx, const NumericValue& v) {
  switch (ctx.mode) {
    case PrintMode::Str: ctx.append(number_text(v)); return;
    case PrintMode::Repr:
      ctx.append("NumberLit(value=");
      ctx.append(number_text(v));
      ctx.append(")");
      return;
    case PrintMode::Latex:
      // Negative values are parenthesised in LaTeX, so -3 prints as (-3).
      if (v.sign_bit()) {
        ctx.append("(");
        ctx.append(number_text(v));
        ctx.append(")");
      } else {
        ctx.append(number_text(v));
      }
      return;
  }
}

}  // namespace print

std::string print_number_lit(NumericValue v, PrintMode mode) {
  print::PrintContext ctx(mode);
  // The precedence stack holds a single NumberLit entry while the literal is written.
  ctx.push({static_cast<std::uint8_t>(ExprKind::NumberLit), 0});
  print::write_number_lit(ctx, v);
  return std::move(ctx.output);
}

}  // namespace orv
