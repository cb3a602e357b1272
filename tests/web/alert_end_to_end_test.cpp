// The alert policy end to end: the SMTP server, the recipients, the e-mail and ICQ
// assignments and a program target are set through the Alert and Configure pages of the
// page host (in the test's process, over HTTP on loopback); then the monitoring engine
// starts, polls a TCP-port profile whose listener closes, and alerts by what the pages
// stored: one mail to the TO and CC recipients and one ICQ pager mail at the test SMTP
// server, and the recording program started with its parameters.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/monitor.h"
#include "data/data_test_support.h"
#include "platform/registry/settings.h"
#include "tests/alert/alert_test_support.h"
#include "tests/support/peers.h"
#include "tests/web/end_to_end_support.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A form page of the site read for its token, then its post; the redirect's target.
std::string Submit(qxwebtest::Browser& browser, const std::string& form_page,
                   const std::string& post_path, const Fields& fields) {
  httplib::Result form = browser.Get(form_page);
  EXPECT_TRUE(form && form->status == 200) << form_page;
  httplib::Result answer = browser.Post(post_path, fields);
  EXPECT_TRUE(answer) << post_path;
  if (!answer) return "";
  EXPECT_EQ(answer->status, 302) << post_path << "\n" << answer->body;
  return answer->get_header_value("Location");
}

// The value of a hidden field of a page.
std::string HiddenValue(const std::string& page, const std::string& field) {
  std::smatch value;
  if (!std::regex_search(page, value, std::regex("name=\"" + field + "\" value=\"([^\"]*)\"")))
    return "";
  return value[1].str();
}

