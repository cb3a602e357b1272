// Small text helpers of the page host. Pure functions, safe from any thread.
#ifndef QX_WEB_HOST_TEXT_H_
#define QX_WEB_HOST_TEXT_H_

#include <string>
#include <string_view>

namespace webhost {

// The text with ASCII capitals made small.
inline std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace webhost

#endif  // QX_WEB_HOST_TEXT_H_
