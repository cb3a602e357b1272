/*
 * Checks which record kind a service type name leads to, and that new records are cleared and copy
 * as independent values.
 */
#include "engine/scheduler/profile_records.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(RecordKindOf, ChoosesByServiceTypeInAnyCase) {
  // The lower-case entries show that case is ignored. "My Service" shows that sharing a word with
  // a known name is not enough: the whole name must match.
  const std::pair<const char*, RecordKind> cases[] = {
      {"Windows Event Log", RecordKind::kEventLog},
      {"windows event log", RecordKind::kEventLog},
      {"Windows Service", RecordKind::kService},
      {"SQL Query", RecordKind::kSql},
      {"sql query", RecordKind::kSql},
      {"CPU Utilization", RecordKind::kUtilization},
      {"Memory Usage", RecordKind::kUtilization},
      {"disk utilization", RecordKind::kUtilization},
      {"http", RecordKind::kHttp},
      {"https(SSL)", RecordKind::kHttp},
      {"ping", RecordKind::kHttp},
      {"FTP", RecordKind::kHttp},  // a TCP port type
      {"My Service", RecordKind::kHttp},
      {"", RecordKind::kHttp},
  };
  // The name is streamed so that a failure tells which entry broke.
  for (const auto& [name, kind] : cases) EXPECT_EQ(RecordKindOf(name), kind) << name;
}

TEST(ProfileRecords, StartClearedAndCopyAsValues) {
  SqlProfileRecord record;
  EXPECT_EQ(record.profileId, -1);
  EXPECT_EQ(record.pollPeriod, "0");
  EXPECT_EQ(record.timeout, "0");
  EXPECT_EQ(record.dataSource, "");
  EXPECT_EQ(record.enabled, 0);
  // No reset was called: a new row must already look like a reset one.
  EXPECT_EQ(record.resultRow.profileId, -1);
  EXPECT_EQ(record.resultRow.statusWord, "NULL");
  EXPECT_EQ(record.alertSlots.size(), 6u);
  EXPECT_EQ(EventLogProfileRecord().alertSlots.size(), 1u);
  EXPECT_EQ(ServiceProfileRecord().alertSlots.size(), 5u);
  EXPECT_EQ(UtilizationProfileRecord().alertSlots.size(), 2u);
  EXPECT_EQ(UtilizationProfileRecord().utilizationThreshold, "");

  // Index 5 is the last of the six SQL slots.
  record.alertSlots[5].toList = "a@example.org";
  record.resultRow.alarmFlag = 1;
  // Changes to the copy, in a slot and in the row, must not reach the source.
  SqlProfileRecord copy = record;
  copy.alertSlots[5].toList = "b@example.org";
  copy.resultRow.alarmFlag = 0;
  EXPECT_EQ(record.alertSlots[5].toList, "a@example.org");
  EXPECT_EQ(record.resultRow.alarmFlag, 1);
}

}  // namespace
}  // namespace engine
