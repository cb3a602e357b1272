/*
 * Checks how records are sorted into logs and typed, and how an EventLog reads them back, newest
 * first, from journal files. The free functions are run over tables of inputs. The reading tests
 * write files into the temporary folder of JournalFolder, open it, and compare what ReadAll
 * collects as a whole. Files are written before the log is opened, because Open refuses a folder
 * that has no readable journal. One test stands apart and opens the machine's own journal with its
 * folders made empty.
 */
#include "platform/eventlog/event_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/journal_files.h"
#include "tests/support/private_hosts.h"
#include "tests/support/test_support.h"

namespace eventlog {
namespace {

using qxtest::JournalEntry;

TEST(EventLogNames, ParsesTheThreeLogsInAnyCase) {
  EXPECT_EQ(ParseLogName("Application"), LogName::kApplication);
  EXPECT_EQ(ParseLogName("SECURITY"), LogName::kSecurity);
  EXPECT_EQ(ParseLogName("system"), LogName::kSystem);
  // The whole text must match: a leading space or a trailing letter is enough to refuse it, since
  // nothing is trimmed and no prefix is accepted.
  for (const char* text : {"", "ALL", " System", "Applications", "Setup"}) {
    EXPECT_EQ(ParseLogName(text), std::nullopt) << text;
  }
}

TEST(EventLogNames, SortsRecordsByFacilityThenTransport) {
  struct Case {
    std::optional<int> facility;
    const char* transport;
    LogName log;
  };
  // Facilities 15 and 24 lie just outside the local range 16 to 23, so they catch a bound that is
  // off by one. In the last row the transport alone would give Application.
  const Case cases[] = {
      {0, "kernel", LogName::kSystem},
      {1, "syslog", LogName::kApplication},
      {2, "syslog", LogName::kSystem},
      {3, "journal", LogName::kSystem},
      {4, "syslog", LogName::kSecurity},
      {9, "syslog", LogName::kSystem},
      {10, "syslog", LogName::kSecurity},
      {13, "syslog", LogName::kSecurity},
      {15, "syslog", LogName::kSystem},
      {16, "syslog", LogName::kApplication},
      {23, "syslog", LogName::kApplication},
      {24, "syslog", LogName::kSystem},
      {std::nullopt, "kernel", LogName::kSystem},
      {std::nullopt, "audit", LogName::kSecurity},
      {std::nullopt, "stdout", LogName::kApplication},
      {std::nullopt, "", LogName::kApplication},
      {3, "stdout", LogName::kSystem},  // the facility goes first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogOf(c.facility, c.transport), c.log)
        << c.facility.value_or(-1) << " " << c.transport;
  }
}

TEST(EventLogNames, TypesRecordsByPriority) {
  for (int p : {0, 1, 2, 3}) EXPECT_EQ(TypeOfPriority(p), EventType::kError) << p;
  EXPECT_EQ(TypeOfPriority(4), EventType::kWarning);
  for (int p : {5, 6, 7}) EXPECT_EQ(TypeOfPriority(p), EventType::kInformation) << p;
  EXPECT_EQ(TypeOfPriority(std::nullopt), EventType::kInformation);
  // 9 is outside the syslog range of 0 to 7 and reads as information, the same as a missing
  // priority.
  EXPECT_EQ(TypeOfPriority(9), EventType::kInformation);
}

// A record as the tests compare it.
using Seen = std::tuple<int64_t, LogName, std::string, uint32_t, EventType>;

// Drains the log from where it stands to its oldest record. Previous returns false both at the end
// and on failure, so the empty error is what shows that the list is complete. One record can be
// reused because a successful Previous sets all of its fields.
std::vector<Seen> ReadAll(EventLog& log) {
  std::vector<Seen> seen;
  EventRecord r;
  std::string error;
  while (log.Previous(&r, &error))
    seen.emplace_back(r.time_usec, r.log, r.source, r.event_id, r.type);
  EXPECT_EQ(error, "");
  return seen;
}

class JournalFolder : public ::testing::Test {
 protected:
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed opening is recorded
  // here and null is returned. Callers must assert the pointer before they use it.
  std::unique_ptr<EventLog> Open() {
    std::string error;
    std::unique_ptr<EventLog> log = EventLog::Open(dir_.path(), &error);
    EXPECT_TRUE(log) << error;
    return log;
  }
  // GoogleTest builds a new fixture for each test, so no test sees another's files. The folder
  // object also outlives the logs that a test body holds.
  qxtest::TempDir dir_;
};

TEST_F(JournalFolder, ReadsEveryRecordNewestFirst) {
  // The event ids probe the 32-bit unsigned range: 4000000000 fits, though it would overflow a
  // signed integer, while "-5", 4294967296 (one past the largest value) and "12x" all read as 0.
  // The last record has no identifier, facility or priority, so it shows the defaults: an empty
  // source, the log chosen by transport, and type information.
  qxtest::WriteJournal(dir_.File("a.journal"),
                       {
                           {1'000'000,
                            {{"SYSLOG_IDENTIFIER", "shop"},
                             {"SYSLOG_FACILITY", "1"},
                             {"PRIORITY", "3"},
                             {"EVENT_ID", "4000000000"}}},
                           {2'000'000,
                            {{"SYSLOG_IDENTIFIER", "sshd"},
                             {"SYSLOG_FACILITY", "10"},
                             {"PRIORITY", "4"},
                             {"EVENT_ID", "-5"}}},
                           {2'500'000,
                            {{"SYSLOG_IDENTIFIER", "kernel"},
                             {"_TRANSPORT", "kernel"},
                             {"SYSLOG_FACILITY", "0"},
                             {"PRIORITY", "6"},
                             {"EVENT_ID", "4294967296"}}},
                           {3'000'000, {{"_TRANSPORT", "stdout"}, {"EVENT_ID", "12x"}}},
                       });
  // A second file: the journal merges them by time.
  qxtest::WriteJournal(dir_.File("b.journal"), {{2'200'000,
                                                 {{"SYSLOG_IDENTIFIER", "cron"},
                                                  {"SYSLOG_FACILITY", "9"},
                                                  {"PRIORITY", "2"},
                                                  {"EVENT_ID", "17"}}}});
  auto log = Open();
  ASSERT_TRUE(log);
  // The cron record at 2'200'000 comes from the second file and must land between two records of
  // the first, which reading one file after the other would not give.
  EXPECT_EQ(ReadAll(*log),
            (std::vector<Seen>{
                {3'000'000, LogName::kApplication, "", 0, EventType::kInformation},
                {2'500'000, LogName::kSystem, "kernel", 0, EventType::kInformation},
                {2'200'000, LogName::kSystem, "cron", 17, EventType::kError},
                {2'000'000, LogName::kSecurity, "sshd", 0, EventType::kWarning},
                {1'000'000, LogName::kApplication, "shop", 4000000000u, EventType::kError},
            }));
}

TEST_F(JournalFolder, ReadsOneSourceOnly) {
  // "Shop" differs from the chosen source only in case and "shopping" only begins with it, so
  // neither may be selected.
  qxtest::WriteJournal(dir_.File("a.journal"),
                       {
                           {1'000'000, {{"SYSLOG_IDENTIFIER", "shop"}}},
                           {2'000'000, {{"SYSLOG_IDENTIFIER", "Shop"}}},
                           {3'000'000, {{"SYSLOG_IDENTIFIER", "shop"}, {"EVENT_ID", "7"}}},
                           {4'000'000, {{"SYSLOG_IDENTIFIER", "shopping"}}},
                       });
  auto log = Open();
  ASSERT_TRUE(log);
  std::string error;
  ASSERT_TRUE(log->OnlySource("shop", &error)) << error;
  EXPECT_EQ(ReadAll(*log),
            (std::vector<Seen>{
                {3'000'000, LogName::kApplication, "shop", 7, EventType::kInformation},
                {1'000'000, LogName::kApplication, "shop", 0, EventType::kInformation},
            }));

  // Another source replaces the first.
  auto other = Open();
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->OnlySource("Shop", &error)) << error;
  ASSERT_TRUE(other->OnlySource("shopping", &error)) << error;
  // If the two choices added up, the "Shop" record at 2'000'000 would follow this one.
  EXPECT_EQ(ReadAll(*other), (std::vector<Seen>{{4'000'000, LogName::kApplication, "shopping", 0,
                                                 EventType::kInformation}}));
}

TEST_F(JournalFolder, RefusesAFolderWithoutReadableJournal) {
  std::string error;
  // A missing folder fails in the opening itself, and the message must name the folder. The two
  // cases below open without error but hold no journal data, which Open detects by a disk usage of
  // zero.
  EXPECT_FALSE(EventLog::Open(dir_.File("missing"), &error));
  EXPECT_NE(error.find(dir_.File("missing")), std::string::npos) << error;

  error.clear();
  EXPECT_FALSE(EventLog::Open(dir_.path(), &error));  // empty
  EXPECT_NE(error.find("no readable journal file"), std::string::npos) << error;

  qxtest::WriteFile(dir_.File("damaged.journal"), "LPKSHHRH but not a journal at all");
  // The damaged file must give the same message as the empty folder, so text left from the
  // previous call would let the check below pass by itself.
  error.clear();
  EXPECT_FALSE(EventLog::Open(dir_.path(), &error));
  EXPECT_NE(error.find("no readable journal file"), std::string::npos) << error;
}

// A machine whose journal folders hold no journal file, as on a machine without
// systemd: the journal of this machine is refused, and the reason names it.
TEST(ThisMachinesJournal, IsRefusedWhenThereIsNone) {
  std::string why_not;
  std::optional<std::string> error = qxtest::RunWithEmptyFolders(
      {"/var/log/journal", "/run/log/journal"},
      [] {
        std::string error;
        // Returning "opened" on success makes an unexpected journal show up as a plain mismatch in
        // the comparison below.
        return EventLog::Open("", &error) ? std::string("opened") : error;
      },
      &why_not);
  // No value means that the call could not be run with the folders emptied; that says nothing
  // about Open, so the test is skipped with the reason.
  if (!error) GTEST_SKIP() << why_not;
  EXPECT_EQ(*error, "no readable journal file on this machine");
}

TEST_F(JournalFolder, ReadsTheGoodFilesBesideADamagedOne) {
  qxtest::WriteFile(dir_.File("damaged.journal"), "not a journal");
  qxtest::WriteJournal(dir_.File("a.journal"), {{5'000'000, {{"SYSLOG_IDENTIFIER", "shop"}}}});
  auto log = Open();
  ASSERT_TRUE(log);
  // The good file alone makes the disk usage nonzero, so Open succeeds, and the damaged one adds
  // neither a record nor an error.
  EXPECT_EQ(ReadAll(*log).size(), 1u);
}

}  // namespace
}  // namespace eventlog
