// The Monitor page with rows that the test posts to the owner's window handle, as the
// engine posts them: the edge cases of results, alerts, sorting, double clicks, the
// lock and the profile load, on profiles of a scratch database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "common/codes.h"
#include "console/core/monitor_page.h"
#include "tests/console/monitor_page_support.h"

namespace {

using console::CProMonitor;
using console::State;
using qx::MonitorResultRow;
using qxconsole_test::SaveScreenshot;
using qxconsole_test::WaitUntil;

// Three profiles whose names, types and targets all sort in the same order, so that alpha, beta
// and gamma load as grid rows 1, 2 and 3. Several tests rely on those fixed row numbers.
class MonitorPageTest : public qxconsole_test::MonitorPageFixture {
 protected:
  void SetUp() override {
    alpha_ = AddNetProfile("alpha", "echo-TCP (7)", "10.0.0.1");
    beta_ = AddNetProfile("beta", "ftp (21)", "10.0.0.2");
    gamma_ = AddNetProfile("gamma", "ssh (22)", "10.0.0.3");
    // Last, because the page loads its profiles during initialisation and has to find all three.
    ShowPage();
  }

  int32_t alpha_ = 0, beta_ = 0, gamma_ = 0;
};

TEST_F(MonitorPageTest, ShowsEveryProfileWhileIdle) {
  // Nine columns give eight bars; each text ends in a bar because the alert column is empty.
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "alpha|NET|echo-TCP|10.0.0.1|NULL|NULL|NULL|NULL|",
                        "beta|NET|ftp|10.0.0.2|NULL|NULL|NULL|NULL|",
                        "gamma|NET|ssh|10.0.0.3|NULL|NULL|NULL|NULL|",
                    }));
  // The same grey that GetStatusColor gives for the status word "NULL", which the idle rows show.
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(StatusColour(row), QColor(204, 204, 204));
  EXPECT_EQ(page().startStopButton()->text(), "&Start Monitor");
  const QStringList headers = {"Profile",
                               "App Type",
                               "Service Type",
                               "URL",
                               "Status",
                               "Response Time (msec)",
                               "Completion Time (msec)",
                               "Throughput (kbps)",
                               "Alert"};
  const int widths[] = {60, 55, 75, 172, 120, 62, 62, 62, 62};
  for (int c = 0; c < 9; ++c) {
    EXPECT_EQ(page().grid()->horizontalHeaderItem(c)->text(), headers[c]);
    EXPECT_EQ(page().grid()->columnWidth(c), widths[c]);
  }
  SaveScreenshot(&host(), "idle");
}

