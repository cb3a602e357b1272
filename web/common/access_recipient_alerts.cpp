// Access: the e-mail and ICQ alert pages: the recipients not yet assigned to a status of a
// profile (or to all its statuses) beside the assigned lists, and their savers. The two
// pairs differ only in what `kEmail` and `kIcq` describe.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "common/codes.h"
#include "common/data/class_alert_recipient.h"
#include "common/data/class_alerts.h"
#include "web/common/access.h"
#include "web/common/alert_routines.h"
#include "web/common/data_object.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"

namespace qxweb {
namespace {

// Draws recipient pickers as HTML and writes the posted choices back as alert entries, with one
// shared reader and one shared writer steered by a constant page description. The reader puts the
// current names into hidden fields as comma-joined text, and the savers receive old lists next to
// the new ones and hand both on for replacement. The public methods check the gate before any data
// is touched; the savers then convert the profile number and test the status word before storing.
// No state is kept between requests.
constexpr std::string_view kAll = "ALL";

// One assigned list: its alert method, select, hidden old list and add button.
struct AssignedList {
  std::string_view method;
  std::string_view select;
  std::string_view old_field;
  std::string_view add_button;
};

// The two checks are member pointers, so one loop can serve both pages. The order of `lists` is a
// contract: the savers pass their new and old values by position, and these are indexed without a
// size check.
struct RecipientAlertPage {
  std::string_view offered;  // the filter of the recipients offered
  int32_t (qx::IClassAlerts::*assigned)(const std::string&, const std::string&, const std::string&);
  int32_t (qx::IClassAlerts::*assigned_to_all)(const std::string&, const std::vector<std::string>&,
                                               const std::string&);
  std::vector<AssignedList> lists;
  std::string_view page;       // the `page` value of the way back
  std::string_view log_event;  // the system-log text before the new lists
};

const RecipientAlertPage kEmail = {"AREMAIL<>''",
                                   &qx::IClassAlerts::VerifyEmailUser,
                                   &qx::IClassAlerts::VerifyALLEmailUser,
                                   {{"TO", "TOList", "OldTO", "  TO>>  "},
                                    {"CC", "CCList", "OldCC", "  CC>>  "},
                                    {"BCC", "BCCList", "OldBCC", " BCC>> "}},
                                   "email",
                                   "Modify Email Alert :"};

// A single list here also switches the layout: RecipientLists draws one tall select instead of
// three short ones.
const RecipientAlertPage kIcq = {"ARICQ<>''",
                                 &qx::IClassAlerts::VerifyICQUser,
                                 &qx::IClassAlerts::VerifyALLICQEmailUser,
                                 {{"ICQ", "TOList", "OldICQ", "  ICQ>> "}},
                                 "ICQ",
                                 "Modify ICQ Alert :"};

// Closes each select on the page. Its value is empty, so it carries no recipient name.
const std::string kSeparator = "<option value=\"\">" + std::string(53, '-') + "</option>";

int32_t Profile(const std::string& text, const std::string& source) {
  return WholeNumberOrMismatch(text, source, "SVRFNBR");
}

bool IsAll(const std::string& status) { return qx::EqualsNoCase(status, kAll); }

// Whether `status` is a word the profile's type offers alerts for, or "ALL": a save under
// any other word (the empty one of a page opened without a status) would store entries
// no alert ever reads.
bool IsStatusOfType(const std::string& status, const std::string& type) {
  // "ALL" gets no test of its own here: it passes only as a word of the type's list. Case is
  // ignored, as in IsAll.
  for (const std::string& word : StatusListOfType(type)) {
    if (qx::EqualsNoCase(status, word)) return true;
  }
  return false;
}

// The lists of the page `kind`, written into one table.
std::string RecipientLists(const RecipientAlertPage& kind, const std::string& profile_text,
                           std::string status, const std::string& type, web::Server& server,
                           const std::string& source) {
  // Going through a number and back gives the calls below the decimal text of an int32_t, not the
  // text of the request.
  const std::string profile = std::to_string(Profile(profile_text, source));
  // A page may be opened without a status and then shows the type's default; the savers have no
  // such fallback and check the word as it was posted.
  if (status.empty()) status = DefaultAlertStatus(type);
  const std::string code = StatusCode(status);
  // The code "-1" selects the reading across all statuses: the check and the lists below then take
  // the type's whole status list instead of one word.
  const bool all = code == "-1";
  auto alerts = CreateDataObject<qx::IClassAlerts>(qx::kProgIdClassAlerts);
  auto recipients = CreateDataObject<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
  const std::vector<std::string> statuses = StatusListOfType(type);

  std::string unassigned;
  qx::RecordsetPtr people = recipients->Read(std::string(kAll));
  people->SetFilter(kind.offered);
  for (; !people->IsEof(); people->MoveNext()) {
    const std::string name = people->Value("ARNAME").ToText();
    int32_t assigned = all ? (alerts.get()->*kind.assigned_to_all)(profile, statuses, name)
                           : (alerts.get()->*kind.assigned)(profile, status, name);
    // Only -1 puts a recipient on the offering side; with any other result the name is left out
    // there.
    if (assigned == -1)
      unassigned += "<option value=\"" + server.HTMLEncode(name) + "\">" + server.HTMLEncode(name) +
                    "</option>";
  }
  people->Close();

  qx::RecordsetPtr entries = alerts->ReadByAlert(profile, code);
  std::string hidden;
  std::vector<std::string> options;
  for (const AssignedList& list : kind.lists) {
    qx::RecordsetPtr names;
    if (all) {
      names = alerts->ReadALLWeb(profile, std::string(list.method), statuses);
      names->MoveFirst();
    } else {
      // For a single status the lists share one recordset, narrowed anew for each method. The
      // previous list's loop left it at its end, so this relies on SetFilter going back to the
      // first matching row.
      names = entries;
      names->SetFilter("ALMETHOD='" + std::string(list.method) + "'");
    }
    std::string old_list, option_html;
    for (; !names->IsEof(); names->MoveNext()) {
      const std::string name = names->Value("ALPARA").ToText();
      // The comma goes in front of a name once the text is no longer empty: A, then B, gives
      // "A,B". This raw text is encoded as a whole when it is put into the hidden field.
      old_list += (old_list.empty() ? "" : ",") + name;
      option_html += "<option value=\"" + server.HTMLEncode(name) + "\">" +
                     server.HTMLEncode(name) + "</option>\r\n";
    }
    // Only a recordset opened in this pass is closed here. The shared one is still needed by the
    // next list and is closed after the loop.
    if (all) names->Close();
    hidden += "<input type=\"hidden\" name=\"" + std::string(list.old_field) + "\" value=\"" +
              server.HTMLEncode(old_list) + "\">";
    // Pushed in the order of `kind.lists`, because the table below picks `options[i]` by the same
    // index.
    options.push_back(option_html);
  }
  entries->Close();

  // With one list the right-hand select gets the full height of the left one, and line breaks push
  // its buttons down. With three, the left cell spans three rows of short selects.
  const bool one_row = kind.lists.size() == 1;
  const std::string big = "size=\"13\" style=\"width:200px;height:229px\"";
  std::string html = hidden +
                     "<table border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                     "<td width=\"35%\" align=\"right\" rowspan=\"" +
                     std::to_string(kind.lists.size()) +
                     "\"><select name=\"EmailList\" multiple class=\"NormalFont\" " + big + ">" +
                     unassigned + kSeparator + "</select></td>";
  for (size_t i = 0; i < kind.lists.size(); ++i) {
    const AssignedList& list = kind.lists[i];
    const std::string target = "document.forms[0]." + std::string(list.select);
    // Both buttons of a row run this same call; `this` is the only thing that tells the script
    // which one was pressed.
    const std::string call = "gfnSelSwitch(this, document.forms[0].EmailList, " + target + ")";
    // The first row was opened together with the left-hand cell, so only later lists open their
    // own.
    if (i > 0) html += "<tr>";
    html += std::string("<td width=\"23%\" align=\"center\"") +
            (one_row ? " valign=\"top\">" : ">") + (one_row ? "<br><br><br><br><br>" : "") +
            "<input type=\"button\" value=\"" + std::string(list.add_button) +
            "\" class=\"NormalFont\" onclick=\"" + call +
            "\"><br><input type=\"button\" value=\"   &lt;&lt;     \" class=\"NormalFont\" "
            "onclick=\"" +
            call + "\"></td><td width=\"45%\"><select name=\"" + std::string(list.select) +
            "\" multiple class=\"NormalFont\" " +
            (one_row ? big : "size=\"4\" style=\"width:200px;height:76px\"") + ">" + options[i] +
            kSeparator + "</select></td></tr>";
  }
  return html + "</table>";
}

// Stores the new lists; the last data call's result.
int32_t SaveRecipientLists(const RecipientAlertPage& kind, int32_t profile,
                           const std::string& status, const std::string& type,
                           const std::vector<std::string>& new_lists,
                           const std::vector<std::string>& old_lists) {
  auto alerts = CreateDataObject<qx::IClassAlerts>(qx::kProgIdClassAlerts);
  int32_t result = 0;
  // Replaces the page's lists under one status word. `result` is overwritten on each pass, so it
  // ends as that of the last list of the last word.
  auto replace = [&](const std::string& word) {
    for (size_t i = 0; i < kind.lists.size(); ++i)
      result = ReplaceAlertRecipients(*alerts, profile, word, std::string(kind.lists[i].method),
                                      TrimBlanks(old_lists[i]), TrimBlanks(new_lists[i]));
  };
  if (!IsAll(status)) {
    replace(status);
    return result;
  }
  struct Entry {
    std::string word, method, name;
  };
  // The entries are gathered first and deleted after the recordset is closed, so no row is removed
  // while it is being walked. The strings are copies, as the rows are gone by then.
  std::vector<Entry> doomed;
  qx::RecordsetPtr entries = alerts->ReadAlert(std::to_string(profile));
  for (; !entries->IsEof(); entries->MoveNext()) {
    const std::string method = entries->Value("ALMETHOD").ToText();
    bool ours = false;
    for (const AssignedList& list : kind.lists) ours = ours || list.method == method;
    std::string_view word = qx::StatusWordOf(entries->Value("SSRFNBR").ToLong());
    // Entries of other methods stay, so saving the e-mail lists under "ALL" leaves the ICQ entries
    // alone. A status number without a word is passed over too, since Delete is called with the
    // word.
    if (ours && !word.empty())
      doomed.push_back({std::string(word), method, entries->Value("ALPARA").ToText()});
  }
  entries->Close();
  for (const Entry& e : doomed) alerts->Delete(profile, e.word, e.method, e.name);
  const std::vector<std::string> statuses = StatusListOfType(type);
  // Stops before the last word of the list. With four words and the three e-mail methods, i runs
  // from 0 to 2 and makes nine replacements. Writing `i + 1 <` also keeps an empty list from
  // wrapping below zero.
  for (size_t i = 0; i + 1 < statuses.size(); ++i) replace(statuses[i]);
  return result;
}

}  // namespace

com::HRESULT Access::GetEmailalert(const std::string& profile, const std::string&,
                                   const std::string& status, const std::string& type) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    Response().Write(RecipientLists(kEmail, profile, status, type, Server(), source()));
  });
}

