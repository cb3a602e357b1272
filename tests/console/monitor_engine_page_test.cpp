// The Monitor page against the real engine: monitoring started from the page's button,
// TCP-port profiles polled against a listener of the test and a refused port, an alert
// mailed to the test's SMTP server and acknowledged with the row's ACK button, and the
// stop behind its dialog; a full disk and a database file replaced while monitoring. The
// engine's temporary folder is shared by every case: they run one at a time.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/codes.h"
#include "common/data/class_alert_recipient.h"
#include "common/data/class_alerts.h"
#include "common/data/class_email_server.h"
#include "common/data/class_service.h"
#include "console/core/stop_dialog.h"
#include "platform/registry/settings.h"
#include "tests/alert/alert_test_support.h"
#include "tests/console/monitor_page_support.h"
#include "tests/support/peers.h"
#include "tests/support/small_disk.h"

namespace {

using console::CProMonitor;
using console::State;
using qxconsole_test::SaveScreenshot;
using qxconsole_test::WaitUntil;

// Runs `record` after each event of `type` that `watched` receives.
class EventRecorder : public QObject {
 public:
  EventRecorder(QObject* watched, QEvent::Type type, std::function<void()> record)
      : type_(type), record_(std::move(record)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == type_) record_();
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> record_;
};

class MonitorEnginePageTest : public qxconsole_test::MonitorPageFixture {
 protected:
  // `small_disk`: the install folder on a small disk of the test's own (disk_), when one
  // can be mounted, before anything opens its database.
  explicit MonitorEnginePageTest(bool small_disk = false) {
    if (small_disk) disk_.emplace(2 << 20, database().path());
    // Every status word shown in column 4, with its colour, in the order shown.
    ShowPage();
    QObject::connect(page().grid(), &QTableWidget::itemChanged, page().grid(),
                     [this](QTableWidgetItem* item) {
                       if (item->column() != CProMonitor::kColumnStatus) return;
                       const QString name =
                           page().grid()->item(item->row(), CProMonitor::kColumnProfile)->text();
                       shown_[name.toStdString()].push_back(
                           {item->text().toStdString(), item->background().color()});
                     });
  }

  // Presses Start and waits until the engine has answered.
  void Start() {
    engine_started_ = true;
    QTest::mouseClick(page().startStopButton(), Qt::LeftButton);
    EXPECT_EQ(State().g_Monitoring, 1);
    ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Stop Monitor"; }));
    EXPECT_TRUE(page().startStopButton()->isEnabled());
  }
  // Monitors the one profile "open" on `listener` until it shows "OK".
  void MonitorOneOpenPort(const qxtest::TcpListener& listener) {
    AddPortProfile("open", "open-test", listener.port());
    page().OnInitDialog();
    Start();
    ASSERT_TRUE(WaitForStatus("open", "OK"));
  }
  // Waits until profile `name` shows `status`.
  bool WaitForStatus(const std::string& name, const std::string& status) {
    return WaitUntil([&] {
      const int row = RowOf(name);
      return row > 0 &&
             page().grid()->GetItemText(row, CProMonitor::kColumnStatus).toStdString() == status;
    });
  }
  bool Showed(const std::string& name, const std::string& status, const QColor& colour) const {
    auto shown = shown_.find(name);
    if (shown == shown_.end()) return false;
    for (const auto& [text, background] : shown->second)
      if (text == status && background == colour) return true;
    return false;
  }
  // Presses Stop; `on_dialog` runs inside the stop dialog's loop.
  void Stop(std::function<void(console::CStopDlg&)> on_dialog) {
    driver().OnDialog<console::CStopDlg>(std::move(on_dialog));
    QTest::mouseClick(page().startStopButton(), Qt::LeftButton);
    EXPECT_EQ(page().startStopButton()->text(), "Stopping...");
    EXPECT_FALSE(page().startStopButton()->isEnabled());
  }