TEST_F(MonitorPageTest, TakesOnlyCompleteRowsWhileMonitoring) {
  // The flag alone makes the page accept rows; no engine runs. engine_started_ stays false, so the
  // fixture's destructor does not try to stop one.
  State().g_Monitoring = 1;
  const std::vector<std::string> before = Rows();
  // Each of the six texts besides the target empty in turn: the row is ignored.
  for (int field = 0; field < 6; ++field) {
    MonitorResultRow row = Result(alpha_, "alpha", "OK");
    // Pointers into this turn's row, so clearing one empties exactly one field of what is posted.
    // Result fills the others with real words or "NULL", so the cleared text is the sole reason
    // for the row to be refused. The target is left out because a row without one is accepted, as
    // the "no target" case below shows.
    std::string* texts[] = {&row.serviceType,    &row.profileName, &row.responseTime,
                            &row.completionTime, &row.throughput,  &row.statusWord};
    texts[field]->clear();
    Post(row);
  }
  Settle();
  EXPECT_EQ(Rows(), before);

  struct Case {
    const char* what;
    MonitorResultRow row;
    int stopping;
    std::string expected;  // the row of that name afterwards
    QColor colour;
  };
  MonitorResultRow this_machine = Result(78, "local", "NO RESPONSE", "NULL", "Windows Service");
  this_machine.target.clear();  // a profile of this machine made on the web names none
  // The cases run in order on one grid and build on each other. A name that matches a row without
  // regard to case updates that row and takes over the new spelling, so "beta" becomes "BETA". A
  // name not in the grid gets a row of its own, with the app type worked out from the service
  // type. During a stop the texts stay as they were, yet the colour still follows the posted
  // status: gamma keeps "NULL" but turns red.
  const Case kCases[] = {
      {"a result", Result(alpha_, "alpha", "OK", "12"), 0,
       "alpha|NET|echo-TCP|10.0.0.1|OK|12|NULL|NULL|", Qt::white},
      {"no target", this_machine, 0, "local|WIN|Windows Service|NULL|NO RESPONSE|NULL|NULL|NULL|",
       QColor(255, 0, 0)},
      {"names differ in case", Result(beta_, "BETA", "SLOW RESPONSE", "900"), 0,
       "BETA|NET|ftp|10.0.0.2|SLOW RESPONSE|900|NULL|NULL|", QColor(255, 255, 0)},
      {"an unknown profile", Result(77, "delta", "LOW THROUGHPUT", "5", "http"), 0,
       "delta|WEB|http|10.0.0.9|LOW THROUGHPUT|5|NULL|NULL|", QColor(0, 255, 255)},
      {"during a stop", Result(gamma_, "gamma", "NO RESPONSE", "7"), 1,
       "gamma|NET|ssh|10.0.0.3|NULL|NULL|NULL|NULL|", QColor(255, 0, 0)},
  };
  for (const Case& c : kCases) {
    State().g_Stopping = c.stopping;
    Post(c.row);
    Settle();
    const int row = RowOf(c.row.profileName);
    // Guards the index below: a missing name gives 0, and Rows()[-1] would read outside the
    // vector.
    ASSERT_GT(row, 0) << c.what;
    EXPECT_EQ(Rows()[row - 1], c.expected) << c.what;
    EXPECT_EQ(StatusColour(row), c.colour) << c.what;
  }
  // Header, three profiles, local and delta at the end.
  EXPECT_EQ(page().grid()->GetRowCount(), 6);
  // Names without a loaded profile are appended in order of arrival, after the three loaded rows.
  EXPECT_EQ(RowOf("local"), 4);
  EXPECT_EQ(RowOf("delta"), 5);

  // Once monitoring has ended, rows change nothing.
  State().g_Stopping = 0;
  State().g_Monitoring = 0;
  const std::vector<std::string> after = Rows();
  Post(Result(alpha_, "alpha", "NO RESPONSE"));
  Post(Result(9, "epsilon", "OK"));
  Settle();
  EXPECT_EQ(Rows(), after);
}

TEST_F(MonitorPageTest, AFlagClearedByAResultAcknowledgesNothing) {
  State().g_Monitoring = 1;
  // Stored as 1 beforehand, so an acknowledgement would be visible as a change to 0.
  AddLatestResult(alpha_, 1);
  Post(Result(alpha_, "alpha", "NO RESPONSE", "NULL", "", 1));
  Settle();
  ASSERT_NE(page().grid()->CellButton(1, CProMonitor::kColumnAlert), nullptr);
  EXPECT_EQ(page().grid()->GetItemText(1, CProMonitor::kColumnAlert), "ACK");
  // Flag 0 takes the button away through the result path, not through a click; the stored value
  // must therefore still be 1 at the end.
  Post(Result(alpha_, "alpha", "OK", "3", "", 0));
  Settle();
  EXPECT_EQ(page().grid()->CellButton(1, CProMonitor::kColumnAlert), nullptr);
  EXPECT_EQ(page().grid()->GetItemText(1, CProMonitor::kColumnAlert), "");
  EXPECT_EQ(AckFlags(alpha_), "1");
}

