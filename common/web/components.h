// The page components of the web console (library Quolvanix.so): their class ids,
// ProgIDs and interfaces _Login, _Access and _Monitor. Each interface begins with the
// two binding slots of IPageComponent; the page methods follow in their slot order and
// are added as the pages that call them are built. Every method answers S_OK or a
// failure whose error information (com::GetErrorInfo) tells what went wrong; a result
// comes back through the last parameter. A component serves one page on the thread
// that created it.
#ifndef QX_COMMON_WEB_COMPONENTS_H_
#define QX_COMMON_WEB_COMPONENTS_H_

#include <string>

#include "common/web/page_host.h"

namespace qx {

inline constexpr com::Guid kLibidQuolvanix = com::MakeGuid("{01D1D6D0-C5E4-4E08-ADC0-1A239C74294B}");

inline constexpr com::CLSID kClsidLogin = com::MakeGuid("{267EAB70-FE53-4B92-A199-2F7EC9449754}");
inline constexpr char kProgIdLogin[] = "Quolvanix.Login";
inline constexpr com::CLSID kClsidAccess = com::MakeGuid("{83CA2A69-40F8-4A99-9D5A-3C81CE8BE1FD}");
inline constexpr char kProgIdAccess[] = "Quolvanix.Access";
inline constexpr com::CLSID kClsidMonitor =
    com::MakeGuid("{18E68E77-6847-403B-A543-2EC034E12D57}");
inline constexpr char kProgIdMonitor[] = "Quolvanix.Monitor";

// Sign-in and sign-out of browsers and WAP phones. No method applies the session gate.
class ILogin : public web::IPageComponent {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{E5B3A749-0A98-4A44-A616-B29F303FDB6B}");

  // Writes the sign-in box.
  virtual com::HRESULT Index() = 0;
  // Whether the Administrator account still has the password shipped with the system.
  virtual com::HRESULT IsDefaultPassword(bool* result) = 0;
  // Writes the notice that the shipped password is in use, or nothing.
  virtual com::HRESULT CheckAndHideDefaultPassword() = 0;
  // Checks a login and password; on success stores the account's login as User.
  virtual com::HRESULT VerifyUser(const std::string& user_name, const std::string& password,
                                  bool* result) = 0;
  // Handles the posted sign-in form (fields User and Passwd) and redirects.
  virtual com::HRESULT Register() = 0;
  // Signs out and redirects to the sign-in page.
  virtual com::HRESULT Logout() = 0;
  // Handles the WAP sign-in deck's password.
  virtual com::HRESULT WapRegister(const std::string& password) = 0;
  // Signs the phone out and writes the WAP sign-in deck.
  virtual com::HRESULT WapLogout() = 0;
};

// The Configure, Profile and Alert pages, and the banner and footer of every page.
class IAccess : public web::IPageComponent {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{84411996-C886-4303-9B1B-479B7E846621}");

  // The banner and the top menu (the no-right block when the gate fails).
  virtual com::HRESULT top() = 0;
  // The footer bar (nothing when the gate fails).
  virtual com::HRESULT Footer() = 0;
  // The password page: shows the form, and changes the password when `new_password`
  // is not empty.
  virtual com::HRESULT ChangePassword(const std::string& password,
                                      const std::string& new_password) = 0;
};

// The Monitor and Report pages and the WAP status decks.
class IMonitor : public web::IPageComponent {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{A36F05F2-8AD8-466B-9EF8-0BFB69906F68}");
};

}  // namespace qx

#endif  // QX_COMMON_WEB_COMPONENTS_H_
