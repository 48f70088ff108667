#pragma once
// Error texts taken from libraries and the system for our messages, without the line ends
// and trailing blanks that some of them carry.
#include <string>
#include <string_view>

namespace orv::ds {

std::string library_text(std::string_view text);
// A null text is the fallback.
std::string library_text(const char* text, std::string_view fallback);
// The system's message for an error code (errno).
std::string system_message(int err);

}  // namespace orv::ds
