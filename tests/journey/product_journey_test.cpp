// The product as a new user meets it, on one install folder laid out by `cmake --install`
// into a scratch prefix (the installed servers, registry, tools, shipped database and
// page host): the desktop console, offscreen in this process on the installed servers,
// signs in, changes the default password, adds a web, a TCP-port and a ping profile, sets
// the TCP profile's "NO RESPONSE" policy to mail a recipient and send an SNMP trap, and
// monitors; the installed page host runs as a process of its own, and Chromium reads it
// step by step (tests/web/browser/product/steps.mjs). The TCP listener closes: one mail
// and one trap, the alert in both consoles, acknowledged on the web, alerted once more.
// Both consoles show the logs; the console stops and exits and the page host still serves
// them. Every window is saved under <build>/screenshots, every page under
// <build>/web-screenshots/product_journey.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/config/alert_entry_pages.h"
#include "console/config/net_profile_dlg.h"
#include "console/config/password_page.h"
#include "console/config/policy_page.h"
#include "console/config/profile_page.h"
#include "console/config/recipient_method_pages.h"
#include "console/config/recipient_page.h"
#include "console/config/service_types_page.h"
#include "console/config/web_profile_dlg.h"
#include "console/core/console_app.h"
#include "console/core/console_globals.h"
#include "console/core/input_dialogs.h"
#include "console/core/login_dialog.h"
#include "console/core/monitor_page.h"
#include "console/core/my_sheet.h"
#include "console/core/quolvanix_view.h"
#include "console/core/recipient_dialog.h"
#include "console/core/stop_dialog.h"
#include "console/logs/log_pages.h"
#include "console/logs/report_pages.h"
#include "console/logs/trend_chart_dlg.h"
#include "tests/alert/alert_test_support.h"
#include "tests/console/alert_page_support.h"
#include "tests/console/console_test_support.h"
#include "tests/support/peers.h"

extern char** environ;