TEST_F(MonitorPageTest, AckAcknowledgesTheProfileOfItsRowAfterSortsAndHiding) {
  State().g_Monitoring = 1;
  // All three start at 1, gamma included although it raises no alert, so an acknowledgement
  // written to the wrong profile shows up whichever one it hits.
  for (int32_t profile : {alpha_, beta_, gamma_}) AddLatestResult(profile, 1);
  Post(Result(alpha_, "alpha", "NO RESPONSE", "NULL", "", 1));
  Post(Result(beta_, "beta", "NO RESPONSE", "NULL", "", 1));
  Post(Result(gamma_, "gamma", "OK", "1"));
  Settle();
  QHeaderView* header = page().grid()->horizontalHeader();
  for (int column = 0; column < 9; ++column) {
    // Clicks just inside the left edge of each section in turn, to sort by that column. The rows
    // may move after each click, so the checks look them up by name. Gamma's missing button
    // matters as much as the other two: a button that stayed at its old position while the rows
    // moved would turn up there.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 3, 5));
    EXPECT_NE(page().grid()->CellButton(RowOf("alpha"), CProMonitor::kColumnAlert), nullptr);
    EXPECT_NE(page().grid()->CellButton(RowOf("beta"), CProMonitor::kColumnAlert), nullptr);
    EXPECT_EQ(page().grid()->CellButton(RowOf("gamma"), CProMonitor::kColumnAlert), nullptr);
  }
  host().hide();
  // A row that arrives while the page is hidden is there when it shows again.
  Post(Result(gamma_, "gamma", "SLOW RESPONSE", "800"));
  Settle();
  host().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host()));
  EXPECT_EQ(page().grid()->GetItemText(RowOf("gamma"), CProMonitor::kColumnStatus),
            "SLOW RESPONSE");
  SaveScreenshot(&host(), "sorted-with-acks");

  // The row is looked up again here because the sorts may have moved beta away from row 2.
  QTest::mouseClick(page().grid()->CellButton(RowOf("beta"), CProMonitor::kColumnAlert),
                    Qt::LeftButton);
  // Lets work queued by the click finish before the database and the grid are read.
  Settle();
  EXPECT_EQ(AckFlags(beta_), "0");
  EXPECT_EQ(AckFlags(alpha_), "1");
  EXPECT_EQ(AckFlags(gamma_), "1");
  EXPECT_EQ(page().grid()->CellButton(RowOf("beta"), CProMonitor::kColumnAlert), nullptr);
  EXPECT_EQ(page().grid()->GetItemText(RowOf("beta"), CProMonitor::kColumnAlert), "");
  EXPECT_NE(page().grid()->CellButton(RowOf("alpha"), CProMonitor::kColumnAlert), nullptr);
}

TEST_F(MonitorPageTest, ReloadingTheRowsDropsTheirButtonsWithoutAcknowledging) {
  State().g_Monitoring = 1;
  AddLatestResult(alpha_, 1);
  Post(Result(alpha_, "alpha", "NO RESPONSE", "NULL", "", 1));
  Settle();
  ASSERT_NE(page().grid()->CellButton(1, CProMonitor::kColumnAlert), nullptr);
  // Called directly while monitoring is on. The rows are rebuilt from the profiles, so the alert
  // state shown in the grid is lost, while the stored flag stays at 1 because nobody pressed ACK.
  page().LoadProfiles();
  Settle();
  EXPECT_EQ(page().grid()->CellButton(1, CProMonitor::kColumnAlert), nullptr);
  EXPECT_EQ(page().grid()->GetItemText(1, CProMonitor::kColumnAlert), "");
  EXPECT_EQ(AckFlags(alpha_), "1");
}

