// Access: the password page of the Configure section.
#include "common/data/class_user.h"
#include "platform/com/class_registry.h"
#include "web/common/access.h"
#include "web/common/shared_routines.h"

namespace qxweb {

// Shows the password form and, when a new password is given, changes the password first, so one
// page carries both the form and the outcome. The account comes from SessionUser(); the hidden
// UserName field written below is never read here.
com::HRESULT Access::ChangePassword(const std::string& password, const std::string& new_password) {
  return Run([&] {
    if (!GatePasses()) return;
    com::ComPtr<qx::IClassUser> users;
    com::HRESULT hr = com::CreateInstance<qx::IClassUser>(qx::kProgIdClassUser, &users);
    if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdClassUser, "cannot be created");
    const std::string user = SessionUser();
    qx::RecordsetPtr row = users->Read(user);
    // Copies the key of the row just read into the data object, ahead of the put_URPASS and Save
    // further down that work on the same object.
    users->put_URRFNBR(row->Value("URRFNBR").ToLong());
    Response().Write(OptionsTabBar("Password"));

    const std::string form_head = "<form name=\"changepassword\" method=\"post\" action=\"" +
                                  Server().HTMLEncode(script_name()) +
                                  "?save=yes&amp;TOP5=YES\" onsubmit=\"return IsValid()\">" +
                                  Server().CsrfField();
    // The text goes into the page without encoding, so callers must pass fixed wording, as the
    // calls below do.
    auto message = [](std::string_view text) {
      return "<table align=\"center\" border=\"0\" width=\"600\"><tr><td width=\"184\"></td>"
             "<td><font face=\"Arial\" size=\"2\" color=\"#FF0000\">" +
             std::string(text) + "</font></td></tr></table>";
    };
    // The value is left empty, so no typed password is sent back to the browser. Extra attributes
    // need a leading space, because they follow directly after a closing quote.
    auto field = [](std::string_view label, std::string_view name, std::string_view extra) {
      return "<tr><td align=\"right\" width=\"184\" class=\"tablecolortitle\">"
             "<span class=\"BoldFont\">" +
             std::string(label) +
             "</span></td><td width=\"470\" class=\"tablecolorcontent\">"
             "<input type=\"password\" name=\"" +
             std::string(name) + "\" value=\"\" class=\"NormalFont\"" + std::string(extra) +
             "></td></tr>";
    };
    const std::string form_body =
        "<table align=\"center\" border=\"1\" width=\"600\" cellpadding=\"2\" "
        "bordercolorlight=\"#936F00\" bordercolordark=\"#FFFFFF\">"
        "<input type=\"hidden\" name=\"UserName\" value=\"" +
        Server().HTMLEncode(user) + "\">" + field("Old Password", "oldpassword", "") +
        field("New Password", "newpassword", " maxlength=\"1024\"") +
        field("Re-enter New Password", "confirmpassword", "") +
        "</table>"
        "<table align=\"center\" width=\"602\"><tr>"
        "<td align=\"right\" width=\"130\"><input type=\"submit\" value=\"Save\" "
        "class=\"NormalFont\"></td>"
        "<td width=\"458\"><input type=\"reset\" value=\"Reset\" class=\"NormalFont\"></td>"
        "</tr></table>";
    const std::string form_end = "</form>";

    std::string html = form_head;
    // An empty new password means there is nothing to change: the old one is not checked and the
    // bare form is shown.
    if (!new_password.empty()) {
      // A wrong old password counts as a refused sign-in of the client; once it has too
      // many, no old password is compared.
      int32_t matches = 0;
      // The reservation is taken before the comparison and given back only on a match, so a wrong
      // password leaves it in place.
      if (PasswordChecks().Reserve()) {
        hr = ThreadSystem().VerifyPassword(password, row->Value("URPASS").ToText(), &matches);
        if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdQXSystem, "VerifyPassword failed");
        if (matches == 1) PasswordChecks().Release();
      }
      // A refused reservation leaves matches at 0, so the user sees the same text as for a wrong
      // password.
      if (matches != 1) {
        html += message("Old password does not match.");
      } else {
        std::string stored;
        hr = ThreadSystem().HashPassword(new_password, &stored);
        if (com::Failed(hr)) throw com::Error(hr, qx::kProgIdQXSystem, "HashPassword failed");
        users->put_URPASS(stored);
        // Save counts as successful only when it returns 1; either outcome is shown to the user
        // and logged.
        bool changed = users->Save() == 1;
        html += message(changed ? "Password has been changed" : "Password change failed");
        AddSystemLog(GetLogTime(), user,
                     changed ? "Change Password successfully." : "Change Password failed.");
      }
    }
    // The form follows the message, if there is one. The closing cell, row and table tags at the
    // end match no opening tag written in this method.
    html += form_body + form_end + " <br></td></tr></table>";
    Response().Write(html);
    row->Close();
  });
}

}  // namespace qxweb