namespace {

using console::CProMonitor;
using console::PageGroup;
using console::PageId;
using qxconsole_test::ClickRow;
using qxconsole_test::ModalDriver;
using qxconsole_test::RowWith;
using qxconsole_test::SaveScreenshot;
using qxconsole_test::WaitUntil;

constexpr char kNewPassword[] = "journey-2026";

// Runs a program to its end, its output into `output` when given; its exit status, or -1
// when it could not start.
int RunProgram(std::vector<std::string> argv, const std::string& output = "") {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (!output.empty())
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Chooses the item `text` of `box` as a user does.
void Choose(QComboBox* box, const std::string& text) {
  const int index = box->findText(QString::fromStdString(text));
  ASSERT_GE(index, 0) << text;
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// The web console's steps in Chromium: one browser for the whole journey.
class Browser {
 public:
  // Bounds only a browser that is gone: Chromium starting on a machine busy with a whole
  // test suite can take minutes.
  static constexpr std::chrono::seconds kBrowserBound{240};

  explicit Browser(const std::string& base)
      : process_({QX_NODE_PROGRAM, qxtest::SourceDir() + "/tests/web/browser/product/steps.mjs",
                  base, qxtest::BuildDir() + "/web-screenshots/product_journey"},
                 {}, true) {
    ready_ = process_.WaitForLine("READY", kBrowserBound).has_value();
  }
  ~Browser() { Close(); }
  bool ready() const { return ready_; }

  // Runs one step; its JSON result, or nullopt after a test failure naming what differed.
  std::optional<std::string> Step(const std::string& name, const std::string& arguments = "{}") {
    if (!process_.Send(name + " " + arguments + "\n")) {
      ADD_FAILURE() << "the browser is gone before step " << name;
      return std::nullopt;
    }
    std::optional<std::string> line = process_.ReadLine(kBrowserBound);
    if (!line) {
      ADD_FAILURE() << "the browser did not answer step " << name;
      return std::nullopt;
    }
    if (line->starts_with("DONE " + name + " ")) return line->substr(6 + name.size());
    ADD_FAILURE() << "web step " << name << ": " << *line;
    return std::nullopt;
  }

  // Ends the step runner's input and waits for its last line.
  void Close() {
    if (closed_) return;
    closed_ = true;
    process_.CloseInput();
    process_.WaitForLine("BYE");
  }

 private:
  qxtest::PeerProcess process_;
  bool ready_ = false;
  bool closed_ = false;
};

class ProductJourney : public ::testing::Test {
 protected:
  ProductJourney()
      : registry_env_("QUOLVANIX_REGISTRY", home_.File("registry")),
        runtime_env_("XDG_RUNTIME_DIR", runtime_.path()) {
    ::signal(SIGPIPE, SIG_IGN);  // a step runner that died is reported, not fatal
  }
  ~ProductJourney() override {
    if (globals_ && globals_->state.g_Monitoring != 0) globals_->engine.StopMonitorAndWait();
    app_.reset();
    globals_.reset();
  }

  std::string home() const { return home_.path() + "/"; }
  // The installed `setting` tool writes one number setting.
  void SetNumber(const std::string& name, int value) {
    ASSERT_EQ(RunProgram({home() + "setting", "--number", name, std::to_string(value)}), 0)
        << "setting " << name;
  }
  // The first line that the sqlite3 shell prints for `select` on the installed database
  // (waiting while the engine writes).
  std::string Scalar(const std::string& select) const {
    qxtest::PeerProcess shell(
        {"/usr/bin/sqlite3", "-cmd", ".timeout 60000", home() + "Quolvanix.mdb", select});
    return shell.ReadLine().value_or("(no answer)");
  }

  template <class Page>
  Page& PageOf(PageGroup group, PageId id) {
    view_->ShowPageGroup(group);
    QWidget* page = view_->page(id);
    view_->sheet()->setCurrentWidget(page);
    Page* typed = dynamic_cast<Page*>(page);
    EXPECT_NE(typed, nullptr);
    return *typed;
  }
  CProMonitor& Monitor() { return PageOf<CProMonitor>(PageGroup::kMonitor, PageId::kMonitor); }
  // The Monitor grid's row of a profile; 0 when none.
  int GridRow(const std::string& name) {
    console::CGridCtrl& grid = *Monitor().grid();
    for (int row = 1; row < grid.GetRowCount(); ++row)
      if (grid.GetItemText(row, CProMonitor::kColumnProfile).toStdString() == name) return row;
    return 0;
  }
  std::string GridStatus(const std::string& name) {
    const int row = GridRow(name);
    return row == 0 ? ""
                    : Monitor().grid()->GetItemText(row, CProMonitor::kColumnStatus).toStdString();
  }
  bool HasAckButton(const std::string& name) {
    const int row = GridRow(name);
    return row != 0 && Monitor().grid()->CellButton(row, CProMonitor::kColumnAlert) != nullptr;
  }
  // Every row of a list, its cells joined by "|".
  static std::vector<std::string> ListRows(const QAbstractItemView& list) {
    const QAbstractItemModel& model = *list.model();
    std::vector<std::string> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
      std::string text;
      for (int column = 0; column < model.columnCount(); ++column)
        text += (column == 0 ? "" : "|") + model.index(row, column).data().toString().toStdString();
      rows.push_back(text);
    }
    return rows;
  }
  static bool AnyContains(const std::vector<std::string>& rows, const std::string& part) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& row) { return row.find(part) != std::string::npos; });
  }
  void Shot(const std::string& name) { SaveScreenshot(app_->frame(), "step-" + name); }
  // Opens the method page of a cell of the Policy grid and runs `act` once it has loaded.
  template <class Page>
  void OpenMethodPage(console::CProAlertSettings& policy, int row, int column,
                      const std::function<void(Page&)>& act) {
    auto* page = qobject_cast<Page*>(policy.methodPage(column));
    ASSERT_NE(page, nullptr);
    const int loads = page->loads();
    driver_.OnDialog<console::CMySheet>([&](console::CMySheet& sheet) {
      if (WaitUntil([&] { return page->loads() > loads; })) act(*page);
      SaveScreenshot(&sheet, "step-06-policy-" + std::to_string(column));
      sheet.reject();
    });
    policy.OpenPolicyCell(row, column);
  }

  // Runs the Trend Analysis page's report of "shop" for today (`group_by`: 0 per sample,
  // 2 daily) to a chart and answers the chart's rows of `measure`.
  std::vector<std::string> ChartRows(int group_by, int measure);
  void ReportsAgreeWithThePollLog(Browser& browser);

  void InstallAndSignIn();
  void AddProfiles();
  void SetPolicy();
  void StartMonitoring();

  qxtest::TempDir home_;
  qxtest::ScopedEnv registry_env_;
  qxtest::TempDir runtime_;
  qxtest::ScopedEnv runtime_env_;
  ModalDriver driver_;
  std::optional<console::ConsoleGlobals> globals_;
  std::unique_ptr<console::CConsoleApp> app_;
  console::CQuolvanixView* view_ = nullptr;

  // The peers: the mail server, the trap receiver, the web server and the TCP listener.
  alerttest::SmtpPeer smtp_;
  alerttest::TrapReceiver traps_{"public"};
  qxtest::TempDir site_;
  std::unique_ptr<qxtest::WebProbePeer> web_;
  qxtest::TcpListener listener_;
};