TEST_F(MonitorPageTest, StartWhileLockedOnlySaysSo) {
  State().g_Locked = 1;
  // The answer is set up before the click, since mouseClick returns only after the click has been
  // handled and a modal box would hold it up until answered.
  driver().AnswerBoxes({QMessageBox::Ok});
  QTest::mouseClick(page().startStopButton(), Qt::LeftButton);
  ASSERT_EQ(driver().boxes().size(), 1u);
  EXPECT_EQ(driver().boxes()[0].text, "Please Unlock Console first!");
  EXPECT_EQ(driver().boxes()[0].caption, "Quolvanix");
  // The refusal must leave no trace: monitoring stays off and the button keeps its caption and
  // stays enabled, so the user can unlock and try again.
  EXPECT_EQ(State().g_Monitoring, 0);
  EXPECT_EQ(page().startStopButton()->text(), "&Start Monitor");
  EXPECT_TRUE(page().startStopButton()->isEnabled());
}

TEST_F(MonitorPageTest, DoubleClicksShowDetailsOnlyWhileMonitoring) {
  // The header row is no cell: a double click there does nothing.
  QHeaderView* header = page().grid()->horizontalHeader();
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                     QPoint(header->sectionViewportPosition(0) + 3, 5));
  EXPECT_TRUE(driver().boxes().empty());

  // One answer for each of the two boxes expected below. The header double click came before this,
  // with no answer ready, because it must open none.
  driver().AnswerBoxes({QMessageBox::Ok, QMessageBox::Ok});
  auto double_click_row = [&](int row) {
    QTableWidgetItem* cell = page().grid()->GridItem(row, 0);
    const QPoint at = page().grid()->visualItemRect(cell).center();
    // An item view takes a double click after the press that selects the item.
    QTest::mouseClick(page().grid()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(page().grid()->viewport(), Qt::LeftButton, {}, at);
  };
  // Row 2 is beta. The same row is used before and after monitoring starts, so the different box
  // comes from the state and the result, not from the row.
  double_click_row(2);
  ASSERT_EQ(driver().boxes().size(), 1u);
  EXPECT_EQ(driver().boxes()[0].text, "No Monitor Data!");
  EXPECT_EQ(driver().boxes()[0].caption, "Quolvanix Monitor");
  EXPECT_EQ(driver().boxes()[0].icon, QMessageBox::Information);

  State().g_Monitoring = 1;
  // Response, completion and throughput get the distinct values 15, 20 and 30, so a mix-up between
  // them in the details text would fail the comparison.
  Post(Result(beta_, "beta", "OK", "15", "ftp", 0, "20", "30"));
  Settle();
  double_click_row(2);
  // The driver keeps earlier boxes, so the details box is the second one, at index 1.
  ASSERT_EQ(driver().boxes().size(), 2u);
  EXPECT_EQ(driver().boxes()[1].text,
            "Application Type: NET\nProfile: beta\nService: ftp\nURL: 10.0.0.2\nStatus: OK\n"
            "Response Time: 15 (msec)\nCompletion Time: 20 (msec)\nThroughput: 30 (kbps)\n");
}

TEST_F(MonitorPageTest, LoadsTheProfilesInTheSortOrder) {
  // alpha: echo-TCP 10.0.0.1; beta: ftp 10.0.0.2; gamma: ssh 10.0.0.3; and one more whose
  // type sorts first and target last.
  AddNetProfile("Zulu", "domain (53)", "10.0.0.4");
  struct Case {
    const char* order;
    std::vector<std::string> names;
  };
  const Case kCases[] = {
      {"Name", {"Zulu", "alpha", "beta", "gamma"}},  // bytes: upper case first
      {"type", {"Zulu", "alpha", "beta", "gamma"}},  // domain, echo-TCP, ftp, ssh
      {"URL", {"alpha", "beta", "gamma", "Zulu"}},
      {"Status", {"alpha", "beta", "gamma", "Zulu"}},  // any other: the name order read
  };
  for (const Case& c : kCases) {
    State().g_SortOrder = c.order;
    // The sort order is applied when the profiles are loaded, so each new value needs a fresh
    // load.
    page().LoadProfiles();
    std::vector<std::string> names;
    for (int row = 1; row < page().grid()->GetRowCount(); ++row)
      names.push_back(page().grid()->GetItemText(row, 0).toStdString());
    EXPECT_EQ(names, c.names) << c.order;
  }
}