TEST(AlertEndToEnd, ThePolicySetThroughThePagesIsWhatTheEngineObeys) {
  qxdata_test::InstallFolder folder;
  alerttest::SmtpPeer smtp;
  alerttest::SetNumberSetting("SmtpPort", smtp.port);
  registry::SetSetting("IcqPagerDomain", "pager.test");
  qxtest::RecordingProgram program;
  qxtest::TcpListener listener;
  const int32_t door = qxwebtest::AddDoorProfile(folder, listener.port());
  ASSERT_NE(door, 0);
  const std::string profile = std::to_string(door);

  qxwebtest::InProcessHost host;
  qxwebtest::Browser browser(host.port());
  ASSERT_NO_FATAL_FAILURE(browser.SignIn("admin"));

  // The SMTP page: the test's server.
  httplib::Result smtp_page = browser.Get("/Options/editemailserversetup.asp?TOP5=YES");
  ASSERT_TRUE(smtp_page);
  EXPECT_NE(Submit(browser, "/Options/editemailserversetup.asp?TOP5=YES",
                   "/Options/editemailserversetup.asp?save=yes",
                   {{"REFNBR", HiddenValue(smtp_page->body, "REFNBR")},
                    {"ESSEADD", "127.0.0.1"},
                    {"ESORIGIN", "monitor@x.org"}}),
            "");

  // Three recipients: two by mail, one by ICQ.
  const struct {
    const char* name;
    const char* email;
    const char* icq;
  } kRecipients[] = {{"Alice", "alice@x.org", ""}, {"Bob", "bob@y.org", ""}, {"Pat", "", "12345"}};
  for (const auto& r : kRecipients) {
    EXPECT_EQ(Submit(browser, "/Alerts/editEmailUsr.asp?TOP4=YES&REFNBR=",
                     "/Alerts/editEmailUsr.asp?save=yes",
                     {{"REFNBR", ""},
                      {"ARNAME", r.name},
                      {"AREMAIL", r.email},
                      {"ARICQ", r.icq},
                      {"ARMOBILE", ""},
                      {"ARENBALE", "1"}}),
              "/Alerts/emailUser.asp?TOP4=YES")
        << r.name;
  }

  // Alice as TO and Bob as CC for NO RESPONSE; Pat by ICQ for every status.
  const std::string cell =
      "/Alerts/alert.asp?TOP4=YES&SVREFNBR=" + profile + "&name=door&UrlType=door-test&radionname=";
  EXPECT_NE(Submit(browser, cell + "NO+RESPONSE&page=email", "/Alerts/alert.asp?save=yes",
                   {{"SVREFNBR", profile},
                    {"name", "door"},
                    {"radionname", "NO RESPONSE"},
                    {"UrlType", "door-test"},
                    {"page", "email"},
                    {"TOList", "Alice"},
                    {"CCList", "Bob"},
                    {"OldTO", ""},
                    {"OldCC", ""},
                    {"OldBCC", ""}}),
            "");
  EXPECT_NE(Submit(browser, cell + "ALL&page=ICQ", "/Alerts/alert.asp?save=yes",
                   {{"SVREFNBR", profile},
                    {"name", "door"},
                    {"radionname", "ALL"},
                    {"UrlType", "door-test"},
                    {"page", "ICQ"},
                    {"TOList", "Pat"},
                    {"OldICQ", ""}}),
            "");
  // The recording program with two parameters, for every status.
  EXPECT_EQ(Submit(browser,
                   "/Alerts/editprogramalert.asp?TOP4=YES&SVREFNBR=" + profile +
                       "&filelocation=&Param=&Profile=door&Radioname=ALL&UrlType=door-test",
                   "/Alerts/editprogramalert.asp?save=yes",
                   {{"ALRFNBR", ""},
                    {"SVREFNBR", profile},
                    {"hideProfile", "door"},
                    {"hideRadioName", "ALL"},
                    {"UrlTypeFrom", "door-test"},
                    {"OldName", ""},
                    {"Formfileloation", program.path},
                    {"Formparam", "door down"}}),
            "/Alerts/alert.asp?TOP4=YES&SVREFNBR=" + profile +
                "&name=door&page=program&radionname=ALL&UrlType=door-test");
  // The matrix shows what was set: e-mail in one row, ICQ and the program in both.
  httplib::Result matrix = browser.Get("/Alerts/alertConfig.asp?TOP4=YES&SVRFNBR=" + profile);
  ASSERT_TRUE(matrix);
  size_t hooks = 0;
  for (size_t at = matrix->body.find("hook.gif"); at != std::string::npos;
       at = matrix->body.find("hook.gif", at + 1))
    ++hooks;
  EXPECT_EQ(hooks, 5u);

  // The engine, started afterwards, reads that policy.
  qxwebtest::EngineRows rows;
  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  int32_t result = 0;
  ASSERT_EQ(monitor->SetOwner(rows.handle(), &result), com::S_OK);
  ASSERT_EQ(monitor->StartMonitor(0, &result), com::S_OK);
  ASSERT_EQ(result, 1);
  ASSERT_TRUE(rows.Next("OK"));
  listener.Close();
  ASSERT_TRUE(rows.Next("NO RESPONSE"));

  // The mail to exactly Alice and Bob, as TO and CC.
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(smtp.From(1), "monitor@x.org");
  EXPECT_EQ(smtp.Recipients(1), "alice@x.org\nbob@y.org\n");
  const std::string mail = smtp.Data(1);
  EXPECT_TRUE(std::regex_search(mail, std::regex("\r\nTo: [^\r\n]*<alice@x\\.org>\r\n"))) << mail;
  EXPECT_TRUE(std::regex_search(mail, std::regex("\r\nCc: [^\r\n]*<bob@y\\.org>\r\n"))) << mail;
  // The ICQ page of Pat.
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 2");
  EXPECT_EQ(smtp.Recipients(2), "12345@pager.test\n");
  // The program with its parameters.
  EXPECT_EQ(program.fifo.ReadAll(), "[door]\n[down]\nstdin:");

  ASSERT_EQ(monitor->StopMonitor(&result), com::S_OK);
  EXPECT_EQ(result, 1);
}

}  // namespace
