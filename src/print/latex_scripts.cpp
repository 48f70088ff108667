// What a LaTeX text carries at its top level, so that a base that already has its own
// subscript or superscript is braced before another one is attached ("x_1" subscripted
// by i is {x_1}_{i}, not the double subscript x_1_{i}).
#include "model/expression/checks.hpp"
#include "model/expression/walk/walk.hpp"
#include "print/print_context.hpp"

namespace orv::print {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text a subscripted variable is written as, or none for a subscript without its own
// LaTeX (written as base_{...}, which always carries a subscript).
const std::string* variable_latex(const SubscriptedVariable& v) {
  return walk::visit(v, walk::overloaded{
                            [](const Subscript& s) { return s.latex ? &*s.latex : nullptr; },
                            [](const auto& named) { return &latex_text(named.name, named.latex); },
                        });
}

}  // namespace

const std::string& latex_text(const std::string& name, const OptString& latex) { return latex ? *latex : name; }

TopLevelScripts top_level_scripts(std::string_view text) {
  TopLevelScripts found;
  long depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t end = i + 1;
      while (end < text.size() && is_letter(text[end])) ++end;
      if (end == i + 1) {
        ++i;  // a control symbol such as \_ or \{ stands for itself
        continue;
      }
      // \left ... \right enclose a group of their own.
      const std::string_view word = text.substr(i + 1, end - i - 1);
      if (word == "left") ++depth;
      if (word == "right") --depth;
      i = end - 1;
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}') --depth;
    if (depth > 0) continue;
    if (c == '_') found.sub = true;
    if (c == '^') found.sup = true;
  }
  return found;
}

bool subscript_base_needs_braces(const SubscriptedVariable& v) {
  const std::string* text = variable_latex(v);
  return text == nullptr || top_level_scripts(*text).sub;
}

bool power_base_needs_braces(const Expression& base) {
  if (const OptString& own = expression_custom_latex(base)) return top_level_scripts(*own).sup;
  switch (base.kind()) {
    case ExprKind::Placeholder: return top_level_scripts(base.placeholder().name).sup;
    case ExprKind::Element: return top_level_scripts(base.element().name).sup;
    case ExprKind::DecisionVar: return top_level_scripts(base.decision_var().name).sup;
    case ExprKind::Subscript: {
      const Subscript& s = base.subscript();
      if (s.latex) return top_level_scripts(*s.latex).sup;
      // A braced variable hides its superscript; an unbraced one shows it before the _{...}.
      if (subscript_base_needs_braces(s.variable)) return false;
      return top_level_scripts(*variable_latex(s.variable)).sup;
    }
    default:
      // Any other base is a number, is delimited, or is wrapped under a power.
      return false;
  }
}

}  // namespace orv::print
