#include "platform/shell/shell_open.h"

#include <sys/stat.h>

#include <cctype>
#include <string_view>

#include "platform/shell/command_line.h"
#include "platform/shell/process.h"
#include "platform/shell/url_request.h"

namespace shell {
namespace {

// "scheme:" as addresses begin (letters, digits, "+", "-", "." after a first letter).
bool HasUrlScheme(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool Open(const std::string& target, const std::string& parameters, const OpenOptions& options,
          std::string* error) {
  if (target.empty()) {
    *error = "nothing to open";
    return false;
  }
  if (IsWebUrl(target)) return RequestUrl(target, options.url_timeout, error);
  if (FindProgram(target)) {
    return StartProgram(target, SplitProgramParameters(parameters), {}, error);
  }
  std::string document;
  if (HasUrlScheme(target)) {
    document = target;
  } else if (Exists(target)) {
    // A file name that begins with "-" must not read as an option of xdg-open.
    document = target[0] == '-' ? "./" + target : target;
  } else {
    *error = "no program or document \"" + target + "\"";
    return false;
  }
  if (!FindProgram("xdg-open")) {
    *error = "cannot open \"" + UrlWithoutLogin(target) + "\": xdg-open is not installed";
    return false;
  }
  return StartProgram("xdg-open", {document}, {}, error);
}

}  // namespace shell
