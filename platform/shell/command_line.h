// Splitting a parameter text into program arguments, the way a command line is read
// but without a shell: nothing in the text is expanded, substituted or redirected.
// Pure functions; safe from any thread.
#ifndef QX_PLATFORM_SHELL_COMMAND_LINE_H_
#define QX_PLATFORM_SHELL_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Splits `text` into arguments:
// - blanks and tabs separate arguments;
// - text in double or single quotes belongs to one argument, blanks included; the quotes
//   are removed and "" or '' alone is an empty argument; quoted and plain text next to
//   each other join ("a"b is ab);
// - a backslash makes a following quote, backslash or blank plain text (inside double
//   quotes: a following double quote or backslash); any other backslash is kept as is;
// - single quotes take everything up to the next single quote literally;
// - $, ;, |, &, <, >, `, * and every other character are plain text.
// Answers false, with `error` set, for a quote that is not closed.
bool SplitArguments(std::string_view text, std::vector<std::string>* args, std::string* error);

// Splits the parameters of a program started by an alert the way such programs have
// always received them, from a command line read by the C runtime's rules:
// - blanks and tabs outside double quotes separate arguments;
// - only double quotes group, and are removed; "" alone is an empty argument; inside
//   quotes, "" is one literal double quote; a quote that is not closed runs to the end;
// - 2n backslashes before a double quote give n backslashes and the quote acts as
//   above; 2n+1 give n backslashes and a literal double quote; backslashes anywhere
//   else are literal;
// - an apostrophe and every other character are plain text.
// Every text splits: nothing is refused.
std::vector<std::string> SplitProgramParameters(std::string_view text);

}  // namespace shell

#endif  // QX_PLATFORM_SHELL_COMMAND_LINE_H_