// Journey 1, first part: the install, the sign-in with the default password (the login
// says to change it) and the change on the Password Setup page.
void ProductJourney::InstallAndSignIn() {
  const std::string log = runtime_.File("install.log");
  ASSERT_EQ(RunProgram(
                {QX_CMAKE_COMMAND, "--install", qxtest::BuildDir(), "--prefix", home_.path()}, log),
            0)
      << "cmake --install failed:\n"
      << qxtest::ReadFile(log);
  SetNumber("WebPort", 0);
  SetNumber("SmtpPort", smtp_.port);
  SetNumber("SnmpTrapPort", traps_.port);

  globals_.emplace();
  app_ = std::make_unique<console::CConsoleApp>(home(), [] { return false; });
  app_->SetViewMaker(
      [this](console::CMainFrame& frame) { view_ = new console::CQuolvanixView(frame); });
  bool told_to_change = false;
  driver_.OnDialog<console::CLoginDlg>([&](console::CLoginDlg& dialog) {
    told_to_change = dialog.hintLabel()->isVisible() &&
                     dialog.hintLabel()->text() == console::kDefaultPasswordHint;
    QTest::keyClicks(dialog.passwordEdit(), "admin");
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
  });
  ASSERT_TRUE(app_->InitInstance()) << "the console did not start on the install";
  ASSERT_NE(view_, nullptr);
  EXPECT_TRUE(told_to_change) << "the login did not say that the default password is in use";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->frame()));
  Shot("01-signed-in");

  auto& password = PageOf<console::CProPassword>(PageGroup::kConfigure, PageId::kPasswordSetup);
  password.oldPasswordEdit()->setText("admin");
  password.newPasswordEdit()->setText(kNewPassword);
  password.reenteredPasswordEdit()->setText(kNewPassword);
  Shot("02-password-page");
  driver_.AnswerBoxes({QMessageBox::Ok});
  QTest::mouseClick(password.saveButton(), Qt::LeftButton);
  ASSERT_FALSE(driver_.boxes().empty());
  EXPECT_EQ(driver_.boxes().back().text, "Password has been changed.");
}

