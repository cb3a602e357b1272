// CEventLogProbe: the probe of the "Windows Event Log" profiles. It searches logs of
// this machine's journal for an event newer than a last-seen mark, of a given source,
// identifier and type, and answers "ALERT" when it finds one. Any number of threads
// may search at once; each search keeps its reading to itself, and a mark is read and
// moved atomically. What cannot be read is said on standard error once per cause for
// all the searches of one probe (qxlog::OncePerCause).
#ifndef QX_ENGINE_PROBES_EVENT_LOG_PROBE_H_
#define QX_ENGINE_PROBES_EVENT_LOG_PROBE_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log/once_per_cause.h"

namespace engine {

// The time of the newest event that searches have reported to one owner, in
// microseconds: only events written after it are new. Each event-log profile keeps a
// mark of its own, so a match for one profile never hides events from another, and an
// event in the same second as the last one reported is still new.
class EventLogMark {
 public:
  // Starts at the current time: events written before it are never reported.
  EventLogMark();
  explicit EventLogMark(int64_t usec) : usec_(usec) {}

  int64_t usec() const { return usec_.load(); }
  // Moves the mark to `usec` when that is later; never back.
  void MoveTo(int64_t usec);

 private:
  std::atomic<int64_t> usec_;
};

// The event types (eventlog::EventType bits) that an event-type word accepts, compared in
// any letter case: "" and "ALL" every type, "Information", "Warning", "Error", "Audit
// Success" and "Audit Failure" their own; any other word none.
uint32_t AcceptedEventTypes(std::string_view word);

// An event identifier text read as a decimal number (leading blanks, a sign, digits;
// no digits read as 0), taken as the 32 bits of the identifier: "-1073741724" and
// "3221225572" name the same one.
uint32_t ParseEventId(std::string_view text);

class CEventLogProbe {
 public:
  enum class Found {
    kNothing,     // no new matching event
    kMatch,       // a new matching event; the mark has moved to it
    kUnreadable,  // the log could not be read (the reason is logged)
  };

  // Searches the log `log_name` ("Application", "Security" or "System", any case) of
  // `server`, newest event first, for an event written after `mark` whose source equals
  // `source_name` exactly, whose identifier is that of `event_id` (any, when empty) and
  // whose type `event_type` accepts. The journal read is this machine's, or the files in
  // the folder of the setting "EventLogDirectory" when it is set; another server's log
  // cannot be read. Why a log cannot be read is said once per cause: of a log name, of a
  // server, of the journal (whose recovery is said too).
  Found SearchLog(const std::string& server, const std::string& log_name,
                  const std::string& source_name, const std::string& event_id,
                  const std::string& event_type, EventLogMark& mark) const;

  // Searches the comma list of logs `log_type` ("ALL" for "Application,Security,System")
  // in its order, until one has a match: "ALERT". Otherwise "NO RESPONSE" when a log
  // could not be read, else "OK". A log not read while this process had no descriptor
  // to spare is no poll: throws PollNotMade (poll_shortage.h).
  std::string Search(const std::string& server, const std::string& log_type,
                     const std::string& source_name, const std::string& event_id,
                     const std::string& event_type, EventLogMark& mark) const;

 private:
  mutable qxlog::OncePerCause faults_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_EVENT_LOG_PROBE_H_
