/*
 * Consumes a private copy of the list from the front, so the caller's text may go away.
 */
#include "common/list_tokenizer.h"

namespace qx {

void ListTokenizer::SetText(std::string_view list) {
  rest_ = list;
  at_end_ = list.empty();
  current_.clear();
}

std::string ListTokenizer::NextToken() {
  size_t comma = rest_.find(',');
  if (comma == std::string::npos || comma == 0) {
    current_ = std::move(rest_);
    // A moved-from string has unspecified content.
    rest_.clear();
    at_end_ = true;
  } else {
    current_ = rest_.substr(0, comma);
    rest_.erase(0, comma + 1);
  }
  return current_;
}

}  // namespace qx