// Journey 1: the TCP port's service type on the Service Types page, then the three
// profiles through the Profile page's dialogs.
void ProductJourney::AddProfiles() {
  const std::string port = std::to_string(listener_.port());
  auto& types = PageOf<console::CProServiceType>(PageGroup::kConfigure, PageId::kServiceTypes);
  driver_.OnDialog<console::CServiceTypeListDlg>([&](console::CServiceTypeListDlg& list) {
    driver_.OnDialog<console::CUserServiceTypeDlg>([&](console::CUserServiceTypeDlg& type) {
      type.nameEdit()->setText("door-port");
      type.portEdit()->setText(QString::fromStdString(port));
      QTest::mouseClick(type.saveButton(), Qt::LeftButton);
    });
    QTest::mouseClick(list.newButton(), Qt::LeftButton);
    SaveScreenshot(&list, "03-user-types");
    QTest::mouseClick(list.cancelButton(), Qt::LeftButton);
  });
  QTest::mouseClick(types.userDefinedButton(), Qt::LeftButton);

  // A page large enough for a throughput far above the profile's threshold.
  qxtest::WriteFile(site_.File("index.html"),
                    "<html><body>" + std::string(256 * 1024, 's') + "</body></html>");
  web_ = std::make_unique<qxtest::WebProbePeer>(site_.path());
  auto& profiles = PageOf<console::CProSystem>(PageGroup::kProfile, PageId::kProfile);
  driver_.OnDialog<console::CWebProfileDlg>([&](console::CWebProfileDlg& dialog) {
    dialog.nameEdit()->setText("shop");
    dialog.urlEdit()->setText(
        QString::fromStdString("127.0.0.1:" + web_->port + "/files/index.html"));
    dialog.pollEdit()->setText("1");
    dialog.throughputEdit()->setText("1");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles.newButton(), Qt::LeftButton);
  // The next profile's dialog starts as the last one's kind: the web dialog, switched to NET.
  driver_.OnDialog<console::CWebProfileDlg>([](console::CWebProfileDlg& dialog) {
    dialog.nameEdit()->setText("door");
    Choose(dialog.appTypeBox(), "NET");
  });
  driver_.OnDialog<console::CNetProfileDlg>([&](console::CNetProfileDlg& dialog) {
    Choose(dialog.serviceTypeBox(), "door-port (" + port + ")");
    dialog.hostEdit()->setText("127.0.0.1");
    dialog.pollEdit()->setText("1");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles.newButton(), Qt::LeftButton);
  driver_.OnDialog<console::CNetProfileDlg>([](console::CNetProfileDlg& dialog) {
    dialog.nameEdit()->setText("loopback");
    Choose(dialog.serviceTypeBox(), "ping ()");
    dialog.hostEdit()->setText("127.0.0.1");
    dialog.pollEdit()->setText("1");
    dialog.saveButton()->click();
  });
  QTest::mouseClick(profiles.newButton(), Qt::LeftButton);
  const std::vector<std::string> rows = ListRows(*profiles.list());
  ASSERT_EQ(rows.size(), 3u) << "the Profile page lists " << rows.size() << " profiles";
  EXPECT_TRUE(AnyContains(rows, "shop|WEB|http|127.0.0.1:" + web_->port)) << rows[0];
  EXPECT_TRUE(AnyContains(rows, "door|NET|door-port|127.0.0.1|1|")) << rows[1];
  EXPECT_TRUE(AnyContains(rows, "loopback|NET|ping|127.0.0.1|1|")) << rows[2];
  Shot("04-profiles");
}

// Journey 1: the mail server and a recipient, then the TCP profile's "NO RESPONSE" row of
// the Policy page: the recipient on the Email page, 127.0.0.1 on the SNMP Trap page.
void ProductJourney::SetPolicy() {
  console::CEmailServerClient& servers = globals_->email_server;
  qx::RecordsetPtr server = servers.ReadEmailServer("ALL");
  ASSERT_TRUE(server && !server->IsEof());
  ASSERT_EQ(servers.SaveEmailServer(static_cast<int32_t>(server->Value("ESRFNBR").ToInt64()),
                                    "127.0.0.1", "monitor@journey.test", "-1", "-1"),
            1);

  auto& recipients = PageOf<console::CProRecipient>(PageGroup::kAlert, PageId::kRecipientSettings);
  driver_.OnDialog<console::CRecipientDlg>([](console::CRecipientDlg& dialog) {
    dialog.nameEdit()->setText("Ann");
    dialog.emailEdit()->setText("ann@journey.test");
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
  });
  QTest::mouseClick(recipients.newButton(), Qt::LeftButton);
  ASSERT_GE(RowWith(*recipients.recipientList(), "Ann"), 0) << "the recipient was not added";
  Shot("05-recipients");

  auto& policy = PageOf<console::CProAlertSettings>(PageGroup::kAlert, PageId::kPolicy);
  const int door = policy.profileCombo()->findText("door");
  ASSERT_GE(door, 0) << "the Policy page does not offer the TCP profile";
  policy.profileCombo()->setCurrentIndex(door);
  int row = 0;
  for (int r = 1; r < policy.grid()->GetRowCount(); ++r)
    if (policy.grid()->GetItemText(r, 0) == "NO RESPONSE") row = r;
  ASSERT_GT(row, 0) << "the Policy grid has no NO RESPONSE row";

  OpenMethodPage<console::CProAlertByEmail>(
      policy, row, console::CProAlertSettings::kColumnEmail, [&](console::CProAlertByEmail& page) {
        ClickRow(*page.recipientList(), RowWith(*page.recipientList(), "Ann"));
        QTest::mouseClick(page.methodLists()[0].assign, Qt::LeftButton);
      });
  OpenMethodPage<console::CProSnmpTrap>(
      policy, row, console::CProAlertSettings::kColumnSnmpTrap, [&](console::CProSnmpTrap& page) {
        driver_.OnDialog<console::CAddressDlg>([](console::CAddressDlg& dialog) {
          dialog.addressEdit()->setText("127.0.0.1");
          QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        });
        const int loads = page.loads();
        QTest::mouseClick(page.newButton(), Qt::LeftButton);
        WaitUntil([&] { return page.loads() > loads; });
      });
  const std::string set =
      policy.grid()->GetItemText(row, console::CProAlertSettings::kColumnEmail).toStdString() +
      policy.grid()->GetItemText(row, console::CProAlertSettings::kColumnSnmpTrap).toStdString();
  EXPECT_EQ(set, "**") << "the NO RESPONSE row does not mark the e-mail and trap cells";
  EXPECT_EQ(Scalar("select group_concat(ALMETHOD||'='||ALPARA) from (select ALMETHOD, ALPARA "
                   "from ALERTS a join SERVICE s on a.SVRFNBR=s.SVRFNBR where SVNAME='door' "
                   "order by ALMETHOD)"),
            "SNMPTRAP=127.0.0.1,TO=Ann");
  Shot("07-policy");
}

// Journey 1's end: Start Monitor, until the three profiles show their first results.
void ProductJourney::StartMonitoring() {
  CProMonitor& monitor = Monitor();
  QTest::mouseClick(monitor.startStopButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return monitor.startStopButton()->text() == "&Stop Monitor"; }))
      << "monitoring did not start";
  ASSERT_TRUE(WaitUntil([&] {
    return GridStatus("shop") == "OK" && GridStatus("door") == "OK" &&
           GridStatus("loopback") == "OK";
  })) << "shop: "
      << GridStatus("shop") << ", door: " << GridStatus("door")
      << ", loopback: " << GridStatus("loopback");
  Shot("08-monitoring");
}