  // Waits until the page's status line holds every one of `parts`.
  bool WaitForStatusLine(const std::vector<std::string>& parts) {
    auto text = [&] { return page().saveStateLabel()->text().toStdString(); };
    const bool held = WaitUntil([&] {
      return std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
        return text().find(part) != std::string::npos;
      });
    });
    EXPECT_TRUE(held) << text();
    return held;
  }
  // Once the database takes rows again the page says so, and the rows kept meanwhile are
  // in it; then the stop.
  void ExpectSavedAgainAndStop(const std::string& picture) {
    EXPECT_TRUE(
        WaitForStatusLine({"Results are saved to " + install_folder() + "Quolvanix.mdb again."}));
    EXPECT_GT(Number("select count(*) from POLLRSLT"), 0) << "the kept rows are written";
    Settle();
    SaveScreenshot(&host(), picture);
    Stop([](console::CStopDlg&) {});
    EXPECT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Start Monitor"; }));
  }

  std::optional<qxtest::SmallDisk> disk_;
  std::map<std::string, std::vector<std::pair<std::string, QColor>>> shown_;
};

class MonitorFullDiskTest : public MonitorEnginePageTest {
 protected:
  MonitorFullDiskTest() : MonitorEnginePageTest(true) {}
};

TEST_F(MonitorEnginePageTest, StartWatchAndStop) {
  qxtest::TcpListener listener;
  AddPortProfile("open", "open-test", listener.port());
  AddPortProfile("refused", "refused-test", qxtest::FreeTcpPort());
  AddPortProfile("off", "off-test", listener.port(), false);
  page().OnInitDialog();  // the new profiles
  ASSERT_EQ(page().grid()->GetRowCount(), 4);

  engine_started_ = true;
  QTest::mouseClick(page().startStopButton(), Qt::LeftButton);
  EXPECT_EQ(page().startStopButton()->text(), "Starting...");
  EXPECT_FALSE(page().startStopButton()->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Stop Monitor"; }));
  EXPECT_EQ(SystemLogEvents().back(), "Begin Monitor.");

  ASSERT_TRUE(WaitForStatus("open", "OK"));
  ASSERT_TRUE(WaitForStatus("refused", "NO RESPONSE"));
  ASSERT_TRUE(WaitForStatus("off", "DISABLED"));
  const QColor pink(255, 128, 192);
  EXPECT_TRUE(Showed("open", "MONITORING ...", pink));
  EXPECT_TRUE(Showed("refused", "MONITORING ...", pink));
  EXPECT_EQ(StatusColour(RowOf("open")), QColor(Qt::white));
  EXPECT_EQ(StatusColour(RowOf("refused")), QColor(255, 0, 0));
  EXPECT_EQ(StatusColour(RowOf("off")), QColor(204, 204, 204));
  const std::string open_row = Rows()[RowOf("open") - 1];
  EXPECT_EQ(open_row.substr(0, open_row.find("|OK|") + 4), "open|NET|open-test|127.0.0.1|OK|");

  // Rows of other states beside them, for the picture of every colour.
  Post(Result(90, "slow", "SLOW RESPONSE", "2500", "http"));
  Post(Result(91, "thin", "LOW THROUGHPUT", "40", "https(SSL)", 1, "900", "3"));
  Post(Result(92, "waiting", "MONITORING ...", "NULL", "SQL Query"));
  Settle();
  SaveScreenshot(&host(), "monitoring");

  Stop([](console::CStopDlg& dialog) { EXPECT_EQ(dialog.windowTitle(), "Quolvanix Stop"); });
  ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Start Monitor"; }));
  EXPECT_TRUE(page().startStopButton()->isEnabled());
  EXPECT_EQ(State().g_Monitoring, 0);
  EXPECT_EQ(State().g_Stopping, 0);
  EXPECT_EQ(SystemLogEvents().back(), "Stop Monitor.");
  // The engine re-posted its profiles' rows before the stop ended.
  for (const char* name : {"open", "refused", "off"}) {
    const int row = RowOf(name);
    EXPECT_EQ(page().grid()->GetItemText(row, CProMonitor::kColumnStatus), "NULL") << name;
    EXPECT_EQ(StatusColour(row), QColor(204, 204, 204)) << name;
    EXPECT_EQ(page().grid()->CellButton(row, CProMonitor::kColumnAlert), nullptr) << name;
  }
  // Rows that come after the stop change nothing.
  const std::vector<std::string> stopped = Rows();
  Post(Result(1, "open", "OK", "1"));
  Settle();
  EXPECT_EQ(Rows(), stopped);
  SaveScreenshot(&host(), "stopped");
}

// A service and an event-log profile saved as the web console saves them with the
// Computer Name left empty (this machine), on a machine where neither the service
// manager nor a journal can be read: the engine's rows name no target, and the grid
// shows their failures and, after the stop, "NULL". Their "URL" reads "NULL" as the
// rows read from the database show it, before the start, while monitoring, after the
// stop and when the page is shown again.
TEST_F(MonitorEnginePageTest, FailuresOfThisMachineProfilesMadeOnTheWebShow) {
  qxtest::TempDir journal;  // holds no journal file
  registry::SetSetting("EventLogDirectory", journal.path());
  qxtest::ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + journal.File("no-bus"));
  auto add = [&](int32_t type, const std::string& name,
                 const std::function<void(qx::IClassService&)>& describe) {
    auto service = qxdata_test::Create<qx::IClassService>(qx::kProgIdClassService);
    service->put_SVRFNBR(-1);
    service->put_STRFNBR(type);
    service->put_SVNAME(name);
    service->put_SVPOLL(1000);
    service->put_SVENABLE(1);
    describe(*service);
    ASSERT_EQ(service->Save(), 1) << service->GetLastError();
  };
  add(qx::kServiceTypeWindowsService, "daemon", [](qx::IClassService& s) {
    s.put_ServiceServerName("");
    s.put_NTServiceName("Alpha Daemon");
  });
  add(qx::kServiceTypeEventLog, "events", [](qx::IClassService& s) {
    s.put_EventServerName("");
    s.put_LogType("ALL");
    s.put_SourceName("shop");
    s.put_EventID("");
    s.put_EventType("ALL");
  });
  auto url = [&](const char* name) {
    return page().grid()->GetItemText(RowOf(name), CProMonitor::kColumnUrl).toStdString();
  };
  page().OnInitDialog();
  for (const char* name : {"daemon", "events"}) EXPECT_EQ(url(name), "NULL") << name;
  Start();
  ASSERT_TRUE(WaitForStatus("daemon", "NO RESPONSE"));
  ASSERT_TRUE(WaitForStatus("events", "NO RESPONSE"));
  const QColor pink(255, 128, 192);
  EXPECT_TRUE(Showed("events", "MONITORING ...", pink));
  for (const char* name : {"daemon", "events"})
    EXPECT_EQ(StatusColour(RowOf(name)), QColor(255, 0, 0)) << name;
  EXPECT_EQ(Rows()[RowOf("daemon") - 1],
            "daemon|WIN|Windows Service|NULL|NO RESPONSE|NULL|NULL|NULL|");
  EXPECT_EQ(Rows()[RowOf("events") - 1],
            "events|WIN|Windows Event Log|NULL|NO RESPONSE|NULL|NULL|NULL|");
  Settle();
  SaveScreenshot(&host(), "this-machine-failing");

  Stop([](console::CStopDlg&) {});
  ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Start Monitor"; }));
  for (const char* name : {"daemon", "events"}) {
    const int row = RowOf(name);
    EXPECT_EQ(page().grid()->GetItemText(row, CProMonitor::kColumnStatus), "NULL") << name;
    EXPECT_EQ(StatusColour(row), QColor(204, 204, 204)) << name;
    EXPECT_EQ(url(name), "NULL") << name;
  }
  SaveScreenshot(&host(), "this-machine-stopped");
  page().OnInitDialog();  // the page shown again
  for (const char* name : {"daemon", "events"}) EXPECT_EQ(url(name), "NULL") << name;
}

