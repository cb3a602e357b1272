// The event-log probe on journal files that the tests write into the folder of the
// EventLogDirectory setting, directly and through the Monitor object.
#include "engine/probes/event_log_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "common/monitor.h"
#include "engine/probe_set.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "tests/support/journal_files.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using qxtest::JournalEntry;
using qxtest::NowUsec;
using qxtest::WriteJournal;

constexpr int64_t kSecond = 1'000'000;

TEST(EventTypeWords, AcceptTheirTypes) {
  struct Case {
    const char* word;
    uint32_t types;
  };
  const Case cases[] = {
      {"", ~0u},      {"ALL", ~0u},  {"all", ~0u},         {"Information", 4},
      {"WARNING", 2}, {"error", 1},  {"Audit Success", 8}, {"audit failure", 16},
      {"Errors", 0},  {" Error", 0}, {"Critical", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptedEventTypes(c.word), c.types) << c.word;
}

TEST(EventIds, AreReadAsDecimalTakenAs32Bits) {
  EXPECT_EQ(ParseEventId("42"), 42u);
  EXPECT_EQ(ParseEventId(" 42abc"), 42u);
  EXPECT_EQ(ParseEventId("abc"), 0u);
  EXPECT_EQ(ParseEventId("3221225572"), 3221225572u);
  EXPECT_EQ(ParseEventId("-1073741724"), 3221225572u);
  EXPECT_EQ(ParseEventId("+7"), 7u);
}

TEST(EventLogMarks, MoveOnlyForward) {
  EventLogMark mark(100);
  mark.MoveTo(50);
  EXPECT_EQ(mark.usec(), 100);
  mark.MoveTo(150);
  EXPECT_EQ(mark.usec(), 150);
  EXPECT_GE(EventLogMark().usec(), NowUsec() - 60 * kSecond);  // starts about now
}

// An entry of the Application log (facility user) unless fields say otherwise.
JournalEntry Event(int64_t time, const std::string& source, const std::string& id,
                   const std::string& priority, const std::string& facility = "1") {
  JournalEntry entry{time, {{"SYSLOG_IDENTIFIER", source}, {"PRIORITY", priority}}};
  if (!id.empty()) entry.fields.push_back({"EVENT_ID", id});
  if (!facility.empty()) entry.fields.push_back({"SYSLOG_FACILITY", facility});
  return entry;
}

class EventLogProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { registry::SetSetting("EventLogDirectory", dir_.path()); }

  // A search of this machine ("NULL") with a mark of its own at `since`.
  std::string Search(int64_t since, const std::string& log_type, const std::string& source,
                     const std::string& id, const std::string& type) {
    EventLogMark mark(since);
    return probe_.Search("NULL", log_type, source, id, type, mark);
  }

  std::string File(const std::string& name) { return dir_.File(name); }

  qxtest::ScopedRegistry registry_;
  qxtest::TempDir dir_;
  CEventLogProbe probe_;
  const int64_t t0_ = NowUsec();
};

