#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "print/print_context.hpp"

namespace orv {

std::string number_text(NumericValue v) {
  if (v.is_integer()) return std::to_string(v.i);
  double f = v.f;
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";

  // The shortest round-tripping digits come from the scientific form; fixed formatting
  // would print the exact binary expansion instead (1e23 -> 99999999999999991611392).
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(f), std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e_pos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exp = std::atoi(sci.c_str() + e_pos + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = std::signbit(f) ? "-" : "";
  const int n = static_cast<int>(digits.size());
  if (exp >= n - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exp - (n - 1)), '0');
  } else if (exp >= 0) {
    out += digits.substr(0, static_cast<std::size_t>(exp + 1));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exp + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  }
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
  ctx.push({static_cast<std::uint8_t>(ExprKind::NumberLit), 0});
  print::write_number_lit(ctx, v);
  return std::move(ctx.output);
}

}  // namespace orv