// The install folder on a small disk of the test's own, full at the start: the
// system log loses "Begin Monitor.", the engine cannot save its results, and the page
// says both while its rows show each poll as measured. Once the disk has room the rows
// kept are written and the page says so.
TEST_F(MonitorFullDiskTest, AFullDiskIsShownAndTheRowsStillShowTheirPolls) {
  if (!disk_->mounted()) GTEST_SKIP() << "mounting a file system needs root";
  const std::string database = install_folder() + "Quolvanix.mdb";
  qxtest::TcpListener listener;
  AddPortProfile("open", "open-test", listener.port());
  page().OnInitDialog();
  EXPECT_FALSE(page().saveStateLabel()->isVisible());

  disk_->Fill();
  Start();
  ASSERT_TRUE(
      WaitForStatusLine({"Results cannot be saved to " + database + ": database or disk is full.",
                         "The system log entry \"Begin Monitor.\" cannot be saved to " + database +
                             ": database or disk is full."}));
  EXPECT_TRUE(page().saveStateLabel()->isVisible());
  ASSERT_TRUE(WaitForStatus("open", "OK")) << "shown as measured, not saved yet";
  EXPECT_EQ(Number("select count(*) from POLLRSLT"), 0);
  Settle();
  SaveScreenshot(&host(), "disk-full");

  disk_->Free();
  ExpectSavedAgainAndStop("saved-again");
}

