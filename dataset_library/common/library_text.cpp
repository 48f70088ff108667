/*
 * Cleans library and system error texts by cutting their trailing ASCII white space; the pointer
 * overload uses the fallback for a null text, and system_message applies this to strerror.
 */
#include "dataset_library/common/library_text.hpp"

#include <cstring>

namespace orv::ds {

namespace {
bool is_trailing_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

std::string library_text(std::string_view text) {
  while (!text.empty() && is_trailing_blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string library_text(const char* text, std::string_view fallback) {
  return library_text(text != nullptr ? std::string_view(text) : fallback);
}

std::string system_message(int err) { return library_text(std::strerror(err)); }

}  // namespace orv::ds
