/*
 * Hosts the Monitor page in a small owner widget and plays the engine's part for it. ShowPage
 * builds the host and registers its handle; Post then queues rows to that handle, the host's event
 * handler passes them to the page, and Rows, RowOf and StatusColour read the resulting grid.
 * Posted rows are handled only when the event loop runs, so a test calls Settle between Post and a
 * read. Profiles added before ShowPage are in the first load; later ones need another load. The
 * saved_ map ties the two halves together: the add methods record type and target, and Result
 * fills rows from them.
 */
#include "tests/console/monitor_page_support.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "common/sql_text.h"
#include "console/core/console_globals.h"
#include "console/core/service_client.h"
#include "console/core/window_messages.h"
#include "data/data_test_support.h"

namespace qxconsole_test {

// --- MonitorPageHost ---

MonitorPageHost::MonitorPageHost()
    : page_(new console::CProMonitor(this)),
      stopper_(new console::CMonitorStopper(this, *page_, window_.handle())) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(page_);
  resize(790, 420);
  // Queued, so the stop starts from the event loop, after the page code that emitted the signal
  // has returned.
  QObject::connect(page_, &console::CProMonitor::StopMonitorRequested, stopper_,
                   &console::CMonitorStopper::OnStopMonitor, Qt::QueuedConnection);
}

bool MonitorPageHost::event(QEvent* event) {
  if (console::MessageEvent::Of(event, console::WM_MONITOR_RESULT) != nullptr ||
      console::MessageEvent::Of(event, console::WM_MONITOR_SAVE) != nullptr) {
    // sendEvent delivers at once and leaves ownership with the caller, so the event in dispatch
    // can be passed on as it is; posting it would make the queue delete it as well.
    QCoreApplication::sendEvent(page_, event);  // as the view hands them on
    return true;
  }
  if (console::MessageEvent::Of(event, console::WM_MONITOR_STOPPED) != nullptr) {
    stopper_->OnMonitorStopped();
    return true;
  }
  return QWidget::event(event);
}

// --- MonitorPageFixture ---

MonitorPageFixture::MonitorPageFixture() = default;

MonitorPageFixture::~MonitorPageFixture() {
  // Rows of a case are posted by the case itself unless it started the engine.
  if (engine_started_ && console::State().g_Monitoring)
    console::Globals().engine.StopMonitorAndWait();
  // Comes after the stop, so the window that the engine reports to still exists while the engine
  // winds down.
  host_.reset();
}

void MonitorPageFixture::ShowPage() {
  host_ = std::make_unique<MonitorPageHost>();
  bool owned = false;
  console::Globals().engine.SetOwner(host_->handle(), host_.get(), [&owned](int) { owned = true; });
  // Waits for the engine's callback, so the page is initialised only after the owner is
  // registered.
  ASSERT_TRUE(WaitUntil([&] { return owned; }));
  page().OnInitDialog();
  host_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
}

int32_t MonitorPageFixture::AddNetProfile(const std::string& name, const std::string& type,
                                          const std::string& target, bool enabled) {
  console::ProfileEditRecord record;
  record.kind = console::kProfileKindNet;
  record.serviceType = type;
  record.profileName = name;
  record.enabled = enabled ? 1 : 0;
  record.web = {target, "0", "5", "", "", "5"};
  // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(console::Globals().service.AddProfile(record), 1) << name;
  // The grid shows the stored type name: the listed text without its port.
  const size_t port = type.rfind(" (");
  // "echo-TCP (7)" has its last " (" at index 8, so "echo-TCP" is kept; searching from the end
  // leaves earlier parentheses in a name alone.
  saved_[name] = {port == std::string::npos ? type : type.substr(0, port), target};
  return Number("select SVRFNBR from SERVICE where SVNAME=" + qx::QuoteSQL(name));
}

