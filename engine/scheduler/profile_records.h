// The engine's records of the profiles it monitors, one kind per way of probing: each
// holds what its worker needs for a whole run, the profile's alert slots and its result
// row. Records are values (copies share nothing). The loader writes a record before its
// worker starts; afterwards only that worker writes it, except the row's alarm flag.
#ifndef QX_ENGINE_SCHEDULER_PROFILE_RECORDS_H_
#define QX_ENGINE_SCHEDULER_PROFILE_RECORDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/monitor_result_row.h"

namespace engine {

// How the engine alerts for one status of one profile. The eight method lists are
// joined by "," without blanks; a slot sends something when one of them is not empty.
struct AlertSlot {
  std::string toList;       // e-mail addresses of the TO recipients
  std::string ccList;       // e-mail addresses of the CC recipients
  std::string bccList;      // e-mail addresses of the BCC recipients
  std::string programList;  // programs, each optionally followed by "+" and parameters
  std::string icqList;      // ICQ numbers
  std::string httpList;     // URLs, each optionally followed by "+" and a query
  std::string popupHosts;   // hosts that get the pop-up message
  std::string trapHosts;    // SNMP managers that get a trap
  std::string message;      // one-line alert message, the trap's text
  std::string smtpServer;
  std::string sender;
  std::string subject;
  std::string body;       // long alert text: mail body and pop-up text
  std::string shortText;  // short alert text: subject of the ICQ mail
};

// Which record a profile gets, by its service type name compared without regard to
// case: "Windows Event Log", "Windows Service", "SQL Query", the three utilization
// types; any other name (web pages, "ping", every TCP port type) is probed as kHttp.
enum class RecordKind { kHttp, kSql, kEventLog, kService, kUtilization };
RecordKind RecordKindOf(std::string_view serviceType);

// Every record starts cleared: profile number -1, polling period and thresholds "0",
// other texts empty, flags 0, slots empty, the row as ResetResultRow leaves it. Times
// are decimal milliseconds as stored; numbers stored as integers are their decimal
// text; a value that could not be read is the empty text.

struct HttpProfileRecord {
  static constexpr int kSlots = 5;  // statuses 1-5

  int32_t profileId = -1;
  std::string serviceType;  // as stored
  std::string profileName;
  std::string target;  // URL, or host name or address
  std::string pollPeriod = "0";
  std::string responseThreshold = "0";
  std::string completionThreshold = "0";
  std::string throughputThreshold = "0";
  std::string timeout = "0";
  int32_t collectData = 0;
  int32_t enabled = 0;
  std::array<AlertSlot, kSlots> alertSlots;
  qx::MonitorResultRow resultRow;
};

struct SqlProfileRecord {
  static constexpr int kSlots = 6;  // statuses 1-5 and "SQL ERROR"

  int32_t profileId = -1;
  std::string serviceType;
  std::string profileName;
  std::string dataSource;  // ODBC data source name
  std::string sqlLogin;
  std::string sqlPassword;
  std::string sqlStatement;
  std::string pollPeriod = "0";
  std::string responseThreshold = "0";
  std::string completionThreshold = "0";
  std::string throughputThreshold = "0";
  std::string timeout = "0";
  int32_t collectData = 0;
  int32_t enabled = 0;
  std::array<AlertSlot, kSlots> alertSlots;
  qx::MonitorResultRow resultRow;
};

struct EventLogProfileRecord {
  static constexpr int kSlots = 1;  // "ALERT"

  int32_t profileId = -1;
  std::string serviceType;
  std::string profileName;
  std::string server;  // whose event log is read
  std::string logType;
  std::string sourceName;
  std::string eventId;
  std::string eventType;
  std::string pollPeriod = "0";
  int32_t enabled = 0;
  std::array<AlertSlot, kSlots> alertSlots;
  qx::MonitorResultRow resultRow;
};

struct ServiceProfileRecord {
  static constexpr int kSlots = 5;  // RUNNING, STOPPED, PAUSED, PENDING, NO RESPONSE

  int32_t profileId = -1;
  std::string serviceType;
  std::string profileName;
  std::string server;  // that runs the service
  std::string ntServiceName;
  std::string pollPeriod = "0";
  int32_t enabled = 0;
  std::array<AlertSlot, kSlots> alertSlots;
  qx::MonitorResultRow resultRow;
};

struct UtilizationProfileRecord {
  static constexpr int kSlots = 2;  // CPU BUSY or MEMORY LOW, and NO RESPONSE

  int32_t profileId = -1;
  std::string serviceType;
  std::string profileName;
  std::string server;                // whose CPU, memory or disk is measured
  std::string utilizationThreshold;  // percent
  std::string pollPeriod = "0";
  int32_t collectData = 0;
  int32_t enabled = 0;
  std::array<AlertSlot, kSlots> alertSlots;
  qx::MonitorResultRow resultRow;
};

}  // namespace engine

#endif  // QX_ENGINE_SCHEDULER_PROFILE_RECORDS_H_