TEST_F(EventLogProbeTest, FiltersByLogSourceIdentifierAndType) {
  WriteJournal(File("a.journal"),
               {
                   Event(t0_ + 1 * kSecond, "shop", "1000", "3"),              // Application error
                   Event(t0_ + 2 * kSecond, "shop", "1001", "4"),              // warning
                   Event(t0_ + 3 * kSecond, "sshd", "4625", "5", "10"),        // Security
                   Event(t0_ + 4 * kSecond, "cron", "", "2", "9"),             // System error, id 0
                   Event(t0_ + 5 * kSecond, "vault", "3221225572", "6", "1"),  // high id
               });
  struct Case {
    const char* log_type;
    const char* source;
    const char* id;
    const char* type;
    const char* status;
  };
  const Case cases[] = {
      {"Application", "shop", "1000", "Error", "ALERT"},
      {"Application", "shop", "", "", "ALERT"},
      {"Application", "shop", "", "Warning", "ALERT"},
      {"Application", "shop", "1001", "Error", "OK"},      // 1001 is a warning
      {"Application", "shop", "1002", "", "OK"},           // no such identifier
      {"Application", "Shop", "", "", "OK"},               // the source keeps its case
      {"Application", "shop", "", "Information", "OK"},    // the shop wrote no information
      {"Application", "shop", "", "Audit Success", "OK"},  // the journal has no audits
      {"Application", "shop", "", "Fatal", "OK"},          // a word outside the table
      {"application", "shop", "1000", "error", "ALERT"},   // names in any case
      {"System", "shop", "", "", "OK"},                    // the shop writes to Application
      {"Security", "sshd", "4625", "Information", "ALERT"},
      {"Application", "sshd", "", "", "OK"},
      {"System", "cron", "0", "Error", "ALERT"},  // no EVENT_ID reads as 0
      {"System", "cron", "", "ALL", "ALERT"},
      {"Application", "vault", "-1073741724", "", "ALERT"},  // the whole 32 bits count
      {"Application", "vault", "3221225572", "Information", "ALERT"},
      {"ALL", "cron", "", "", "ALERT"},
      {"all", "sshd", "", "", "ALERT"},
      {"Application, System", "cron", "", "", "ALERT"},
      {"Security,System", "shop", "", "", "OK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Search(t0_, c.log_type, c.source, c.id, c.type), c.status)
        << c.log_type << "|" << c.source << "|" << c.id << "|" << c.type;
  }
}

TEST_F(EventLogProbeTest, ReportsEachNewEventOnce) {
  EventLogMark mark(t0_);
  WriteJournal(File("a.journal"),
               {Event(t0_ - 5 * kSecond, "shop", "7", "3"),  // before the mark
                Event(t0_ + 100'000, "shop", "7", "3"), Event(t0_ + 200'000, "other", "7", "3")});
  EXPECT_EQ(probe_.Search("", "Application", "shop", "7", "Error", mark), "ALERT");
  EXPECT_EQ(mark.usec(), t0_ + 100'000);
  EXPECT_EQ(probe_.Search("", "Application", "shop", "7", "Error", mark), "OK");

  // A newer one, written later but within the same second as the one reported.
  WriteJournal(File("b.journal"), {Event(t0_ + 300'000, "shop", "7", "3")});
  EXPECT_EQ(probe_.Search("", "Application", "shop", "7", "Error", mark), "ALERT");
  EXPECT_EQ(mark.usec(), t0_ + 300'000);
  EXPECT_EQ(probe_.Search("", "Application", "shop", "7", "Error", mark), "OK");
}

TEST_F(EventLogProbeTest, NeverReportsEventsOlderThanTheMark) {
  WriteJournal(File("a.journal"),
               {Event(t0_ - 5 * kSecond, "shop", "7", "3"), Event(t0_, "shop", "7", "3")});
  EXPECT_EQ(Search(t0_, "Application", "shop", "", ""), "OK");
  EXPECT_EQ(Search(t0_ - 1, "Application", "shop", "", ""), "ALERT");
}

TEST_F(EventLogProbeTest, EachMarkSeesTheEventsItHasNotReported) {
  // Two profiles watching for the same event: one's report does not hide it from the
  // other.
  EventLogMark first(t0_), second(t0_);
  WriteJournal(File("a.journal"), {Event(t0_ + kSecond, "shop", "7", "3")});
  EXPECT_EQ(probe_.Search("", "Application", "shop", "", "", first), "ALERT");
  EXPECT_EQ(probe_.Search("", "Application", "shop", "", "", first), "OK");
  EXPECT_EQ(probe_.Search("", "Application", "shop", "", "", second), "ALERT");
}

TEST_F(EventLogProbeTest, SearchesTheLogsOfAllInOrderUntilAMatch) {
  // Application's event is the older one: a search of System first would move the mark
  // past it.
  WriteJournal(File("a.journal"), {Event(t0_ + 1 * kSecond, "shop", "", "3", "1"),
                                   Event(t0_ + 2 * kSecond, "shop", "", "3", "3")});
  EventLogMark mark(t0_);
  EXPECT_EQ(probe_.Search("", "ALL", "shop", "", "", mark), "ALERT");
  EXPECT_EQ(mark.usec(), t0_ + 1 * kSecond);
  EXPECT_EQ(probe_.Search("", "ALL", "shop", "", "", mark), "ALERT");
  EXPECT_EQ(mark.usec(), t0_ + 2 * kSecond);
  EXPECT_EQ(probe_.Search("", "ALL", "shop", "", "", mark), "OK");
}

TEST_F(EventLogProbeTest, ReadsThisMachineUnderItsNames) {
  WriteJournal(File("a.journal"), {Event(t0_ + kSecond, "shop", "", "3")});
  for (const char* server : {"", "NULL", "null", "localhost", "127.0.0.1"}) {
    EventLogMark mark(t0_);
    EXPECT_EQ(probe_.Search(server, "Application", "shop", "", "", mark), "ALERT") << server;
  }
}

TEST_F(EventLogProbeTest, ALogThatCannotBeReadIsNoResponse) {
  WriteJournal(File("a.journal"), {Event(t0_ + kSecond, "shop", "", "3")});
  EventLogMark mark(t0_);
  // Another machine's log, a log that does not exist, an empty list item.
  for (const char* server : {"192.0.2.1", "no-such-host.invalid"}) {
    EXPECT_EQ(probe_.Search(server, "Application", "shop", "", "", mark), "NO RESPONSE") << server;
  }
  for (const char* logs : {"Setup", "", "Application,", "DNS Server"}) {
    EXPECT_EQ(probe_.Search("", logs, "nobody", "", "", mark), "NO RESPONSE") << logs;
  }
  // A match in a log that can be read still counts.
  EXPECT_EQ(probe_.Search("", "Setup,Application", "shop", "", "", mark), "ALERT");
  EXPECT_EQ(mark.usec(), t0_ + kSecond);
}

TEST_F(EventLogProbeTest, AnUnreadableJournalIsNoResponse) {
  EventLogMark mark(t0_);
  EXPECT_EQ(probe_.Search("", "Application", "shop", "", "", mark), "NO RESPONSE");  // empty
  qxtest::WriteFile(File("damaged.journal"), "LPKSHHRH and then nothing a journal holds");
  EXPECT_EQ(probe_.Search("", "Application", "shop", "", "", mark), "NO RESPONSE");
  registry::SetSetting("EventLogDirectory", File("missing"));
  EXPECT_EQ(probe_.Search("", "ALL", "shop", "", "", mark), "NO RESPONSE");
}

// Standard error over many searches: each cause once, whatever the number of searches
// and logs that meet it; the journal read again once; then its fault again.
TEST_F(EventLogProbeTest, SaysWhatCannotBeReadOncePerCause) {
  const std::string prefix = "quolvanix[" + std::to_string(::getpid()) + "] ";
  const std::string warning = prefix + "warning: event log search: ";
  // What five searches of `logs` on `server` say.
  auto searches = [&](const std::string& server, const std::string& logs) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) {
      EventLogMark mark(t0_);
      probe_.Search(server, logs, "shop", "", "", mark);
    }
    return testing::internal::GetCapturedStderr();
  };
  struct Step {
    const char* server;
    const char* logs;
    std::string said;
  };
  const Step steps[] = {
      {"", "ALL", warning + "no readable journal file in " + dir_.path() + "\n"},
      {"", "Application", ""},  // the same cause
      {"far-away.invalid", "ALL",
       warning + "the event log of far-away.invalid cannot be read: only this machine's journal "
                 "is read\n"},
      {"", "Setup",
       warning + "there is no event log \"Setup\" (the logs are Application, Security and "
                 "System)\n"},
      {"", "ALL", ""},  // each subject keeps its own cause
  };
  for (const Step& step : steps)
    EXPECT_EQ(searches(step.server, step.logs), step.said) << step.server << "|" << step.logs;

  WriteJournal(File("a.journal"), {Event(t0_ + kSecond, "shop", "", "3")});
  // The recovery counts the searches that met the fault after it was said: 5 of "ALL"
  // (three logs each) and 5 of "Application" and "ALL" each.
  const std::string read_again = searches("", "ALL");
  const std::string time = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)";
  EXPECT_TRUE(std::regex_match(
      read_again, std::regex(std::regex_replace(
                                 prefix + "info: event log search: the journal in " + dir_.path(),
                                 std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                             " is read again; the fault said before came again 34 times from " +
                             time + " to " + time + "\n")))
      << read_again;
  EXPECT_EQ(searches("", "ALL"), "");
  registry::SetSetting("EventLogDirectory", File("missing"));
  const std::string missing = searches("", "ALL");
  EXPECT_EQ(missing.rfind(warning, 0), 0u) << missing;
  EXPECT_NE(missing.find(File("missing")), std::string::npos) << missing;
  EXPECT_EQ(std::count(missing.begin(), missing.end(), '\n'), 1) << missing;
}

TEST_F(EventLogProbeTest, AnswersThroughTheMonitorObject) {
  com::ComPtr<qx::IMonitor> monitor;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdMonitor, &monitor), com::S_OK);
  // A one-shot call searches each log whole, also for events written before the object
  // was made, and finds them again on every call.
  int64_t made = NowUsec();
  WriteJournal(File("a.journal"), {Event(made - kSecond, "shop", "9", "4")});
  std::string status, update;
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(monitor->NTEventLog("NULL", "ALL", "shop", "9", "Warning", &update, &status),
              com::S_OK);
    EXPECT_EQ(status, "ALERT") << call;
  }
  EXPECT_TRUE(std::regex_match(update, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"))) << update;
  ASSERT_EQ(monitor->NTEventLog("NULL", "ALL", "shop", "10", "Warning", &update, &status),
            com::S_OK);
  EXPECT_EQ(status, "OK");
  ASSERT_EQ(monitor->NTEventLog("far-away.invalid", "ALL", "shop", "9", "", &update, &status),
            com::S_OK);
  EXPECT_EQ(status, "NO RESPONSE");
}

}  // namespace
}  // namespace engine
