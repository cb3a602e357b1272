// The result row of one measured web poll that the engine's logging tests write and read
// back. Any thread.
#ifndef QX_TESTS_ENGINE_SAMPLE_RESULT_ROW_H_
#define QX_TESTS_ENGINE_SAMPLE_RESULT_ROW_H_

#include "common/monitor_result_row.h"

namespace engine {

// A "SLOW RESPONSE" poll of profile 7 "shop" with every measurement but the completion
// time with objects, and an alert sent.
inline qx::MonitorResultRow SampleResultRow() {
  qx::MonitorResultRow row;
  row.profileId = 7;
  row.serviceType = "http";
  row.profileName = "shop";
  row.target = "shop.example.org";
  row.statusWord = "SLOW RESPONSE";
  row.responseTime = "1200";
  row.completionTime = "2350";
  row.completionTimeInclude = "NULL";
  row.throughput = "1.250";
  row.lastUpdate = "2024/03/05 07:08:09";
  row.alarmFlag = 1;
  return row;
}

}  // namespace engine

#endif  // QX_TESTS_ENGINE_SAMPLE_RESULT_ROW_H_
