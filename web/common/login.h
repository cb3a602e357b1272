// Login ("Quolvanix.Login"): the sign-in box, sign-in and sign-out of browsers and WAP
// phones. Passwords are checked against the stored salted hashes through the thread's
// system utility object; they are never written into a page or a log.
#ifndef QX_WEB_COMMON_LOGIN_H_
#define QX_WEB_COMMON_LOGIN_H_

#include <optional>
#include <string>

#include "common/web/components.h"
#include "web/common/page_component.h"

namespace qxweb {

// The notice shown while the Administrator account has the password shipped with the
// system.
inline constexpr char kDefaultPasswordNotice[] =
    "the password shipped with Quolvanix is still in use; change it under Configure";

class Login : public PageComponent<Login, qx::ILogin> {
 public:
  Login() : PageComponent("Quolvanix.Login") {}

  com::HRESULT Index() override;
  com::HRESULT IsDefaultPassword(bool* result) override;
  com::HRESULT CheckAndHideDefaultPassword() override;
  com::HRESULT VerifyUser(const std::string& user_name, const std::string& password,
                          bool* result) override;
  com::HRESULT Register() override;
  com::HRESULT Logout() override;
  com::HRESULT WapRegister(const std::string& password) override;
  com::HRESULT WapLogout() override;

 private:
  bool DefaultPasswordInUse();
  // Checks a login and password within the page's password checks (a match is not
  // counted); nullopt, with nothing checked, when the client may have no check now.
  std::optional<bool> Verify(const std::string& user_name, const std::string& password);
  bool Matches(const std::string& user_name, const std::string& password);
  // The "Login failed" entries of a refused sign-in: system log and event log.
  void ReportRefused(const std::string& user_name);
};

}  // namespace qxweb

#endif  // QX_WEB_COMMON_LOGIN_H_