// The database deleted while monitoring (with its journal files, as a user removing it
// would): the engine writes nothing into the file that went, says so, and writes the rows
// kept once a database is at the path again.
TEST_F(MonitorEnginePageTest, ADatabaseDeletedWhileMonitoringIsShown) {
  qxtest::TcpListener listener;
  ASSERT_NO_FATAL_FAILURE(MonitorOneOpenPort(listener));
  const std::string database = install_folder() + "Quolvanix.mdb";
  for (const char* suffix : {"", "-wal", "-shm"})
    ASSERT_EQ(::unlink((database + suffix).c_str()), 0) << suffix;
  ASSERT_TRUE(WaitForStatusLine({"Results cannot be saved to " + database + ": the database file " +
                                 database + " was deleted or replaced since it was opened."}));
  Settle();
  SaveScreenshot(&host(), "database-deleted");

  std::filesystem::copy_file(qxdata_test::ShippedDatabase(), database);
  ExpectSavedAgainAndStop("database-back");
}

TEST_F(MonitorEnginePageTest, StopDialogClosedEarly) {
  qxtest::TcpListener listener;
  ASSERT_NO_FATAL_FAILURE(MonitorOneOpenPort(listener));
  bool closed = false;
  Stop([&closed](console::CStopDlg& dialog) {
    dialog.reject();
    closed = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return closed; }));
  EXPECT_EQ(page().startStopButton()->text(), "Stopping...");
  EXPECT_FALSE(page().startStopButton()->isEnabled());
  EXPECT_EQ(State().g_Stopping, 1);
  ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Start Monitor"; }));
  EXPECT_EQ(State().g_Monitoring, 0);
  EXPECT_EQ(page().grid()->GetItemText(RowOf("open"), CProMonitor::kColumnStatus), "NULL");
}

// The engine reads the profiles once per start: one deleted while monitoring runs is
// polled, logged under its old number and shown until the stop; the next start drops it.
TEST_F(MonitorEnginePageTest, AProfileDeletedWhileMonitoringIsPolledUntilTheStop) {
  qxtest::TcpListener listener;
  const int32_t id = AddPortProfile("open", "open-test", listener.port());
  database().Execute("update SERVICE set SVDATA=1 where SVRFNBR=" + std::to_string(id));
  page().OnInitDialog();
  Start();
  ASSERT_TRUE(WaitForStatus("open", "OK"));
  ASSERT_EQ(console::Globals().service.DeleteProfile(std::to_string(id)), 1);
  const std::string polls = "select count(*) from POLLLOG where SVRFNBR=" + std::to_string(id);
  // Its poll log went with it; the polls after the deletion come back.
  ASSERT_TRUE(WaitUntil([&] { return Number(polls) > 0; }));
  EXPECT_EQ(Number("select count(*) from SERVICE where SVRFNBR=" + std::to_string(id)), 0);
  EXPECT_EQ(page().grid()->GetItemText(RowOf("open"), CProMonitor::kColumnStatus), "OK");
  Stop([](console::CStopDlg&) {});
  ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Start Monitor"; }));
  Start();
  EXPECT_EQ(RowOf("open"), 0);
}

