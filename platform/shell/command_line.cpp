/*
 * Holds two independent one-pass splitters that gather characters in `current` and hand it over at
 * each separating blank. The first knows both kinds of quote and refuses an open one; the second
 * follows the C runtime's rules and accepts any text.
 */
#include "platform/shell/command_line.h"

namespace shell {
namespace {

// Newlines are not blanks here: both splitters keep them inside an argument.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool SplitArguments(std::string_view text, std::vector<std::string>* args, std::string* error) {
  // On failure this keeps the arguments completed before the open quote, so callers should use it
  // only after true.
  args->clear();
  std::string current;
  bool in_argument = false;  // also true for an argument that is empty quotes
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (IsBlank(c)) {
      if (in_argument) args->push_back(std::move(current));
      // A moved-from string has no defined content, so it is emptied before the next argument.
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    // Set by any character that is not a separator, quotes included. `"a"b '' c\d` therefore gives
    // three arguments: ab, an empty one and c\d.
    in_argument = true;
    if (c == '\\' && i + 1 < text.size() &&
        (text[i + 1] == '"' || text[i + 1] == '\'' || text[i + 1] == '\\' ||
         IsBlank(text[i + 1]))) {
      current.push_back(text[i + 1]);
      i += 2;
    } else if (c == '\'') {
      size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) {
        *error = "single quote not closed in parameters";
        return false;
      }
      current.append(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) {
          *error = "double quote not closed in parameters";
          return false;
        }
        if (text[i] == '"') break;
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
          ++i;
        current.push_back(text[i]);
        ++i;
      }
      ++i;  // the closing quote
    } else {
      current.push_back(c);
      ++i;
    }
  }
  if (in_argument) args->push_back(std::move(current));
  return true;
}

std::vector<std::string> SplitProgramParameters(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false;  // also true for an argument that is empty quotes
  bool quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (!quoted && IsBlank(c)) {
      if (in_argument) args.push_back(std::move(current));
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    in_argument = true;
    if (c == '\\') {
      // A run of backslashes is judged as a whole, since its meaning depends on whether a double
      // quote follows.
      size_t run = text.find_first_not_of('\\', i);
      if (run == std::string_view::npos) run = text.size();
      size_t count = run - i;
      if (run < text.size() && text[run] == '"') {
        current.append(count / 2, '\\');
        // Three backslashes and a quote give one backslash and a literal quote. Two give one
        // backslash, and the quote is left for the next round.
        if (count % 2 == 1) {
          current.push_back('"');
          i = run + 1;
        } else {
          i = run;  // the quote groups
        }
      } else {
        current.append(count, '\\');
        i = run;
      }
    } else if (c == '"') {
      // Only inside quotes: "a""b" is the single argument a"b, and the group stays open after the
      // pair.
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        current.push_back('"');
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      current.push_back(c);
      ++i;
    }
  }
  if (in_argument) args.push_back(std::move(current));
  return args;
}

}  // namespace shell
