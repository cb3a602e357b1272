// The code tables every deliverable shares: status words and their codes, the built-in
// service types, metrics, profile parameters and alert methods, as the database's fixed
// rows number and name them. Constants and pure functions; usable from any thread.
#ifndef QX_COMMON_CODES_H_
#define QX_COMMON_CODES_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace qx {

// --- Status words (table STATUS) ---

// Status codes, the STATUS table's SSRFNBR; 0 stands for a word without a code.
enum StatusCode : int32_t {
  kStatusNone = 0,
  kStatusSlowResponse = 1,
  kStatusSlowCompletion = 2,
  kStatusNoResponse = 3,
  kStatusNoCompletion = 4,
  kStatusLowThroughput = 5,
  kStatusOk = 6,
  kStatusInactive = 7,
  kStatusAlert = 8,
  kStatusCpuBusy = 9,
  kStatusMemoryLow = 10,
  kStatusRunning = 11,
  kStatusStopped = 12,
  kStatusPaused = 13,
  kStatusPending = 14,
  kStatusSqlError = 15,
};
inline constexpr int32_t kLastStatusCode = kStatusSqlError;

inline constexpr std::string_view kWordSlowResponse = "SLOW RESPONSE";
inline constexpr std::string_view kWordSlowCompletion = "SLOW COMPLETION";
inline constexpr std::string_view kWordNoResponse = "NO RESPONSE";
inline constexpr std::string_view kWordNoCompletion = "NO COMPLETION";
inline constexpr std::string_view kWordLowThroughput = "LOW THROUGHPUT";
inline constexpr std::string_view kWordOk = "OK";
inline constexpr std::string_view kWordInactive = "INACTIVE";
inline constexpr std::string_view kWordAlert = "ALERT";
inline constexpr std::string_view kWordCpuBusy = "CPU BUSY";
inline constexpr std::string_view kWordMemoryLow = "MEMORY LOW";
inline constexpr std::string_view kWordRunning = "RUNNING";
inline constexpr std::string_view kWordStopped = "STOPPED";
inline constexpr std::string_view kWordPaused = "PAUSED";
inline constexpr std::string_view kWordPending = "PENDING";
inline constexpr std::string_view kWordSqlError = "SQL ERROR";

// Words of result rows that have no code: a value or status not measured (or reset), a
// profile loaded and not yet polled, a disabled profile, a utilization profile on a host
// that cannot measure it.
inline constexpr std::string_view kWordNull = "NULL";
inline constexpr std::string_view kWordMonitoring = "MONITORING ...";
inline constexpr std::string_view kWordDisabled = "DISABLED";
inline constexpr std::string_view kWordWin98Unsupport = "WIN98 UNSUPPORT";

// Status words by code; index 0 is the empty text.
inline constexpr std::array<std::string_view, kLastStatusCode + 1> kStatusWords = {
    "",
    kWordSlowResponse,
    kWordSlowCompletion,
    kWordNoResponse,
    kWordNoCompletion,
    kWordLowThroughput,
    kWordOk,
    kWordInactive,
    kWordAlert,
    kWordCpuBusy,
    kWordMemoryLow,
    kWordRunning,
    kWordStopped,
    kWordPaused,
    kWordPending,
    kWordSqlError,
};

// Whether two texts are equal without regard to ASCII letter case.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The code of a whole status word compared without regard to case; 0 for any other
// text ("NULL", "DISABLED", words with blanks around them, ...).
constexpr int32_t StatusCodeOf(std::string_view word) {
  for (int32_t code = 1; code <= kLastStatusCode; ++code)
    if (EqualsNoCase(word, kStatusWords[code])) return code;
  return kStatusNone;
}

// The word of a status code; the empty text for a number that is no code.
constexpr std::string_view StatusWordOf(int32_t code) {
  return code >= 1 && code <= kLastStatusCode ? kStatusWords[code] : std::string_view();
}

// --- Service types (table SERVTYPE) ---

// STRFNBR of the built-in types. Every other number below kFirstUserServiceType is the
// number of a well-known TCP service type.
inline constexpr int32_t kServiceTypeSqlQuery = 65536;
inline constexpr int32_t kServiceTypeHttp = 65537;
inline constexpr int32_t kServiceTypeWindowsService = 65538;
inline constexpr int32_t kServiceTypeEventLog = 65539;
inline constexpr int32_t kServiceTypeCpu = 65540;
inline constexpr int32_t kServiceTypeMemory = 65541;
inline constexpr int32_t kServiceTypeDisk = 65542;
inline constexpr int32_t kServiceTypeHttps = 65543;
// User-defined TCP service types are numbered from here upward.
inline constexpr int32_t kFirstUserServiceType = 100001;