TEST_F(MonitorEnginePageTest, AlertIsAcknowledgedWithItsButton) {
  alerttest::SmtpPeer smtp;
  alerttest::SetNumberSetting("SmtpPort", smtp.port);
  {
    auto server = qxdata_test::Create<qx::IClassEmailServer>(qx::kProgIdClassEmailServer);
    server->put_ESRFNBR(Number("select ESRFNBR from EMAILSERVER where ESNAME='Default'"));
    server->put_ESSEADD("127.0.0.1");
    server->put_ESORIGIN("monitor@x.org");
    ASSERT_EQ(server->Save(), 1);
    auto recipient = qxdata_test::Create<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
    recipient->put_ARRFNBR(-1);
    recipient->put_ARNAME("Alice");
    recipient->put_AREMAIL("alice@x.org");
    recipient->put_ARENABLE(1);
    ASSERT_EQ(recipient->Save(), 1);
  }
  qxtest::TcpListener listener;
  AddPortProfile("open", "open-test", listener.port());
  const int32_t door = AddPortProfile("door", "door-test", qxtest::FreeTcpPort());
  {
    auto alerts = qxdata_test::Create<qx::IClassAlerts>(qx::kProgIdClassAlerts);
    ASSERT_EQ(alerts->AddNew(door, "NO RESPONSE", "TO", "Alice"), 1);
  }
  page().OnInitDialog();
  Start();

  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE"), "MESSAGE 1");
  EXPECT_EQ(smtp.Recipients(1), "alice@x.org\n");
  ASSERT_TRUE(WaitUntil([&] {
    return page().grid()->CellButton(RowOf("door"), CProMonitor::kColumnAlert) != nullptr;
  }));
  EXPECT_EQ(page().grid()->GetItemText(RowOf("door"), CProMonitor::kColumnAlert), "ACK");
  ASSERT_TRUE(WaitUntil([&] { return AckFlags(door).find('1') != std::string::npos; }));

  // Sorted by every column and hidden and shown again, the button stays with its row.
  QHeaderView* header = page().grid()->horizontalHeader();
  for (int column = 0; column < 9; ++column) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 3, 5));
    EXPECT_NE(page().grid()->CellButton(RowOf("door"), CProMonitor::kColumnAlert), nullptr);
    EXPECT_EQ(page().grid()->CellButton(RowOf("open"), CProMonitor::kColumnAlert), nullptr);
  }
  host().hide();
  Settle();
  host().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host()));
  SaveScreenshot(&host(), "alert");

  QTest::mouseClick(page().grid()->CellButton(RowOf("door"), CProMonitor::kColumnAlert),
                    Qt::LeftButton);
  EXPECT_EQ(page().grid()->CellButton(RowOf("door"), CProMonitor::kColumnAlert), nullptr);
  EXPECT_EQ(AckFlags(door).find('1'), std::string::npos) << AckFlags(door);
  // The engine's flag is cleared too: its next poll mails again.
  ASSERT_EQ(smtp.process.WaitForLine("MESSAGE", std::chrono::seconds(30)), "MESSAGE 2");
  ASSERT_TRUE(WaitUntil([&] {
    return page().grid()->CellButton(RowOf("door"), CProMonitor::kColumnAlert) != nullptr;
  }));

  Stop([](console::CStopDlg&) {});
  ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Start Monitor"; }));
  EXPECT_EQ(page().grid()->CellButton(RowOf("door"), CProMonitor::kColumnAlert), nullptr);
}

