// A benchmark browser's sign-in over HTTP to the page host, in two steps so that a
// benchmark can act between them: opening the sign-in page, then posting its form.
#ifndef QX_BENCH_WEB_SIGN_IN_H_
#define QX_BENCH_WEB_SIGN_IN_H_

#include <httplib.h>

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

// Throws std::runtime_error when the page has no form token.
inline SignInPage OpenSignInPage(const std::string& base) {
  httplib::Client client(base);
  httplib::Result page = client.Get("/default.asp");
  std::smatch token;
  if (!page ||
      !std::regex_search(page->body, token, std::regex("name=\"_csrf\" value=\"([^\"]+)\"")))
    throw std::runtime_error("no sign-in page");
  std::string cookie = page->get_header_value("Set-Cookie");
  return {cookie.substr(0, cookie.find(';')), token[1].str()};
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
