#include "platform/shell/url_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/log/log.h"

namespace shell {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

bool IsWebUrl(std::string_view text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

std::string UrlWithoutLogin(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);  // no authority
  size_t start = scheme + 3;
  // The authority ends at the path, the query or the fragment; its last "@" ends the login.
  size_t end = std::min(url.find_first_of("/?#", start), url.size());
  size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

bool RequestUrl(const std::string& url, std::chrono::milliseconds timeout, std::string* error) {
  if (!IsWebUrl(url)) {
    *error = "not an http or https address: " + UrlWithoutLogin(url);
    return false;
  }
  // Thread-safe in the libcurl this builds with; repeated calls only count up.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) {
    *error = std::string("libcurl cannot start: ") + curl_easy_strerror(global);
    return false;
  }
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    *error = "libcurl cannot make a transfer";
    return false;
  }
  char message[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // libcurl reads 0 as "no limit": a time-out under a millisecond still is one.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(timeout.count())));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Quolvanix");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    *error = "request of " + UrlWithoutLogin(url) +
             " failed: " + (message[0] != '\0' ? message : curl_easy_strerror(rc));
    return false;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    qxlog::Warning("request of " + UrlWithoutLogin(url) + " answered with status " +
                   std::to_string(status));
  }
  return true;
}

}  // namespace shell
