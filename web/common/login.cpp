/*
 * Signs browsers and WAP phones in and out, and shows a notice while the Administrator account
 * still has the shipped password. Register and WapRegister pass the posted password to Verify,
 * which reserves one of the page's password checks and calls Matches; Matches compares hashes and
 * puts the stored login into the session value User. The two callers then set LoginOK. The session
 * gate needs both values, so a sign-in is complete only after both steps. The public methods work
 * inside Run, which turns exceptions into failure codes.
 */
#include "web/common/login.h"

#include <map>

#include "common/data/class_user.h"
#include "common/web/wap_decks.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

com::ComPtr<qx::IClassUser> CreateClassUser() {
  com::ComPtr<qx::IClassUser> users;
  com::HRESULT hr = com::CreateInstance<qx::IClassUser>(qx::kProgIdClassUser, &users);
  if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdClassUser, "cannot be created");
  return users;
}

// Whether `password` matches the stored hash `stored`.
bool PasswordMatches(const std::string& password, const std::string& stored) {
  // Only a result of 1 is a match. A failed call throws instead of reading as a wrong password, so
  // callers can tell the two apart.
  int32_t result = 0;
  com::HRESULT hr = ThreadSystem().VerifyPassword(password, stored, &result);
  if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdQXSystem, "VerifyPassword failed");
  return result == 1;
}

// A stored hash of no account's password: an unknown login is checked against it, so
// that it costs as long as a wrong password.
const std::string& DecoyHash() {
  // Kept per thread, so it needs no lock. The first unknown login on a thread pays for making this
  // hash as well as for checking against it.
  thread_local std::string decoy;
  if (decoy.empty()) {
    com::HRESULT hr = ThreadSystem().HashPassword("no account has this password", &decoy);
    if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdQXSystem, "HashPassword failed");
  }
  return decoy;
}

}  // namespace

bool Login::DefaultPasswordInUse() {
  std::string shipped =
      registry::Setting(qx::kSettingDefaultAdminPassword, qx::kDefaultAdminPassword);
  qx::RecordsetPtr rows = CreateClassUser()->Read("Administrator");
  // Without an Administrator row the answer stays false and no hash is checked.
  bool in_use = false;
  if (!rows->IsEof()) {
    std::string stored = rows->Value("URPASS").ToText();
    // One slow hash per sign-in page view would invite load: remember the answer for
    // each stored hash and shipped password.
    thread_local std::map<std::pair<std::string, std::string>, bool> answers;
    // The key holds both strings, so a changed password or a changed setting misses the old answer
    // and is checked anew.
    auto key = std::make_pair(stored, shipped);
    auto found = answers.find(key);
    if (found == answers.end()) {
      // The size is tested before the insertion, so the map reaches 17 entries at most and is then
      // emptied. Clearing does no harm to `found`, which is assigned again on the next line.
      if (answers.size() > 16) answers.clear();
      // A failed check throws before anything is inserted, so a failure is not remembered as a
      // "no".
      found = answers.emplace(key, PasswordMatches(shipped, stored)).first;
    }
    in_use = found->second;
  }
  rows->Close();
  return in_use;
}

com::HRESULT Login::IsDefaultPassword(bool* result) {
  return Run([&] { *result = DefaultPasswordInUse(); });
}

com::HRESULT Login::Index() {
  return Run([&] {
    // The box asks for a password only: the hidden User field sends the login that Register reads
    // back. The markup is gathered first and written at the end, so an exception from
    // DefaultPasswordInUse leaves no half-written box.
    std::string html =
        "<table border=\"1\" cellpadding=\"0\" cellspacing=\"1\" class=\"dw\" width=\"100%\" "
        "bordercolor=\"#FFFFFF\">"
        "<tr><td class=\"ds2\" bgcolor=\"#FFFF99\" height=\"15\" align=\"center\">"
        "<font size=\"2\">&gt;&gt;&gt;  <b><font color=\"#0000FF\">Standard</font></b>:::"
        "</font></td></tr>"
        "<tr class=\"ds3\"><td height=\"85\" bgcolor=\"#FFFFCC\" align=\"center\">"
        "<form name=\"login\" method=\"post\" action=\"Login/register.asp\">" +
        Server().CsrfField() +
        "<input type=\"hidden\" name=\"User\" value=\"Administrator\">"
        "<table border=\"0\" width=\"100%\" height=\"75\">"
        "<tr><td align=\"right\" class=\"DefaultFont\" height=\"25\">Password</td>"
        "<td><input type=\"password\" name=\"Passwd\" value=\"\" size=\"18\"></td></tr>";
    if (DefaultPasswordInUse()) {
      html +=
          "<tr><td colspan=\"2\" align=\"right\" width=\"194\" class=\"DefaultPwdFont\">"
          "Default Password: " +
          std::string(kDefaultPasswordNotice) + "</td></tr>";
    }
    html +=
        "<tr><td colspan=\"2\" align=\"center\"><input type=\"submit\" value=\"Login\" "
        "name=\"B3\" class=\"NormalFont\"></td></tr>"
        "</table></form></td></tr></table>";
    Response().Write(html);
  });
}

com::HRESULT Login::CheckAndHideDefaultPassword() {
  return Run([&] {
    if (!DefaultPasswordInUse()) return;
    Response().Write("<font face=\"Arial\" size=\"2\" color=\"#000000\">Default Password: " +
                     std::string(kDefaultPasswordNotice) + "</font><br><br>");
  });
}

