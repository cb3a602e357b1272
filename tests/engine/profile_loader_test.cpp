// The profile loader on a copy of the shipped database: profiles of every kind added
// through the data layer, enabled and disabled, with alert policies for several
// statuses and methods, recipients and SMTP settings.
#include "engine/scheduler/profile_loader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/codes.h"
#include "data/data_test_support.h"
#include "platform/window/window.h"

namespace engine {
namespace {

using qxdata_test::Create;

// Shared set-up for the loader tests: profiles, recipients, alert policies and mail settings are
// written through the data layer into a private database, then Load() fills records_ and
// extra_rows_. Enabled profiles are checked in the per-kind arrays of records_, and the others as
// rows of extra_rows_ and as messages that reach queue_ through poster_ and the owner window.
// Whatever a load is to see must be stored before Load() is called.
class ProfileLoading : public ::testing::Test {
 protected:
  // queue_ is already built here because members are initialised before the body runs. Rows posted
  // to this window land in queue_, where Posted() picks them up.
  ProfileLoading() {
    window_ = window::CreateWindowHandle(queue_);
    poster_.SetOwnerWindow(window_);
  }
  // The body runs before any member is destroyed, so the window goes while its queue still exists.
  ~ProfileLoading() override { window::DestroyWindowHandle(window_); }

  // Saves a profile (period 60 s, data collected) through an object of its own, so that
  // no property of an earlier profile carries over; answers its number.
  int32_t Add(int32_t type, const std::string& name, bool enabled,
              const std::function<void(qx::IClassService&)>& describe) {
    auto service = Create<qx::IClassService>(qx::kProgIdClassService);
    // -1 marks a record that has no number yet; the real one is looked up by name after the save.
    service->put_SVRFNBR(-1);
    service->put_STRFNBR(type);
    service->put_SVNAME(name);
    service->put_SVPOLL(60000);
    service->put_SVDATA(1);
    service->put_SVENABLE(enabled ? 1 : 0);
    // Runs after the common fields, so a test may override them, and before Save(), so its values
    // are stored too.
    describe(*service);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_EQ(service->Save(), 1) << service->GetLastError();
    // Names must be unique within a test, or the query could answer another profile's number. The
    // name goes into the SQL literal as it is, so it may not contain an apostrophe.
    return static_cast<int32_t>(
        folder_.Scalar("select SVRFNBR from SERVICE where SVNAME='" + name + "'").ToInt64());
  }

  void Alert(int32_t profile, const std::string& status, const std::string& method,
             const std::string& parameter) {
    // A failure here leaves only this helper; the calling test runs on and reports its own
    // mismatches.
    ASSERT_EQ(alerts_->AddNew(profile, status, method, parameter), 1) << alerts_->GetLastError();
  }

  void Recipient(const std::string& name, const std::string& email, const std::string& icq,
                 bool enabled) {
    // A fresh object and number -1 make each call add a row, even for a name already present,
    // which the duplicate-name test relies on.
    auto recipient = Create<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
    recipient->put_ARRFNBR(-1);
    recipient->put_ARNAME(name);
    recipient->put_AREMAIL(email);
    recipient->put_ARICQ(icq);
    recipient->put_ARENABLE(enabled ? 1 : 0);
    ASSERT_EQ(recipient->Save(), 1) << recipient->GetLastError();
  }

  void SmtpSettings(const std::string& server, const std::string& sender) {
    auto settings = Create<qx::IClassEmailServer>(qx::kProgIdClassEmailServer);
    // Changes the existing 'Default' row by taking over its number instead of adding a second row.
    settings->put_ESRFNBR(static_cast<int32_t>(
        folder_.Scalar("select ESRFNBR from EMAILSERVER where ESNAME='Default'").ToInt64()));
    settings->put_ESSEADD(server);
    settings->put_ESORIGIN(sender);
    ASSERT_EQ(settings->Save(), 1) << settings->GetLastError();
  }

  // Every call passes the same two containers, so a second load in one test shows whether old
  // contents are replaced or added to.
  void Load() { loader_.LoadMonitorProfiles(records_, extra_rows_); }

  // The rows posted to the owner window since the last call.
  std::vector<qx::MonitorResultRow> Posted() {
    std::vector<qx::MonitorResultRow> rows;
    // With a zero wait the loop ends as soon as the queue is empty, so rows must have been posted
    // before this call.
    while (auto message = queue_->Take(std::chrono::milliseconds(0))) {
      EXPECT_EQ(message->id, qx::WM_MONITOR_RESULT);
      // The row is copied out because the message, and the payload the pointer refers to, ends
      // with this pass of the loop.
      if (auto* row = message->payload.As<qx::MonitorResultRow>()) rows.push_back(*row);
    }
    return rows;
  }

