// Descriptions inside \text{...}: the characters that are errors in text mode are escaped,
// while the formulas and commands a user wrote keep working.
#include <vector>

#include "print/problem_latex.hpp"

namespace orv {

std::string latex_escape_description(std::string_view text) {
  const std::size_t n = text.size();
  // Copied as written: what a backslash introduces and the $...$ spans, dollars included.
  std::vector<bool> as_written(n, false);
  std::vector<std::size_t> dollars;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '\\') {
      as_written[i] = true;
      if (i + 1 < n) as_written[++i] = true;
    } else if (text[i] == '$') {
      dollars.push_back(i);
    }
  }
  // Dollars pair up in order; a last one without a partner is a plain dollar sign.
  for (std::size_t k = 0; k + 1 < dollars.size(); k += 2)
    for (std::size_t i = dollars[k]; i <= dollars[k + 1]; ++i) as_written[i] = true;

  // Braces that pair up outside the spans group text and stay; the others are escaped.
  std::vector<bool> lone(n, false);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < n; ++i) {
    if (as_written[i]) continue;
    if (text[i] == '{') {
      open.push_back(i);
    } else if (text[i] == '}') {
      if (open.empty())
        lone[i] = true;
      else
        open.pop_back();
    }
  }
  for (std::size_t i : open) lone[i] = true;

  std::string out;
  out.reserve(n + n / 8);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    const bool paired_brace = (c == '{' || c == '}') && !lone[i];
    if (as_written[i] || paired_brace || !append_text_special(out, c)) out += c;
  }
  return out;
}

}  // namespace orv