std::optional<bool> Login::Verify(const std::string& user_name, const std::string& password) {
  web::PasswordChecks& checks = PasswordChecks();
  // The check is counted before the password is looked at and given back only for a match. A
  // mismatch, or an exception out of Matches, leaves it counted.
  if (!checks.Reserve()) return std::nullopt;
  const bool verified = Matches(user_name, password);
  if (verified) checks.Release();
  return verified;
}

bool Login::Matches(const std::string& user_name, const std::string& password) {
  try {
    qx::RecordsetPtr rows = CreateClassUser()->Read(user_name);
    bool verified = false;
    std::string login;
    // The result is dropped on purpose: the check is made for its duration, and `verified` stays
    // false.
    if (rows->IsEof()) {
      PasswordMatches(password, DecoyHash());
    }
    for (; !rows->IsEof() && !verified; rows->MoveNext()) {
      if (PasswordMatches(password, rows->Value("URPASS").ToText())) {
        verified = true;
        // Copied out now because the loop still runs MoveNext once after a match.
        login = rows->Value("URLOGIN").ToText();
      }
    }
    rows->Close();
    // User gets the login as stored, not as typed. A mismatch leaves the session value alone.
    if (verified) Session().SetValue("User", login);
    return verified;
  } catch (...) {
    // A check that breaks down is logged like a refusal, then rethrown so that Run reports it; the
    // caller never reaches ReportRefused.
    AddSystemLog(GetLogTime(), user_name, "Login failed");
    throw;
  }
}

com::HRESULT Login::VerifyUser(const std::string& user_name, const std::string& password,
                               bool* result) {
  // The caller sees false both for a mismatch and for a check that was not allowed. A match sets
  // User but leaves LoginOK as it was.
  return Run([&] { *result = Verify(user_name, password).value_or(false); });
}

void Login::ReportRefused(const std::string& user_name) {
  AddSystemLog(GetLogTime(), user_name, "Login failed");
  WriteEventLog("Quolvanix web sign-in refused for login \"" + user_name + "\" from " +
                Request().ServerVariables("REMOTE_ADDR"));
}

com::HRESULT Login::Register() {
  return Run([&] {
    std::string user = Request().Form("User");
    const std::optional<bool> verified = Verify(user, Request().Form("Passwd"));
    if (!verified) {
      // Too many refused lately: answered as refused, unchecked and unrecorded.
      Response().Redirect("../errorpage.asp?errorcode=loginerr");
      return;
    }
    if (!*verified) {
      // A mismatch also ends a sign-in this session already had.
      Session().SetValue("LoginOK", false);
      ReportRefused(user);
      Response().Redirect("../errorpage.asp?errorcode=loginerr");
      return;
    }
    Session().SetValue("LoginOK", true);
    AddSystemLog(GetLogTime(), SessionUser(), "Login successfully");
    Response().Redirect("../Profile/profiles.asp?TOP1=YES");
  });
}

com::HRESULT Login::Logout() {
  return Run([&] {
    // Only a signed-in session's end is a sign-out worth an entry.
    if (GatePasses()) AddSystemLog(GetLogTime(), SessionUser(), "Log out");
    // The log entry has to come first: clearing these values closes the gate and loses the name.
    Session().SetValue("LoginOK", false);
    Session().SetValue("User", "");
    Response().Redirect("../default.asp");
  });
}

com::HRESULT Login::WapRegister(const std::string& password) {
  return Run([&] {
    try {
      // The phone form sends no login, so it is fixed here. Blanks around the password are
      // trimmed, which Register does not do.
      const std::optional<bool> verified = Verify("Administrator", TrimBlanks(password));
      if (!verified) {
        Response().Write(web::kWapErrorDeck);
        return;
      }
      if (!*verified) {
        Session().SetValue("LoginOK", false);
        ReportRefused("Administrator");
        Response().Write(web::kWapErrorDeck);
        return;
      }
      Session().SetValue("LoginOK", true);
      auto monitor = Server().CreateObject<qx::IWebMonitor>(qx::kProgIdWebMonitor);
      web::Check(monitor->GetWapData());
    } catch (const com::Error& e) {
      std::string number = std::to_string(e.number());
      // A number without a minus sign gets a blank, to stand apart from the source: 5 gives " 5",
      // -5 stays "-5". The error is logged and goes no further, so Run returns S_OK.
      if (e.number() >= 0) number = " " + number;
      WriteEventLog("WapRegister: " + e.source() + number + e.description());
    }
  });
}

com::HRESULT Login::WapLogout() {
  return Run([&] {
    // Clearing LoginOK is enough to close the gate; User is kept.
    Session().SetValue("LoginOK", false);
    // The deck is a new sign-in card. The phone puts the typed text in place of $(Password), and
    // the session's CSRF token travels with it.
    Response().Write(std::string(web::kWmlDeckOpening) +
                     "<card id=\"Quolvanix\" title=\"Quolvanix\">"
                     "<do type=\"accept\" label=\"Enter\">"
                     "<go href=\"../Login/wapregister.asp\" method=\"post\">"
                     "<postfield name=\"Password\" value=\"$(Password)\"/>"
                     "<postfield name=\"" +
                     std::string(web::kCsrfName) + "\" value=\"" +
                     web::WMLEncode(Session().CsrfToken()) +
                     "\"/>"
                     "</go></do>"
                     "<p>Password: <input type=\"password\" name=\"Password\" size=\"15\"/><br/>"
                     "</p></card></wml>");
  });
}

}  // namespace qxweb