// Without the right this method writes nothing itself, where the e-mail page writes a message. The
// second argument is unnamed and ignored, as it is there.
com::HRESULT Access::GetICQAlert(const std::string& profile, const std::string&,
                                 const std::string& status, const std::string& type) {
  return Run([&] {
    if (!GatePasses()) return;
    Response().Write(RecipientLists(kIcq, profile, status, type, Server(), source()));
  });
}

com::HRESULT Access::SaveEmailalert(const std::string& profile, const std::string& profile_name,
                                    const std::string& status, const std::string& to,
                                    const std::string& cc, const std::string& bcc,
                                    const std::string& type, const std::string& old_to,
                                    const std::string& old_cc, const std::string& old_bcc) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const int32_t number = Profile(profile, source());
    if (!IsStatusOfType(status, type)) {
      Response().Write("Save failed");
      return;
    }
    // Both brace lists must follow the order TO, CC, BCC of `kEmail.lists`; a swap would compile
    // and store names under the wrong method.
    SaveRecipientLists(kEmail, number, status, type, {to, cc, bcc}, {old_to, old_cc, old_bcc});
    AddSystemLog(GetLogTime(), SessionUser(), std::string(kEmail.log_event) + to + cc + bcc);
    // The way back carries the converted number and the same status, so the page reopens on what
    // was just saved.
    Response().Redirect(AlertPageAddress(number, profile_name, kEmail.page, status, type));
  });
}

com::HRESULT Access::SaveICQalert(const std::string& profile, const std::string& profile_name,
                                  const std::string& status, const std::string& icq,
                                  const std::string& type, const std::string& old_icq) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const int32_t number = Profile(profile, source());
    if (!IsStatusOfType(status, type)) {
      Response().Write("Save failed");
      return;
    }
    // Only 1 counts as success. Under "ALL" it is the result for the last status word stored, not
    // a sum over all of them.
    if (SaveRecipientLists(kIcq, number, status, type, {icq}, {old_icq}) == 1) {
      // Only a save that stored a change is entered in the system log.
      AddSystemLog(GetLogTime(), SessionUser(), std::string(kIcq.log_event) + icq);
      Response().Redirect(AlertPageAddress(number, profile_name, kIcq.page, status, type));
    } else {
      Response().Write("Save failed");
    }
  });
}

}  // namespace qxweb
