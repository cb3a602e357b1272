// A benchmark browser's sign-in over HTTP to the page host, in two steps so that a
// benchmark can act between them: opening the sign-in page, then posting its form.
#ifndef QX_BENCH_WEB_SIGN_IN_H_
#define QX_BENCH_WEB_SIGN_IN_H_

#include <httplib.h>

#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

namespace qxbench {

// What a browser holds after opening the sign-in page: its cookie ("QXSESSION=...") and
// the form's token.
struct SignInPage {
  std::string cookie;
  std::string token;
};

// The sign-in page as a browser holds it, from the page's Set-Cookie value and body; none
// when the body has no form token.
inline std::optional<SignInPage> ReadSignInPage(const std::string& set_cookie,
                                                const std::string& body) {
  std::smatch token;
  if (!std::regex_search(body, token, std::regex("name=\"_csrf\" value=\"([^\"]+)\"")))
    return std::nullopt;
  return SignInPage{set_cookie.substr(0, set_cookie.find(';')), token[1].str()};
}

// Throws std::runtime_error when the page has no form token.
inline SignInPage OpenSignInPage(const std::string& base) {
  httplib::Client client(base);
  httplib::Result page = client.Get("/default.asp");
  std::optional<SignInPage> opened;
  if (page) opened = ReadSignInPage(page->get_header_value("Set-Cookie"), page->body);
  if (!opened) throw std::runtime_error("no sign-in page");
  return *opened;
}

// The sign-in form of `page` filled in with the shipped password, as it is posted.
inline std::string SignInForm(const SignInPage& page) {
  return "User=Administrator&Passwd=admin&_csrf=" + page.token;
}

// The host's answer to the sign-in form of `page` posted with the shipped password.
inline httplib::Result PostSignIn(const std::string& base, const SignInPage& page) {
  httplib::Client client(base);
  return client.Post("/Login/register.asp", {{"Cookie", page.cookie}}, SignInForm(page),
                     "application/x-www-form-urlencoded");
}

}  // namespace qxbench

#endif  // QX_BENCH_WEB_SIGN_IN_H_
