// ListTokenizer: reads the comma lists of the alert data (addresses, ICQ numbers,
// programs, URLs, hosts) one item at a time. One reader per list and thread.
#ifndef QX_COMMON_LIST_TOKENIZER_H_
#define QX_COMMON_LIST_TOKENIZER_H_

#include <string>
#include <string_view>

namespace qx {

// Items are the texts between commas, blanks kept. The reading is deliberately literal,
// because stored alert lists were written for it:
//   "a,b"  -> "a", "b"          "a,"   -> "a", ""
//   "a,,b" -> "a", ",b"         ",a,b" -> ",a,b"          ""     -> no item
// Usage:
//   ListTokenizer list;
//   list.SetText(text);
//   while (!list.AtEnd()) Use(list.NextToken());
class ListTokenizer {
 public:
  void SetText(std::string_view list);

  // The next item. At the first "," of the rest, unless that comma opens the rest, in
  // which case the whole rest is the last item.
  std::string NextToken();

  // True once the last item has been handed out, or for an empty list.
  bool AtEnd() const { return at_end_; }
  // The item NextToken answered last.
  const std::string& Current() const { return current_; }

 private:
  bool at_end_ = true;
  std::string current_;
  std::string rest_;
};

}  // namespace qx

#endif  // QX_COMMON_LIST_TOKENIZER_H_