std::vector<std::string> ProductJourney::ChartRows(int group_by, int measure) {
  auto& trend = PageOf<console::CProChart>(PageGroup::kReport, PageId::kTrendAnalysis);
  trend.profileList()->setCurrentIndex(trend.profileList()->findText("shop"));
  trend.groupBy()->button(group_by)->click();
  trend.reportTo()->button(2)->setChecked(true);
  std::vector<std::string> rows;
  driver_.OnDialog<console::CTrendChartDlg>([&](console::CTrendChartDlg& chart) {
    const std::vector<QString>& shown =
        group_by == 0 ? chart.ListingRows() : chart.SummaryRows(measure);
    for (const QString& row : shown) rows.push_back(row.toStdString());
    SaveScreenshot(&chart, "step-14-chart-" + std::to_string(group_by));
    chart.reject();
  });
  int finished = 0;
  auto connection =
      QObject::connect(&trend, &console::CReportPage::ReportFinished, [&] { ++finished; });
  QTest::mouseClick(trend.reportButton(), Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return finished > 0; })) << "the chart run did not end";
  QObject::disconnect(connection);
  EXPECT_EQ(trend.lastResult(), 1);
  return rows;
}

// The poll log is complete once monitoring has stopped: the chart of each sample has one
// row a poll, and today's summary the poll log's minimum, average and maximum.
void ProductJourney::ReportsAgreeWithThePollLog(Browser& browser) {
  auto& trend = PageOf<console::CProChart>(PageGroup::kReport, PageId::kTrendAnalysis);
  const std::string from = trend.startDate()->date().toString("yyyy-MM-dd").toStdString();
  const std::string to = trend.endDate()->date().toString("yyyy-MM-dd").toStdString();
  // The page's days of the web profile's response times.
  const std::string polls =
      " from POLLLOG where MTRFNBR=1 and SVRFNBR=(select SVRFNBR from SERVICE where "
      "SVNAME='shop') and PLTIME >= '" +
      from + "' and PLTIME < date('" + to + "', '+1 day')";
  const std::string count = Scalar("select count(*)" + polls);
  ASSERT_NE(count, "0") << "the web profile's polls are not logged";
  const std::vector<std::string> listing = ChartRows(0, console::CTrendChartDlg::kResponse);
  EXPECT_EQ(std::to_string(listing.size()), count) << "chart rows of each sample";
  const std::vector<std::string> daily = ChartRows(2, console::CTrendChartDlg::kResponse);
  ASSERT_FALSE(daily.empty()) << "no row in the daily summary";
  // "YYYY/MM/DD,min,avg,max" of the last day, the average rounded.
  const QStringList chart = QString::fromStdString(daily.back()).split(',');
  ASSERT_EQ(chart.size(), 4) << daily.back();
  const std::string day = chart[0].toStdString();
  const std::string of_day = polls + " and substr(PLTIME, 1, 10)='" +
                             QString::fromStdString(day).replace('/', '-').toStdString() + "'";
  EXPECT_EQ(chart[1].toStdString(), Scalar("select min(PLVAL)" + of_day)) << "minimum";
  EXPECT_NEAR(chart[2].toDouble(), std::stod(Scalar("select avg(PLVAL)" + of_day)), 0.005)
      << "average";
  EXPECT_EQ(chart[3].toStdString(), Scalar("select max(PLVAL)" + of_day)) << "maximum";
  Shot("15-trend-analysis");

  // The web console's daily summary of the same day, as a report and as a CSV export, has
  // the chart's figures.
  std::optional<std::string> web =
      browser.Step("summary", "{\"profile\":\"shop\",\"day\":\"" + day + "\"}");
  ASSERT_TRUE(web);
  EXPECT_EQ(*web, "{\"report\":\"" + chart.join('|').toStdString() + "\",\"csv\":\"" +
                      daily.back() + "\"}");
}

