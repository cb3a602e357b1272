// The console's client objects against the real servers: lazy creation and its retry,
// the system log, the Administrator's account, and field paths on a real profile
// recordset.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "common/codes.h"
#include "common/data/class_service.h"
#include "console/core/data_util.h"
#include "tests/console/console_test_support.h"

namespace qxconsole_test {
namespace {

using console::kAdministrator;

class ClientsTest : public ConsoleTest {};

TEST_F(ClientsTest, AnUnregisteredServerGivesNothingUntilItIsRegisteredAgain) {
  RunRegsvr("QXLib.so", true);
  console::CSystemUtilClient& util = globals().system_util;
  EXPECT_EQ(util.GetSelfIP(), "");
  EXPECT_EQ(util.QXENCRYPTRsa("abc", 0), "");
  EXPECT_EQ(util.CheckEmail("a@b.c"), 0);
  EXPECT_EQ(util.IsWinNT(), 0);
  EXPECT_LT(util.creation_result(), 0);
  EXPECT_TRUE(driver_.boxes().empty()) << "the server clients show nothing";

  RunRegsvr("QXLib.so", false);
  EXPECT_EQ(util.IsWinNT(), 1) << "the next call creates the object";
  EXPECT_EQ(util.CheckEmail("a@b.c"), 1);
  EXPECT_GE(util.creation_result(), 0);

  // A created object is kept: it is never made again, so unregistering changes nothing.
  RunRegsvr("QXLib.so", true);
  EXPECT_EQ(util.IsWinNT(), 1);
  RunRegsvr("QXLib.so", false);
}

TEST_F(ClientsTest, EveryServerCanBeCreated) {
  EXPECT_EQ(globals().user.EnsureUserClient(), 1);
  EXPECT_EQ(globals().system_util.EnsureSystemUtilClient(), 1);
  EXPECT_EQ(globals().alert.EnsureAlertClient(), 1);
  EXPECT_EQ(globals().engine.EnsureMonitorClient(), 1);
  EXPECT_EQ(globals().report.EnsureReportClient(), 1);
  EXPECT_EQ(
      globals().alert.SendEmail("", "Quolvanix", "Test Email", "This is a test.", "a@b.c", "", ""),
      0)
      << "no server, no mail";
}

TEST_F(ClientsTest, SystemLogCutsLongEventsAtCharacters) {
  const std::string ascii(300, 'x');
  std::string multi;
  for (int i = 0; i < 300; ++i) multi += "\xc3\xa9";  // é, two bytes each
  const std::string exact(255, 'y');
  console::CSystemLogClient& log = globals().system_log;
  EXPECT_EQ(log.LogSystemEvent(ascii), 1);
  EXPECT_EQ(log.LogSystemEvent(multi), 1);
  EXPECT_EQ(log.LogSystemEvent(exact), 1);
  std::string multi_cut;
  for (int i = 0; i < 255; ++i) multi_cut += "\xc3\xa9";
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({std::string(255, 'x'), multi_cut, exact}));
  EXPECT_EQ(database().Count("SYSLOG", "SLLOGIN='Administrator'"), 3);
}

TEST_F(ClientsTest, CutCharactersNeverSplitsACharacter) {
  EXPECT_EQ(console::CutCharacters("abc", 5), "abc");
  EXPECT_EQ(console::CutCharacters("abc", 2), "ab");
  EXPECT_EQ(console::CutCharacters("a\xe2\x82\xac"
                                   "b",
                                   2),
            "a\xe2\x82\xac");
  EXPECT_EQ(console::CutCharacters("\xf0\x9f\x98\x80x", 1), "\xf0\x9f\x98\x80");
  EXPECT_EQ(console::CutCharacters("", 0), "");
}

TEST_F(ClientsTest, TwoEntriesInOneSecondCarryTheSameTime) {
  console::CSystemLogClient& log = globals().system_log;
  const time_t second = 1700000000;
  log.set_clock([second] { return second; });
  EXPECT_EQ(log.LogSystemEvent("first"), 1);
  const std::string time = log.last_entry_time();
  EXPECT_EQ(log.LogSystemEvent("second"), 1);
  EXPECT_EQ(log.last_entry_time(), time);
  EXPECT_EQ(database().Count("SYSLOG", "SLEVENT in ('first','second')"), 2);
  EXPECT_EQ(
      qxdata_test::Rows(database().Open("select distinct SLTIME from SYSLOG"), {"SLTIME"}).size(),
      1u);
}

TEST_F(ClientsTest, PurgeLoopsOverTheDays) {
  console::CSystemLogClient& log = globals().system_log;
  tm day{};
  day.tm_year = 2024 - 1900;
  day.tm_mon = 2;
  day.tm_mday = 10;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  const time_t tenth = mktime(&day);
  const time_t kDay = 86400;
  for (int i = 0; i < 5; ++i) {
    log.set_clock([t = tenth + i * kDay] { return t; });
    log.LogSystemEvent("day " + std::to_string(10 + i));
  }
  log.set_clock([] { return time(nullptr); });
  // The first later than the last purges nothing.
  EXPECT_EQ(log.PurgeSystemLog(tenth + kDay, tenth)->Run(), 1);
  EXPECT_EQ(database().Count("SYSLOG"), 5);
  // Both equal: that one day.
  EXPECT_EQ(log.PurgeSystemLog(tenth, tenth)->Run(), 1);
  EXPECT_EQ(database().Count("SYSLOG", "SLEVENT='day 10'"), 0);
  // The 11th to the 13th, both ends included.
  EXPECT_EQ(log.PurgeSystemLog(tenth + kDay, tenth + 3 * kDay)->Run(), 1);
  EXPECT_EQ(SystemLogEvents(), std::vector<std::string>({"day 14"}));
}

// A purge over any range asks only for the days that hold rows, the days between counted
// done at once: from 1800 to 9999 (2.9 million days) it takes the entries of its days and
// ends within the bound that a walk of every day overruns.
TEST_F(ClientsTest, APurgeOfAnyRangeAsksForTheDaysThatHoldRowsAlone) {
  console::CSystemLogClient& log = globals().system_log;
  auto noon = [](int year, int month, int day) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
  };
  // Rows on the first range's first and last days, on the days side by side with its
  // last, on the second range's last day, and on the day before both.
  const time_t kept[] = {noon(1799, 12, 31), noon(2024, 3, 1)};
  const time_t purged[] = {noon(1800, 1, 1), noon(2024, 2, 28), noon(2024, 2, 29),
                           noon(9999, 12, 31)};
  for (time_t t : kept) {
    log.set_clock([t] { return t; });
    log.LogSystemEvent("kept");
  }
  for (time_t t : purged) {
    log.set_clock([t] { return t; });
    log.LogSystemEvent("purged");
  }
  log.set_clock([] { return time(nullptr); });
  std::unique_ptr<console::LogPurge> purge =
      log.PurgeSystemLog(noon(1800, 1, 1), noon(2024, 2, 28));
  // Each range on a worker, as the console runs it; stopped between two days when it
  // overruns the bound.
  auto run = [](console::LogPurge& purge) {
    std::atomic<bool> stop = false, ended = false;
    std::vector<int> done;
    int result = -1;
    std::thread worker([&] {
      result = purge.Run([&](int days) { done.push_back(days); }, &stop);
      ended = true;
    });
    const bool in_time = WaitUntil([&] { return ended.load(); });
    stop = true;
    worker.join();
    EXPECT_TRUE(in_time) << "the purge of " << purge.days() << " days walked them";
    EXPECT_EQ(result, 1);
    return done;
  };
  // Of 1800/01/01 to 2024/02/28 the first and last days hold rows: each purged, and the
  // days between passed at once.
  std::vector<int> done = run(*purge);
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back(), purge->days());
  EXPECT_LE(done.size(), 4u);
  EXPECT_EQ(database().Count("SYSLOG", "SLEVENT='purged'"), 2);
  EXPECT_EQ(database().Count("SYSLOG", "SLEVENT='kept'"), 2);
  // To the last day that dates reach: all but the day before the first.
  purge = log.PurgeSystemLog(noon(1800, 1, 1), noon(9999, 12, 31));
  done = run(*purge);
  EXPECT_LE(done.size(), 5u);
  EXPECT_EQ(database().Count("SYSLOG", "SLEVENT='purged'"), 0);
  EXPECT_EQ(database().Count("SYSLOG", "SLEVENT='kept'"), 1);
}

