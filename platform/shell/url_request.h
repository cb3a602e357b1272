// Requesting a web address (http and https only) as an alert or a link does: the page is
// fetched and thrown away. Safe from any thread; each call has its own transfer.
#ifndef QX_PLATFORM_SHELL_URL_REQUEST_H_
#define QX_PLATFORM_SHELL_URL_REQUEST_H_

#include <chrono>
#include <string>
#include <string_view>

namespace shell {

// Whether `text` begins with "http://" or "https://" (any letter case).
bool IsWebUrl(std::string_view text);

// `url` without the user name and password its authority may carry ("user:pw@"), for
// log lines and error texts.
std::string UrlWithoutLogin(std::string_view url);

// Requests `url` with GET, following redirects to http and https addresses only, with the
// certificates checked, and ends the transfer after `timeout`. True when the server
// answered (an answer with an error status is logged as a warning); false with `error`
// set when the address is not http or https or no answer came. Neither the log line nor
// `error` shows a password of the address.
bool RequestUrl(const std::string& url, std::chrono::milliseconds timeout, std::string* error);

}  // namespace shell

#endif  // QX_PLATFORM_SHELL_URL_REQUEST_H_
