#pragma once
// Identity texts of written models: random UUIDs of version 4.
#include <string>

namespace orv {

// 36 characters, lower-case, hyphenated (8-4-4-4-12); 122 random bits with the version nibble 4
// and the variant bits 10.
std::string new_uuid_v4();

}  // namespace orv
