#include "old_sample_set/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orv::legacy {

Digits shortest_digits(double v) {
  // The scientific form of to_chars gives the shortest round-tripping digits; fixed
  // formatting would print the exact binary expansion instead.
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci - 1, std::fabs(v), std::chars_format::scientific);
  *res.ptr = '\0';
  Digits d;
  const char* p = sci;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.buf[d.len++] = *p;
  d.point = std::atoi(p + 1) + 1;
  while (d.len > 1 && d.buf[d.len - 1] == '0') --d.len;
  return d;
}

namespace {

void append_positional(std::string& out, const Digits& d, bool point_zero) {
  if (d.point >= d.len) {
    out.append(d.buf, static_cast<std::size_t>(d.len));
    out.append(static_cast<std::size_t>(d.point - d.len), '0');
    if (point_zero) out += ".0";
  } else if (d.point > 0) {
    out.append(d.buf, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out.append(d.buf + d.point, static_cast<std::size_t>(d.len - d.point));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.buf, static_cast<std::size_t>(d.len));
  }
}

}  // namespace

void append_plain_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::signbit(v)) out.push_back('-');
  if (std::isinf(v)) {
    out += "inf";
    return;
  }
  if (v == 0.0) {
    out.push_back('0');
    return;
  }
  append_positional(out, shortest_digits(v), false);
}

std::string plain_float_text(double v) {
  std::string s;
  append_plain_float(s, v);
  return s;
}

void append_json_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) out.push_back('-');
  if (v == 0.0) {
    out += "0.0";
    return;
  }
  const Digits d = shortest_digits(v);
  const bool integral = d.point >= d.len;
  if ((integral && d.point <= 16) || (d.point >= 1 && d.point <= 16) || (d.point > -5 && d.point <= 0)) {
    append_positional(out, d, true);
    return;
  }
  out.push_back(d.buf[0]);
  if (d.len > 1) {
    out.push_back('.');
    out.append(d.buf + 1, static_cast<std::size_t>(d.len - 1));
  }
  out.push_back('e');
  out += std::to_string(d.point - 1);
}

}  // namespace orv::legacy