TEST_F(ClientsTest, UserClientKeepsTheSortOrderAndChangesThePasswordTwice) {
  console::CUserClient& user = globals().user;
  qx::RecordsetPtr users = user.ReadUser(kAdministrator);
  ASSERT_TRUE(users);
  EXPECT_EQ(globals().state.g_SortOrder, user.GetUserSortOrder(kAdministrator));
  EXPECT_EQ(user.ModifyUserRecord("URL", kAdministrator), 1);
  EXPECT_EQ(user.ModifyUserRecord("URL", "Nobody"), 0);

  EXPECT_EQ(user.ChangeUserPassword("wrong", "first", kAdministrator), 0);
  EXPECT_EQ(user.ChangeUserPassword("admin", "first", kAdministrator), 1);
  EXPECT_EQ(user.ChangeUserPassword("admin", "second", kAdministrator), 0)
      << "the old password no longer counts";
  EXPECT_EQ(user.ChangeUserPassword("first", "second", kAdministrator), 1)
      << "a second change in one run works";
  const std::string stored =
      database().Scalar("select URPASS from QXUSER where URLOGIN='Administrator'").ToText();
  EXPECT_EQ(globals().system_util.VerifyPassword("second", stored), 1);
  EXPECT_EQ(stored.find("second"), std::string::npos);
  EXPECT_EQ(
      database().Scalar("select USSORTORD from QXUSER where URLOGIN='Administrator'").ToText(),
      "URL");
  EXPECT_TRUE(driver_.boxes().empty());
}