// Stop chosen from the menu while the engine is still starting ("Starting..."): from the
// stop's start to its completion the button stays disabled, the start's late answer
// changes nothing, and neither the button nor the menu's way runs a second stop.
TEST_F(MonitorEnginePageTest, StopChosenWhileStartingRunsOneStop) {
  qxtest::TcpListener listener;
  AddPortProfile("open", "open-test", listener.port());
  page().OnInitDialog();
  // Each change of the button's enabled state, with g_Stopping at that moment.
  struct Change {
    bool enabled;
    int stopping;
  };
  std::vector<Change> changes;
  EventRecorder recorder(page().startStopButton(), QEvent::EnabledChange, [&] {
    changes.push_back({page().startStopButton()->isEnabled(), State().g_Stopping});
  });
  const size_t logged = SystemLogEvents().size();
  auto events = [&] {
    const std::vector<std::string> all = SystemLogEvents();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(logged), all.end());
  };

  engine_started_ = true;
  QTest::mouseClick(page().startStopButton(), Qt::LeftButton);
  EXPECT_EQ(page().startStopButton()->text(), "Starting...");
  driver().OnDialog<console::CStopDlg>([&](console::CStopDlg&) {
    // The start's answer comes while the stop is under way.
    ASSERT_TRUE(WaitUntil([&] { return !events().empty(); }));
    EXPECT_EQ(page().startStopButton()->text(), "Stopping...");
    EXPECT_FALSE(page().startStopButton()->isEnabled());
    if (State().g_Stopping == 1) {
      QTest::mouseClick(page().startStopButton(), Qt::LeftButton);
      page().OnStartStopMonitor();
    }
    SaveScreenshot(&host(), "stop-while-starting");
  });
  page().OnStartStopMonitor();  // the menu's "Stop Monitoring"
  EXPECT_EQ(page().startStopButton()->text(), "Stopping...");
  EXPECT_FALSE(page().startStopButton()->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return page().startStopButton()->text() == "&Start Monitor"; }));
  EXPECT_TRUE(page().startStopButton()->isEnabled());
  EXPECT_EQ(driver().pending_actions(), 0u);
  Settle();
  EXPECT_EQ(events(), (std::vector<std::string>{"Begin Monitor.", "Stop Monitor."}));
  EXPECT_EQ(State().g_Monitoring, 0);
  // Disabled by the start, enabled again only by the stop's completion.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FALSE(changes[0].enabled);
  EXPECT_TRUE(changes[1].enabled);
  EXPECT_EQ(changes[1].stopping, 0);
}

// A failed poll after a good one: the grid shows the failed poll's NULL figures, and the
// latest results, which the web console shows, hold none of the good poll's figures.
TEST_F(MonitorEnginePageTest, AFailedPollShowsNoFigureOfThePollBefore) {
  qxtest::TcpListener listener;
  ASSERT_NO_FATAL_FAILURE(MonitorOneOpenPort(listener));
  const int32_t id = Number("select SVRFNBR from SERVICE where SVNAME='open'");
  const std::string up = Rows()[RowOf("open") - 1];
  EXPECT_NE(up.find("|OK|"), std::string::npos) << up;
  EXPECT_EQ(up.find("|OK|NULL|"), std::string::npos) << "a response time is shown: " << up;
  EXPECT_GT(
      Number("select count(*) from POLLRSLT where MTRFNBR=1 and SVRFNBR=" + std::to_string(id)), 0);

  listener.Close();
  ASSERT_TRUE(WaitForStatus("open", "NO RESPONSE"));
  Settle();
  const std::string down = Rows()[RowOf("open") - 1];
  EXPECT_EQ(down, "open|NET|open-test|127.0.0.1|NO RESPONSE|NULL|NULL|NULL|") << down;
  EXPECT_EQ(Number("select count(*) from POLLRSLT where SVRFNBR=" + std::to_string(id)), 1);
  EXPECT_EQ(
      Number("select count(*) from POLLRSLT where MTRFNBR<>0 and SVRFNBR=" + std::to_string(id)), 0)
      << "the web console would show a figure of the good poll";
  SaveScreenshot(&host(), "failed-poll");
}

}  // namespace