TEST_F(ProductJourney, FromTheFirstSignInToTheExit) {
  {
    SCOPED_TRACE("journey 1: the desktop console sets the product up and monitors");
    ASSERT_NO_FATAL_FAILURE(InstallAndSignIn());
    ASSERT_NO_FATAL_FAILURE(AddProfiles());
    ASSERT_NO_FATAL_FAILURE(SetPolicy());
    ASSERT_NO_FATAL_FAILURE(StartMonitoring());
  }

  qxtest::PeerProcess host({home() + "quolvanix-web"});
  std::optional<std::string> address = host.WaitForLine("Quolvanix web console: ");
  ASSERT_TRUE(address) << "the installed page host printed no address";
  const std::string base =
      address->substr(23, address->size() - 23 - std::string("/default.asp").size());
  Browser browser(base);
  ASSERT_TRUE(browser.ready()) << "the browser's step runner did not start";
  {
    SCOPED_TRACE("journey 2: the web console signs in and shows the live results");
    ASSERT_TRUE(browser.Step(
        "signIn", std::string("{\"refused\":\"admin\",\"password\":\"") + kNewPassword + "\"}"));
    std::optional<std::string> results = browser.Step("results", "{\"label\":\"live-results\"}");
    ASSERT_TRUE(results);
    for (const char* name : {"shop", "door", "loopback"})
      EXPECT_NE(
          results->find(std::string("\"") + name + "\":{\"status\":\"OK\",\"acknowledge\":false}"),
          std::string::npos)
          << name << " in " << *results;
  }
  {
    SCOPED_TRACE("journey 3: the TCP listener closes");
    listener_.Close();
    ASSERT_EQ(smtp_.process.WaitForLine("MESSAGE"), "MESSAGE 1") << "no alert mail came";
    EXPECT_EQ(smtp_.Recipients(1), "ann@journey.test\n");
    std::optional<std::string> trap = traps_.process.WaitForLine("TRAP ");
    ASSERT_TRUE(trap) << "no trap came";
    EXPECT_NE(trap->find("door"), std::string::npos) << *trap;
    ASSERT_TRUE(WaitUntil([&] { return HasAckButton("door"); })) << "the grid shows no ACK";
    EXPECT_EQ(GridStatus("door"), "NO RESPONSE");
    // Polls three seconds past the alert (their time in the latest results): still the
    // one alert.
    const std::string door_alarms =
        "select count(*) from ALARMLOG a join SERVICE s on a.SVRFNBR=s.SVRFNBR where "
        "SVNAME='door'";
    ASSERT_TRUE(WaitUntil([&] {
      return Scalar(
                 "select max(PLTIME) >= (select datetime(max(ALTIME), '+3 seconds') from "
                 "ALARMLOG) from POLLRSLT r join SERVICE s on r.SVRFNBR=s.SVRFNBR where "
                 "SVNAME='door'") == "1";
    })) << "the door is not polled after its alert";
    EXPECT_EQ(Scalar(door_alarms), "1");
    EXPECT_EQ(smtp_.process.ReadLine(std::chrono::milliseconds(0)), std::nullopt)
        << "a second mail before the acknowledgement";
    EXPECT_EQ(traps_.process.WaitForLine("TRAP ", std::chrono::milliseconds(0)), std::nullopt)
        << "a second trap before the acknowledgement";
    Shot("09-alert");
    std::optional<std::string> shown = browser.Step("results", "{\"label\":\"alert\"}");
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find("\"door\":{\"status\":\"NO RESPONSE\",\"acknowledge\":true}"),
              std::string::npos)
        << *shown;

    ASSERT_TRUE(browser.Step("acknowledge", "{\"name\":\"door\"}"));
    // The next failing poll finds the acknowledgement and alerts once more.
    ASSERT_EQ(smtp_.process.WaitForLine("MESSAGE"), "MESSAGE 2") << "no second alert mail";
    trap = traps_.process.WaitForLine("TRAP ");
    ASSERT_TRUE(trap) << "no second trap came";
    ASSERT_TRUE(WaitUntil([&] { return Scalar(door_alarms) == "2"; }));
    EXPECT_TRUE(HasAckButton("door"));
    Shot("10-alerted-again");
  }
  {
    SCOPED_TRACE("journey 5: both consoles show the logs");
    auto& alarms = PageOf<console::CProAlarmLog>(PageGroup::kReport, PageId::kAlertLog);
    alarms.OnRefresh();
    ASSERT_TRUE(WaitUntil([&] { return !alarms.Reading(); }));
    const std::vector<std::string> alarm_rows = ListRows(*alarms.list());
    EXPECT_EQ(std::count_if(alarm_rows.begin(), alarm_rows.end(),
                            [](const std::string& r) {
                              return r.find("door|NO RESPONSE") != std::string::npos;
                            }),
              2)
        << alarm_rows.size() << " rows";
    Shot("11-alert-log");
    auto& system = PageOf<console::CProSystemLog>(PageGroup::kReport, PageId::kSystemLog);
    system.RefreshSystemLog();
    const std::vector<std::string> events = ListRows(*system.list());
    for (const char* event :
         {"Login successfully", "Change Password.", "Add New Service:shop", "Add New Service:door",
          "Add New Service:loopback", "Begin Monitor.", "Login failed"})
      EXPECT_TRUE(AnyContains(events, event)) << "the console's system log has no " << event;
    Shot("12-system-log");

    std::optional<std::string> web_alarms = browser.Step("alarmLog", "{\"label\":\"alarm-log\"}");
    ASSERT_TRUE(web_alarms);
    size_t count = 0;
    for (size_t at = web_alarms->find("\"door\",\"NO RESPONSE\""); at != std::string::npos;
         at = web_alarms->find("\"door\",\"NO RESPONSE\"", at + 1))
      ++count;
    EXPECT_EQ(count, 2u) << *web_alarms;
    std::optional<std::string> web_events = browser.Step("systemLog", "{\"label\":\"system-log\"}");
    ASSERT_TRUE(web_events);
    for (const char* event :
         {"Login successfully", "Login failed", "Change Password.", "Begin Monitor."})
      EXPECT_NE(web_events->find(event), std::string::npos)
          << "the web's system log has no " << event;
  }
  {
    SCOPED_TRACE("journey 6: the console stops monitoring and exits; the page host serves on");
    CProMonitor& monitor = Monitor();
    driver_.OnDialog<console::CStopDlg>([](console::CStopDlg&) {});
    QTest::mouseClick(monitor.startStopButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return monitor.startStopButton()->text() == "&Start Monitor"; }))
        << "monitoring did not stop";
    Shot("13-stopped");
  }
  {
    SCOPED_TRACE("journey 4: both consoles' reports of the web profile agree with the poll log");
    ASSERT_NO_FATAL_FAILURE(ReportsAgreeWithThePollLog(browser));
  }
  {
    SCOPED_TRACE("journey 6: the console exits; the page host serves on");
    bool exited = false;
    QObject::connect(app_->frame(), &console::CMainFrame::exited, [&] { exited = true; });
    view_->OnExitConsole();
    ASSERT_TRUE(WaitUntil([&] { return exited; })) << "the console did not exit";
    app_.reset();
    std::optional<std::string> events = browser.Step("systemLog", "{\"label\":\"after-exit\"}");
    ASSERT_TRUE(events);
    for (const char* event : {"Stop Monitor.", "Exit Quolvanix Win Console"})
      EXPECT_NE(events->find(event), std::string::npos) << "the web's system log has no " << event;
  }
  browser.Close();
}

}  // namespace