TEST_F(MonitorPageTest, DeletingEveryProfileLeavesTheHeaderOnly) {
  ASSERT_TRUE(console::Globals().service.ReadProfiles("ALL"));
  for (const char* name : {"alpha", "beta", "gamma"}) {
    const int32_t id = console::Globals().service.FindProfileId(name);
    ASSERT_EQ(console::Globals().service.DeleteProfile(std::to_string(id)), 1) << name;
  }
  // The deletions only raise this flag; the grid catches up when the page is initialised again,
  // which reloads the profiles and resets the flag to 0.
  EXPECT_EQ(State().g_ProfilesChanged, 1);
  page().OnInitDialog();  // the page joins the sheet again while idle
  // The one remaining row is the header, which GetRowCount includes.
  EXPECT_EQ(page().grid()->GetRowCount(), 1);
  EXPECT_EQ(State().g_ProfilesChanged, 0);
  SaveScreenshot(&host(), "no-profiles");
}

// Both functions are static and work on the text alone, so this is a plain TEST without page,
// database or fixture.
TEST(MonitorPageColours, ByStatusWordAndType) {
  struct Colour {
    const char* status;
    QColor colour;
  };
  // Status words are compared with exact case, and a word without a colour of its own gets white:
  // "NO RESPONSE" is red, but "no response" is white, just like "OK".
  const Colour kColours[] = {
      {"NO RESPONSE", QColor(255, 0, 0)},
      {"NO COMPLETION", QColor(255, 0, 0)},
      {"INACTIVE", QColor(255, 0, 0)},
      {"ALERT", QColor(255, 0, 0)},
      {"MEMORY LOW", QColor(255, 0, 0)},
      {"WIN98 UNSUPPORT", QColor(255, 0, 0)},
      {"SLOW RESPONSE", QColor(255, 255, 0)},
      {"SLOW COMPLETION", QColor(255, 255, 0)},
      {"PAUSED", QColor(255, 255, 0)},
      {"PENDING", QColor(255, 255, 0)},
      {"LOW THROUGHPUT", QColor(0, 255, 255)},
      {"SQL ERROR", QColor(0, 255, 255)},
      {"CPU BUSY", QColor(0, 255, 255)},
      {"STOPPED", QColor(0, 255, 255)},
      {"NULL", QColor(204, 204, 204)},
      {"DISABLED", QColor(204, 204, 204)},
      {"MONITORING ...", QColor(255, 128, 192)},
      {"OK", Qt::white},
      {"RUNNING", Qt::white},
      {"no response", Qt::white},  // exact case
  };
  for (const Colour& c : kColours)
    EXPECT_EQ(CProMonitor::GetStatusColor(c.status), c.colour) << c.status;

  struct AppType {
    const char* type;
    const char* app;
  };
  // Unlike the status words, these match whatever their case: "HTTPS(ssl)" is WEB and "windows
  // event log" is WIN. Types not recognised, such as the user-defined "my own", fall back to NET.
  // "Disk Utilization" is NET too, although the CPU and memory types are WIN.
  const AppType kTypes[] = {
      {"http", "WEB"},
      {"HTTPS(ssl)", "WEB"},
      {"sql query", "SQL"},
      {"Windows Service", "WIN"},
      {"windows event log", "WIN"},
      {"CPU Utilization", "WIN"},
      {"Memory Usage", "WIN"},
      {"Disk Utilization", "NET"},
      {"ping", "NET"},
      {"echo-TCP", "NET"},
      {"my own", "NET"},
  };
  for (const AppType& t : kTypes)
    EXPECT_EQ(CProMonitor::GetAppTypeOfService(t.type), t.app) << t.type;
}

}  // namespace
