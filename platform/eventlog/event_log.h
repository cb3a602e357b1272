// The event records of this machine as the monitor reads them: the systemd journal (or
// the journal files of one folder), newest record first, each sorted into one of three
// logs. An EventLog is one open reading, used on one thread at a time; the free
// functions are pure and safe on any thread.
#ifndef QX_PLATFORM_EVENTLOG_EVENT_LOG_H_
#define QX_PLATFORM_EVENTLOG_EVENT_LOG_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sd_journal;

namespace eventlog {

// The logs that records are sorted into, by their syslog facility (LogOf).
enum class LogName { kApplication, kSecurity, kSystem };

// Record types, numbered as the event types that searches name. The journal's records
// are only ever errors, warnings or information (TypeOfPriority); the audit types exist
// so that a search may name them, and match nothing.
enum class EventType : uint32_t {
  kError = 1,
  kWarning = 2,
  kInformation = 4,
  kAuditSuccess = 8,
  kAuditFailure = 16,
};

struct EventRecord {
  int64_t time_usec = 0;  // when the journal took the record, microseconds since the epoch
  LogName log = LogName::kApplication;
  std::string source;     // SYSLOG_IDENTIFIER; empty when the record has none
  uint32_t event_id = 0;  // EVENT_ID in decimal; 0 when absent or not a 32-bit number
  EventType type = EventType::kInformation;
};

// "Application", "Security" or "System" in any letter case; nullopt for any other text.
std::optional<LogName> ParseLogName(std::string_view text);

// The log of a record. By its syslog facility when it has one: auth (4), authpriv (10)
// and audit (13) are Security; user (1) and local0-local7 (16-23) are Application; every
// other facility (kern, mail, daemon, syslog, cron, ...) is System. A record without a
// facility goes by its transport: "kernel" is System, "audit" is Security, anything else
// (a service's standard output, a program's own journal entries) is Application.
LogName LogOf(std::optional<int> facility, std::string_view transport);

// The type of a record of syslog priority `priority`: 0-3 error, 4 warning, 5-7 and a
// record without a priority information.
EventType TypeOfPriority(std::optional<int> priority);

// Where the journal of `directory` is, as messages name it: "on this machine" for the
// empty text, else "in " and the folder.
std::string JournalPlace(const std::string& directory);

class EventLog {
 public:
  // Opens the journal files in `directory`, or, when it is empty, this machine's system
  // and user journals. Null with *error set when the journal cannot be opened or no
  // journal file in it can be read (a folder of damaged files, a machine that keeps no
  // journal, a reader without the right to the files).
  static std::unique_ptr<EventLog> Open(const std::string& directory, std::string* error);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // From now on reads only the records of `source` (compared exactly). The journal keeps
  // an index of sources, so a search for one source never walks the others' records.
  bool OnlySource(std::string_view source, std::string* error);

  // The next older record, beginning with the newest. False at the oldest record, and
  // when reading failed: then *error says why.
  bool Previous(EventRecord* record, std::string* error);

 private:
  explicit EventLog(sd_journal* journal) : journal_(journal) {}

  sd_journal* journal_;
  bool positioned_ = false;  // at the tail, so that Previous reads the newest record
};

}  // namespace eventlog

#endif  // QX_PLATFORM_EVENTLOG_EVENT_LOG_H_