// STSERV of the built-in types and of "ping"; every part compares these names exactly
// unless it says otherwise.
inline constexpr std::string_view kServiceSqlQuery = "SQL Query";
inline constexpr std::string_view kServiceHttp = "http";
inline constexpr std::string_view kServiceWindowsService = "Windows Service";
inline constexpr std::string_view kServiceEventLog = "Windows Event Log";
inline constexpr std::string_view kServiceCpu = "CPU Utilization";
inline constexpr std::string_view kServiceMemory = "Memory Usage";
inline constexpr std::string_view kServiceDisk = "Disk Utilization";
inline constexpr std::string_view kServiceHttps = "https(SSL)";
inline constexpr std::string_view kServicePing = "ping";

// STCLASS: well-known TCP service, built-in type, user-defined TCP service.
inline constexpr char kServiceClassWellKnown = 'I';
inline constexpr char kServiceClassBuiltIn = 'T';
inline constexpr char kServiceClassUser = 'U';

// The application type of a service type, from its number alone.
constexpr std::string_view AppTypeOf(int32_t service_type) {
  switch (service_type) {
    case kServiceTypeSqlQuery:
      return "SQL";
    case kServiceTypeHttp:
    case kServiceTypeHttps:
      return "WEB";
    case kServiceTypeWindowsService:
    case kServiceTypeEventLog:
    case kServiceTypeCpu:
    case kServiceTypeMemory:
      return "WIN";
    default:
      return "NET";
  }
}

// --- Metrics (table METRICS) ---

enum Metric : int32_t {
  kMetricResponseTime = 1,
  kMetricCompletionTime = 2,
  kMetricCompletionTimeInclude = 3,  // completion time including the page's objects
  kMetricThroughput = 4,
  kMetricTimeout = 5,
  kMetricUtilization = 6,
};

// MTDESC, by which readers find thresholds (compared without regard to case).
inline constexpr std::string_view kMetricDescResponseTime = "Response Time";
inline constexpr std::string_view kMetricDescCompletionTime = "Completion Time";
inline constexpr std::string_view kMetricDescThroughput = "Throughput";
inline constexpr std::string_view kMetricDescTimeout = "Timeout";
inline constexpr std::string_view kMetricDescUtilization = "Utilization";

// The metric names the log classes take; any other name is stored as metric 0.
inline constexpr std::string_view kMetricNameResponseTime = "RESPONSE TIME";
inline constexpr std::string_view kMetricNameCompletionTime = "COMPLETION TIME";
inline constexpr std::string_view kMetricNameCompletionTimeInclude = "COMPLETION TIME INCLUDE";
inline constexpr std::string_view kMetricNameThroughput = "THROUGHPUT";
inline constexpr std::string_view kMetricNameTimeout = "TIMEOUT";  // alarm log only
// Written to the latest results by a poll that measured nothing.
inline constexpr std::string_view kMetricNameUnknown = "UNKNOWN";

// --- Profile parameters (table PARADEFN) ---

enum Parameter : int32_t {
  kParamUrl = 1,  // URL, or host name or address: web page, ping and TCP port profiles
  kParamDataSource = 2,
  kParamLogin = 3,
  kParamPassword = 4,
  kParamSqlStatement = 5,
  kParamServiceServer = 6,
  kParamNtServiceName = 7,
  kParamEventServer = 8,
  kParamLogType = 9,
  kParamSourceName = 10,
  kParamEventId = 11,
  kParamEventType = 12,
  kParamCpuServer = 13,
  kParamMemoryServer = 14,
  kParamDiskServer = 15,
  kParamDiskDrive = 16,
};

// PDDESC of the parameters that readers find by description (compared without regard
// to case). The parameters that lead a group are found as a profile's first parameter.
inline constexpr std::string_view kParamDescDataSource = "Data Source";
inline constexpr std::string_view kParamDescLogin = "Login";
inline constexpr std::string_view kParamDescPassword = "Password";
inline constexpr std::string_view kParamDescSqlStatement = "SQL Statement";
inline constexpr std::string_view kParamDescNtServiceName = "NT Service Name";
inline constexpr std::string_view kParamDescLogType = "Log Type";
inline constexpr std::string_view kParamDescSourceName = "Source Name";
inline constexpr std::string_view kParamDescEventId = "Event ID";
inline constexpr std::string_view kParamDescEventType = "Event Type";
inline constexpr std::string_view kParamDescDiskDrive = "Drive";

// --- Alert methods (table ALERTS, column ALMETHOD) ---

// Recipient names, turned into e-mail addresses or ICQ numbers when monitoring starts.
inline constexpr std::string_view kMethodTo = "TO";
inline constexpr std::string_view kMethodCc = "CC";
inline constexpr std::string_view kMethodBcc = "BCC";
inline constexpr std::string_view kMethodIcq = "ICQ";
// A program, optionally followed by "+" and its parameters.
inline constexpr std::string_view kMethodProgram = "PROGRAM";
// A URL, optionally followed by "+" and its query.
inline constexpr std::string_view kMethodHttp = "HTTP";
// A host that gets the pop-up message.
inline constexpr std::string_view kMethodNtMessage = "NTMESSAGE";
// The address of an SNMP manager.
inline constexpr std::string_view kMethodSnmpTrap = "SNMPTRAP";

}  // namespace qx

#endif  // QX_COMMON_CODES_H_