int32_t MonitorPageFixture::AddPortProfile(const std::string& name, const std::string& type_name,
                                           int port, bool enabled) {
  // The type is registered first, so it exists when a profile refers to it.
  EXPECT_EQ(console::Globals().service_type.AddUserServiceType(std::to_string(port), type_name, 1),
            1);
  return AddNetProfile(name, type_name + " (" + std::to_string(port) + ")", "127.0.0.1", enabled);
}

qx::MonitorResultRow MonitorPageFixture::Result(int32_t id, const std::string& name,
                                                const std::string& status,
                                                const std::string& response,
                                                const std::string& type, int alarm,
                                                const std::string& completion,
                                                const std::string& throughput) const {
  qx::MonitorResultRow row;
  row.profileId = id;
  row.profileName = name;
  // The loop finds names that differ only in case, so "BETA" gets the type and target saved for
  // "beta". An explicit type wins over the saved one; a name never saved falls back to "ping".
  auto saved = saved_.find(name);
  for (const auto& [saved_name, what] : saved_)
    if (qx::EqualsNoCase(saved_name, name)) saved = saved_.find(saved_name);
  row.serviceType = !type.empty() ? type : saved != saved_.end() ? saved->second.first : "ping";
  row.target = saved != saved_.end() ? saved->second.second : "10.0.0.9";
  row.responseTime = response;
  row.completionTime = completion;
  row.throughput = throughput;
  row.statusWord = status;
  row.alarmFlag = alarm;
  return row;
}

void MonitorPageFixture::Post(const qx::MonitorResultRow& row) {
  // The payload is built from a copy, so the caller may change or reuse its row straight after
  // posting.
  ASSERT_TRUE(window::PostMessage(host_->handle(), console::WM_MONITOR_RESULT, 0,
                                  window::Payload::Of(qx::MonitorResultRow(row))));
}

void MonitorPageFixture::Settle() {
  // Posted messages are queued events of this thread; a marker posted last comes last.
  bool reached = false;
  QMetaObject::invokeMethod(
      host_.get(), [&reached] { reached = true; }, Qt::QueuedConnection);
  WaitUntil([&reached] { return reached; });
}

std::vector<std::string> MonitorPageFixture::Rows() const {
  std::vector<std::string> rows;
  const console::CGridCtrl* grid = host_->page().grid();
  // Grid row 0 is the header, so grid row n is element n - 1 of the result.
  for (int row = 1; row < grid->GetRowCount(); ++row) {
    std::string text;
    for (int c = 0; c < grid->columnCount(); ++c) {
      if (c > 0) text += "|";
      text += grid->GetItemText(row, c).toStdString();
    }
    rows.push_back(text);
  }
  return rows;
}

int MonitorPageFixture::RowOf(const std::string& name) const {
  const console::CGridCtrl* grid = host_->page().grid();
  for (int row = 1; row < grid->GetRowCount(); ++row)
    if (grid->GetItemText(row, 0).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
      return row;
  // Row 0 is the header and never a profile, which leaves 0 free to mean not found.
  return 0;
}

QColor MonitorPageFixture::StatusColour(int row) const {
  return host_->page()
      .grid()
      ->GridItem(row, console::CProMonitor::kColumnStatus)
      ->background()
      .color();
}

void MonitorPageFixture::AddLatestResult(int32_t profile, int ack) {
  folder_.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                  std::to_string(profile) + ",'2026-05-01 10:00:00',1,3,0," + std::to_string(ack) +
                  ")");
}

std::string MonitorPageFixture::AckFlags(int32_t profile) const {
  std::string flags;
  for (const std::string& row : qxdata_test::Rows(
           folder_.Open("select PLACK from POLLRSLT where SVRFNBR=" + std::to_string(profile) +
                        " order by PLRFNBR"),
           {"PLACK"})) {
    if (!flags.empty()) flags += ",";
    flags += row;
  }
  return flags;
}

int32_t MonitorPageFixture::Number(const std::string& select) const {
  return static_cast<int32_t>(folder_.Scalar(select).ToInt64());
}

}  // namespace qxconsole_test
