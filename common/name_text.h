// The characters that names of profiles and service types may not hold, and the message
// both consoles refuse such a name with. Pure; safe on any thread.
#ifndef QX_COMMON_NAME_TEXT_H_
#define QX_COMMON_NAME_TEXT_H_

#include <algorithm>
#include <string>
#include <string_view>

namespace qx {

// Whether `name` holds a control character (below 0x20, or 0x7F): a tab or a line break
// in a name would split the rows of the CSV exports, the log lines and the web pages.
// Bytes of multi-byte UTF-8 characters are all above 0x7F.
inline bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The message that refuses a name with a character it may not hold.
inline std::string InvalidNameMessage(std::string_view name) {
  return "The name:" + std::string(name) +
         " include invalid character(s) \" ' \".\nPlease use another one.";
}

}  // namespace qx

#endif  // QX_COMMON_NAME_TEXT_H_