  // Members are built in this order and destroyed in reverse: the folder must be there before
  // alerts_ is created and must outlast it.
  qxdata_test::InstallFolder folder_;
  com::ComPtr<qx::IClassAlerts> alerts_ = Create<qx::IClassAlerts>(qx::kProgIdClassAlerts);
  std::shared_ptr<window::MessageQueue> queue_ = std::make_shared<window::MessageQueue>();
  window::HWND window_ = 0;
  ResultPoster poster_{nullptr};
  // Built on poster_, so it has to be declared after it.
  ExtraRows extra_rows_{poster_};
  ProfileRecordArrays records_;
  ProfileLoader loader_;
};

// Every method list of a slot, in slot order, joined by "|".
std::string Methods(const AlertSlot& slot) {
  return slot.toList + "|" + slot.ccList + "|" + slot.bccList + "|" + slot.programList + "|" +
         slot.icqList + "|" + slot.httpList + "|" + slot.popupHosts + "|" + slot.trapHosts;
}
// Seven bars with nothing between them: all eight lists are empty.
constexpr char kNoMethods[] = "|||||||";

// One load over all kinds at once, so that values leaking from one profile, slot or kind into the
// next would show. The slot index depends on the kind: NO RESPONSE is slot 2 for a web page, 4 for
// a service and 1 for a CPU profile.
TEST_F(ProfileLoading, LoadsEveryKindWithItsPolicy) {
  SmtpSettings("127.0.0.1", "monitor@x.org");
  Recipient("Alice", "alice@x.org", "1111", true);
  Recipient("Bob", "bob@y.org", "2222", true);
  Recipient("Carol", "carol@z.org", "3333", false);
  // The apostrophe checks that such a name survives both storing and the match against the policy;
  // the address must turn up in the BCC list.
  Recipient("O'Neil", "oneil@x.org", "", true);

  int32_t shop = Add(qx::kServiceTypeHttp, "shop", true, [](qx::IClassService& s) {
    s.put_URL("shop.example.org/index.html");
    s.put_ResponseTime(3000);
    s.put_CompletionTime(5000);
    s.put_Throughput(10);
    s.put_TimeOut(30000);
  });
  // Disabled but given an alert policy below; it must still end up only among the extra rows.
  int32_t old_shop = Add(qx::kServiceTypeHttp, "old shop", false,
                         [](qx::IClassService& s) { s.put_URL("old.example.org"); });
  int32_t orders = Add(qx::kServiceTypeSqlQuery, "orders", true, [](qx::IClassService& s) {
    s.put_DSN("ordersdb");
    s.put_User("sa");
    s.put_Pwd("secret");
    s.put_SQL("select count(*) from orders");
    s.put_ResponseTime(1000);
    s.put_CompletionTime(2000);
    s.put_Throughput(5);
    s.put_TimeOut(60000);
  });
  int32_t events = Add(qx::kServiceTypeEventLog, "app errors", true, [](qx::IClassService& s) {
    s.put_EventServerName("db1");
    s.put_LogType("Application");
    s.put_SourceName("app.service");
    s.put_EventID("1000");
    s.put_EventType("Error");
  });
  int32_t mail = Add(qx::kServiceTypeWindowsService, "mail daemon", true, [](qx::IClassService& s) {
    s.put_ServiceServerName("mx1");
    s.put_NTServiceName("postfix");
  });
  Add(qx::kServiceTypeWindowsService, "backup daemon", false, [](qx::IClassService& s) {
    s.put_ServiceServerName("bk1");
    s.put_NTServiceName("bacula");
  });
  int32_t cpu = Add(qx::kServiceTypeCpu, "build cpu", true, [](qx::IClassService& s) {
    s.put_CPUServerName("build1");
    s.put_Utilization(80);
  });
  int32_t memory = Add(qx::kServiceTypeMemory, "build memory", true, [](qx::IClassService& s) {
    s.put_MemServerName("build2");
    s.put_Utilization(90);
  });
  int32_t disk = Add(qx::kServiceTypeDisk, "disk", true, [](qx::IClassService& s) {
    s.put_DiskServerName("build3");
    s.put_DiskDrive("/");
  });
  // Neither a web page nor one of the named types used above, yet it is expected in the http
  // array, with "ssh" as its service type.
  Add(22, "ssh port", true, [](qx::IClassService& s) { s.put_URL("10.0.0.5"); });

  Alert(shop, "NO RESPONSE", "TO", "Alice");
  Alert(shop, "NO RESPONSE", "TO", "Nobody");
  Alert(shop, "NO RESPONSE", "TO", "Bob");
  Alert(shop, "NO RESPONSE", "CC", "Carol");  // disabled: no mail
  Alert(shop, "NO RESPONSE", "BCC", "O'Neil");
  Alert(shop, "NO RESPONSE", "ICQ", "Alice");
  // Being disabled counts for ICQ as well: the list holds Alice's 1111 and not Carol's 3333.
  Alert(shop, "NO RESPONSE", "ICQ", "Carol");
  // The parameter is expected back unchanged, plus sign and spaces included; only TO, CC, BCC and
  // ICQ entries are looked up as recipient names.
  Alert(shop, "NO RESPONSE", "PROGRAM", "/usr/bin/notify+shop down");
  Alert(shop, "NO RESPONSE", "HTTP", "http://hooks.example.org/x+a=1");
  Alert(shop, "NO RESPONSE", "NTMESSAGE", "desk1");
  Alert(shop, "NO RESPONSE", "SNMPTRAP", "127.0.0.1");
  // A second host for the same status and method is appended after a comma, in the order the
  // alerts were added.
  Alert(shop, "NO RESPONSE", "SNMPTRAP", "10.0.0.9");
  Alert(shop, "SLOW RESPONSE", "TO", "Bob");
  Alert(shop, "OK", "TO", "Alice");  // no slot
  Alert(old_shop, "NO RESPONSE", "TO", "Alice");
  Alert(orders, "SQL ERROR", "PROGRAM", "/bin/true");
  Alert(events, "ALERT", "TO", "Alice");
  Alert(events, "NO RESPONSE", "TO", "Bob");  // no slot for an event log
  Alert(mail, "NO RESPONSE", "SNMPTRAP", "127.0.0.1");
  Alert(mail, "STOPPED", "TO", "Bob");
  Alert(cpu, "CPU BUSY", "TO", "Bob");
  Alert(cpu, "MEMORY LOW", "TO", "Alice");  // not for a CPU profile
  Alert(cpu, "NO RESPONSE", "ICQ", "Bob");
  Alert(memory, "MEMORY LOW", "PROGRAM", "/bin/free");
  Alert(memory, "CPU BUSY", "TO", "Alice");   // not for a memory profile
  Alert(disk, "NO RESPONSE", "TO", "Alice");  // a disk profile raises no alert

  Load();

  // Web pages, ping and TCP ports share the web record.
  ASSERT_EQ(records_.http.size(), 2u);
  // Records keep the order in which the profiles were added: shop first, the ssh port second.
  const HttpProfileRecord& web = records_.http[0];
  EXPECT_EQ(web.profileId, shop);
  EXPECT_EQ(web.serviceType, "http");
  EXPECT_EQ(web.profileName, "shop");
  EXPECT_EQ(web.target, "shop.example.org/index.html");
  EXPECT_EQ(web.pollPeriod, "60000");
  EXPECT_EQ(web.responseThreshold, "3000");
  EXPECT_EQ(web.completionThreshold, "5000");
  EXPECT_EQ(web.throughputThreshold, "10");
  EXPECT_EQ(web.timeout, "30000");
  EXPECT_EQ(web.collectData, 1);
  EXPECT_EQ(web.enabled, 1);
  // Slot 0 is SLOW RESPONSE, which names only Bob.
  EXPECT_EQ(Methods(web.alertSlots[0]), "bob@y.org|||||||");
  // Slot 2 is NO RESPONSE and gathers all eight methods. The CC part is empty because its only
  // entry, Carol, is disabled.
  EXPECT_EQ(Methods(web.alertSlots[2]),
            "alice@x.org,bob@y.org||oneil@x.org|/usr/bin/notify+shop down|1111|"
            "http://hooks.example.org/x+a=1|desk1|127.0.0.1,10.0.0.9");
  // The OK alert must not spill into any of the remaining slots.
  for (int i : {1, 3, 4}) EXPECT_EQ(Methods(web.alertSlots[i]), kNoMethods) << i;
  // The row an enabled profile starts with before any check has run: a waiting status, no alarm,
  // and the text "NULL" where there is no measurement yet.
  const qx::MonitorResultRow& row = web.resultRow;
  EXPECT_EQ(row.profileId, shop);
  EXPECT_EQ(row.serviceType, "http");
  EXPECT_EQ(row.profileName, "shop");
  EXPECT_EQ(row.target, "shop.example.org/index.html");
  EXPECT_EQ(row.statusWord, "MONITORING ...");
  EXPECT_EQ(row.responseTime, "NULL");
  EXPECT_EQ(row.lastUpdate, "NULL");
  EXPECT_EQ(row.alarmFlag, 0);
  EXPECT_EQ(records_.http[1].serviceType, "ssh");
  EXPECT_EQ(records_.http[1].target, "10.0.0.5");

  ASSERT_EQ(records_.sql.size(), 1u);
  const SqlProfileRecord& sql = records_.sql[0];
  EXPECT_EQ(sql.dataSource, "ordersdb");
  EXPECT_EQ(sql.sqlLogin, "sa");
  EXPECT_EQ(sql.sqlPassword, "secret");
  EXPECT_EQ(sql.sqlStatement, "select count(*) from orders");
  // Thresholds are kept as text; joining them checks four fields in one comparison and shows a
  // swapped pair at once.
  EXPECT_EQ(sql.responseThreshold + " " + sql.completionThreshold + " " + sql.throughputThreshold +
                " " + sql.timeout,
            "1000 2000 5 60000");
  EXPECT_EQ(sql.resultRow.target, "ordersdb");
  // SQL ERROR has slot 5, beyond the five slots checked for a web page.
  EXPECT_EQ(Methods(sql.alertSlots[5]), "|||/bin/true||||");

  ASSERT_EQ(records_.eventLog.size(), 1u);
  const EventLogProfileRecord& log = records_.eventLog[0];
  EXPECT_EQ(log.server + " " + log.logType + " " + log.sourceName + " " + log.eventId + " " +
                log.eventType,
            "db1 Application app.service 1000 Error");
  EXPECT_EQ(log.resultRow.target, "db1");
  // For an event log, slot 0 is ALERT. Bob's NO RESPONSE entry must not be added to it.
  EXPECT_EQ(Methods(log.alertSlots[0]), "alice@x.org|||||||");

  ASSERT_EQ(records_.service.size(), 1u);
  const ServiceProfileRecord& daemon = records_.service[0];
  EXPECT_EQ(daemon.server, "mx1");
  EXPECT_EQ(daemon.ntServiceName, "postfix");
  EXPECT_EQ(daemon.resultRow.target, "postfix") << "an enabled service shows its name";
  EXPECT_EQ(Methods(daemon.alertSlots[1]), "bob@y.org|||||||");
  EXPECT_EQ(Methods(daemon.alertSlots[4]), "|||||||127.0.0.1");

  ASSERT_EQ(records_.utilization.size(), 3u);
  // CPU, memory and disk profiles share one array, again in the order added.
  const UtilizationProfileRecord& busy = records_.utilization[0];
  EXPECT_EQ(busy.server, "build1");
  EXPECT_EQ(busy.utilizationThreshold, "80");
  EXPECT_EQ(busy.collectData, 1);
  EXPECT_EQ(Methods(busy.alertSlots[0]), "bob@y.org|||||||");
  // Slot 1 is NO RESPONSE; the list holds Bob's ICQ number, not his name.
  EXPECT_EQ(Methods(busy.alertSlots[1]), "||||2222|||");
  const UtilizationProfileRecord& low = records_.utilization[1];
  EXPECT_EQ(low.server, "build2");
  // Slot 0 means CPU BUSY for a CPU profile and MEMORY LOW for a memory profile, so Alice's CPU
  // BUSY entry must not appear here.
  EXPECT_EQ(Methods(low.alertSlots[0]), "|||/bin/free||||");
  EXPECT_EQ(Methods(low.alertSlots[1]), kNoMethods) << "nothing of the CPU profile's policy";
  const UtilizationProfileRecord& drive = records_.utilization[2];
  EXPECT_EQ(drive.serviceType, "Disk Utilization");
  for (const AlertSlot& slot : drive.alertSlots) EXPECT_EQ(Methods(slot), kNoMethods);

  // Every slot carries the mail settings of the start.
  auto mailOf = [](const AlertSlot& slot) {
    return slot.smtpServer + "|" + slot.sender + "|" + slot.subject + "|" + slot.message;
  };
  // Nothing follows the last bar because the message text is empty at load time.
  const std::string settings = "127.0.0.1|monitor@x.org|Quolvanix Alert Email|";
  // Slots without any alert are included: the mail settings do not depend on the policy.
  for (const auto& r : records_.http)
    for (const AlertSlot& slot : r.alertSlots) EXPECT_EQ(mailOf(slot), settings);
  for (const AlertSlot& slot : sql.alertSlots) EXPECT_EQ(mailOf(slot), settings);
  for (const AlertSlot& slot : log.alertSlots) EXPECT_EQ(mailOf(slot), settings);
  for (const AlertSlot& slot : daemon.alertSlots) EXPECT_EQ(mailOf(slot), settings);
  for (const auto& r : records_.utilization)
    for (const AlertSlot& slot : r.alertSlots) EXPECT_EQ(mailOf(slot), settings);

  // Disabled profiles: a "DISABLED" row each, posted when added and again at the end.
  std::vector<qx::MonitorResultRow> disabled = extra_rows_.Rows();
  ASSERT_EQ(disabled.size(), 2u);
  EXPECT_EQ(disabled[0].profileName + "|" + disabled[0].serviceType + "|" + disabled[0].target +
                "|" + disabled[0].statusWord,
            "old shop|http|old.example.org|DISABLED");
  EXPECT_EQ(disabled[1].profileName + "|" + disabled[1].target, "backup daemon|bk1")
      << "a disabled service shows its server";
  std::vector<std::string> posted;
  for (const qx::MonitorResultRow& r : Posted()) posted.push_back(r.profileName);
  // Two rounds in the same order: each row once as its profile is met, then the whole list again.
  EXPECT_EQ(posted,
            (std::vector<std::string>{"old shop", "backup daemon", "old shop", "backup daemon"}));
}

// Three loads through the same loader, with the database changed in between, show that neither
// records nor settings are kept from the load before.
TEST_F(ProfileLoading, EachLoadReplacesTheLastAndReadsTheSettingsAnew) {
  int32_t shop = Add(qx::kServiceTypeHttp, "shop", true,
                     [](qx::IClassService& s) { s.put_URL("shop.example.org"); });
  Add(qx::kServiceTypeHttp, "old shop", false,
      [](qx::IClassService& s) { s.put_URL("old.example.org"); });
  Recipient("Alice", "alice@x.org", "1111", true);
  Alert(shop, "NO RESPONSE", "TO", "Alice");
  Load();
  ASSERT_EQ(records_.http.size(), 1u);
  EXPECT_EQ(records_.http[0].alertSlots[2].smtpServer, "");
  EXPECT_EQ(records_.http[0].alertSlots[2].sender, "") << "the shipped row has no sender";
  EXPECT_EQ(extra_rows_.Rows().size(), 1u);

  SmtpSettings("mail.example.org", "noc@example.org");
  auto recipient = Create<qx::IClassAlertRecipient>(qx::kProgIdClassAlertRecipient);
  // The query has no condition, so it relies on Alice being the only recipient.
  recipient->put_ARRFNBR(
      static_cast<int32_t>(folder_.Scalar("select ARRFNBR from ALERTRCPT").ToInt64()));
  recipient->put_ARENABLE(0);
  ASSERT_EQ(recipient->Save(), 1);
  Load();
  ASSERT_EQ(records_.http.size(), 1u);
  // Still one row: a list that was not cleared would hold "old shop" twice.
  EXPECT_EQ(extra_rows_.Rows().size(), 1u);
  EXPECT_EQ(records_.http[0].alertSlots[2].smtpServer, "mail.example.org");
  EXPECT_EQ(records_.http[0].alertSlots[2].sender, "noc@example.org");
  EXPECT_EQ(records_.http[0].alertSlots[2].toList, "") << "Alice was disabled since";

  // Without settings rows: no server, the product's name as sender.
  folder_.Execute("delete from EMAILSERVER");
  Load();
  EXPECT_EQ(records_.http[0].alertSlots[0].smtpServer, "");
  EXPECT_EQ(records_.http[0].alertSlots[0].sender, "Quolvanix");
}

// Three recipients share one name: the disabled first is passed over, the second is used for both
// mail and ICQ, and the third is ignored.
TEST_F(ProfileLoading, ANameCountsOnceForTheFirstEnabledRecipient) {
  Recipient("Dave", "dave-old@x.org", "1", false);
  Recipient("Dave", "dave@x.org", "2", true);
  Recipient("Dave", "dave-later@x.org", "3", true);
  Recipient("Erin", "", "", true);
  int32_t shop = Add(qx::kServiceTypeHttp, "shop", true,
                     [](qx::IClassService& s) { s.put_URL("shop.example.org"); });
  Alert(shop, "SLOW RESPONSE", "TO", "dave");  // names match in any letter case
  Alert(shop, "SLOW RESPONSE", "ICQ", "Dave");
  Alert(shop, "SLOW RESPONSE", "ICQ", "Erin");
  Load();
  ASSERT_EQ(records_.http.size(), 1u);
  EXPECT_EQ(records_.http[0].alertSlots[0].toList, "dave@x.org");
  // Dave gives "2" and Erin an empty number, joined as "2" + "," + "". Unlike an unknown or
  // disabled name, an enabled recipient without a number still takes a place.
  EXPECT_EQ(records_.http[0].alertSlots[0].icqList, "2,") << "an empty number stays an item";
}

TEST_F(ProfileLoading, AnEmptyDatabaseLoadsAndPostsNothing) {
  Load();
  EXPECT_EQ(records_.Size(), 0u);
  EXPECT_TRUE(extra_rows_.Rows().empty());
  EXPECT_TRUE(Posted().empty());
}

// Of the stored values 1, 0 and -1 only 1 enables a profile; the other two become extra rows.
TEST_F(ProfileLoading, EnabledIsTrueOnlyForOne) {
  for (int32_t value : {1, 0, -1}) {
    // Written straight to the table because Add() can store only 1 or 0. Adding the value to 10
    // gives the distinct numbers 11, 10 and 9.
    folder_.AddProfile(10 + value, qx::kServiceTypeHttp, "p" + std::to_string(value));
    folder_.Execute("update SERVICE set SVENABLE=" + std::to_string(value) +
                    " where SVRFNBR=" + std::to_string(10 + value));
  }
  Load();
  ASSERT_EQ(records_.http.size(), 1u);
  EXPECT_EQ(records_.http[0].profileName, "p1");
  EXPECT_EQ(extra_rows_.Rows().size(), 2u);
}

// The kind is recognised whatever the letter case of the type name, while the record keeps the
// name as stored.
TEST_F(ProfileLoading, ASqlTypeInAnotherCaseIsStillSql) {
  folder_.Execute("update SERVTYPE set STSERV='SQL QUERY' where STRFNBR=65536");
  Add(qx::kServiceTypeSqlQuery, "orders", true, [](qx::IClassService& s) { s.put_DSN("o"); });
  Load();
  ASSERT_EQ(records_.sql.size(), 1u);
  EXPECT_EQ(records_.sql[0].serviceType, "SQL QUERY");
}

TEST_F(ProfileLoading, WithoutTheDataLayerLoadsNothingAndGoesOn) {
  Add(qx::kServiceTypeHttp, "old shop", false,
      [](qx::IClassService& s) { s.put_URL("old.example.org"); });
  // Must come after Add(), which itself creates data layer objects through the registry.
  qxtest::TempDir dir;  // a registry where no server is registered
  // Declared after dir, so the variable is restored before the temporary folder is removed.
  qxtest::ScopedEnv registry("QUOLVANIX_REGISTRY", dir.File("registry"));
  Load();
  EXPECT_EQ(records_.Size(), 0u);
  // Even the disabled profile gives no row, since no profile could be read at all.
  EXPECT_TRUE(extra_rows_.Rows().empty());
}

TEST_F(ProfileLoading, AnUnreadablePolicyLeavesTheProfileWithoutAlerts) {
  int32_t shop = Add(qx::kServiceTypeHttp, "shop", true,
                     [](qx::IClassService& s) { s.put_URL("shop.example.org"); });
  Alert(shop, "NO RESPONSE", "PROGRAM", "/bin/true");
  // Renamed only after the alert is stored, so the profile can still be read while reading its
  // policy fails.
  folder_.Execute("alter table ALERTS rename to ALERTS_GONE");
  Load();
  ASSERT_EQ(records_.http.size(), 1u);
  // The record must still be there with empty lists: a failed policy read costs the alerts, not
  // the monitoring.
  for (const AlertSlot& slot : records_.http[0].alertSlots) EXPECT_EQ(Methods(slot), kNoMethods);
}

}  // namespace
}  // namespace engine