TEST_F(ClientsTest, WithoutAnAdministratorRowTheSortOrderIsEmpty) {
  database().Execute("delete from QXUSER");
  globals().user.ReadUser(kAdministrator);
  EXPECT_EQ(globals().state.g_SortOrder, "");
}

TEST_F(ClientsTest, GetFieldByPathOnARealProfileRecordset) {
  database().AddProfile(5, qx::kServiceTypeSqlQuery, "Orders");
  database().Execute(
      "insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) select 5,PDRFNBR,'orders.db' from PARADEFN "
      "where PDDESC='Data Source'");
  auto service = qxdata_test::Create<qx::IClassService>(qx::kProgIdClassService);
  ASSERT_TRUE(service);
  qx::RecordsetPtr profiles = service->Read("ALL");
  ASSERT_TRUE(profiles && !profiles->IsEof());
  const struct {
    const char* path;
    bool flag;
    const char* text;
  } cases[] = {
      {"SVNAME", true, "Orders"},
      {"rsPort.STSERV", true, "SQL Query"},
      {"rsUrl.SPVALUE:PDDESC='Data Source'", true, "orders.db"},
      {"rsUrl.SPVALUE:PDDESC='Login'", true, "NULL"},
      {"rsUrl.SPVALUE:PDDESC='Login'", false, ""},
      {"rsUrl.SPVALUE:PDDESC='Login'/1000", false, "0"},
      {"rsUrl.SPVALUE:PDDESC='Login'/1000", true, "NULL"},
      {"NOSUCH", true, "NULL"},
      {"NOSUCH", false, ""},
      {"rsNone.SVNAME", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console::GetFieldByPath(profiles, c.path, c.flag), c.text)
        << c.path << " flag " << c.flag;
}

}  // namespace
}  // namespace qxconsole_test
