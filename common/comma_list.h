// The split of a comma list as the stored lists and the posted forms hold them: the
// data classes' alert statuses and the web pages' names and flags. Pure; safe on any
// thread.
#ifndef QX_COMMON_COMMA_LIST_H_
#define QX_COMMON_COMMA_LIST_H_

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// s split at every ","; the parts keep their blanks, nothing is trimmed. The empty text
// gives no part.
inline std::vector<std::string> SplitAtCommas(std::string_view s) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  for (;;) {
    size_t comma = s.find(',');
    parts.emplace_back(s.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

}  // namespace qx

#endif  // QX_COMMON_COMMA_LIST_H_
