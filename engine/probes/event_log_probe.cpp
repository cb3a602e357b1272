/*
 * Search splits the list of logs and hands each item to SearchLog, which opens the journal anew
 * and walks it backwards until a match, or until a record no newer than the caller's mark. A match
 * moves the mark, so the next search with it looks only at later events. Between calls only the
 * mark and the faults already said persist. Each way out of SearchLog says either a fault or a
 * recovery, except when a shortage of descriptors throws instead.
 */
#include "engine/probes/event_log_probe.h"

#include <cctype>
#include <chrono>
#include <limits>

#include "common/codes.h"
#include "engine/probes/poll_shortage.h"
#include "engine/probes/server_name.h"
#include "platform/eventlog/event_log.h"

namespace engine {
namespace {

using eventlog::EventType;

constexpr char kAllLogs[] = "Application,Security,System";

// The casts matter: isspace is undefined for a negative char, as bytes above 127 are where char is
// signed.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

constexpr char kSaid[] = "event log search: ";

}  // namespace

EventLogMark::EventLogMark()
    : usec_(std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count()) {}

void EventLogMark::MoveTo(int64_t usec) {
  int64_t seen = usec_.load();
  // A failed exchange reloads `seen`, so the loop also ends when another thread has moved the mark
  // as far or further. With the mark at 100, MoveTo(50) changes nothing.
  while (seen < usec && !usec_.compare_exchange_weak(seen, usec)) {
  }
}

uint32_t AcceptedEventTypes(std::string_view word) {
  struct Word {
    std::string_view text;
    uint32_t types;
  };
  static constexpr Word kWords[] = {
      {"", ~0u},
      {"ALL", ~0u},
      {"Information", static_cast<uint32_t>(EventType::kInformation)},
      {"Warning", static_cast<uint32_t>(EventType::kWarning)},
      {"Error", static_cast<uint32_t>(EventType::kError)},
      {"Audit Success", static_cast<uint32_t>(EventType::kAuditSuccess)},
      {"Audit Failure", static_cast<uint32_t>(EventType::kAuditFailure)},
  };
  for (const Word& w : kWords) {
    if (qx::EqualsNoCase(word, w.text)) return w.types;
  }
  // No bits accept no record, so an unknown word makes a readable log answer "OK", not "NO
  // RESPONSE".
  return 0;
}

uint32_t ParseEventId(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');  // only the low 32 bits count
  }
  // Unsigned wrapping gives the two's complement: for "-1073741724" the low 32 bits are 4294967296
  // - 1073741724 = 3221225572.
  return static_cast<uint32_t>(negative ? 0 - value : value);
}

CEventLogProbe::Found CEventLogProbe::SearchLog(
    const std::string& server, const std::string& log_name, const std::string& source_name,
    const std::string& event_id, const std::string& event_type, EventLogMark& mark) const {
  auto unreadable = [this](const std::string& subject, const std::string& why) {
    // Comes before the fault is said, so that a shortage of descriptors is not reported as an
    // unreadable log.
    ThrowIfOutOfDescriptors();
    faults_.Fault(subject, kSaid + why);
    return Found::kUnreadable;
  };
  std::optional<eventlog::LogName> log = eventlog::ParseLogName(log_name);
  if (!log) {
    return unreadable("log " + log_name, "there is no event log \"" + log_name +
                                             "\" (the logs are Application, Security and System)");
  }
  if (!IsThisComputer(server)) {
    return unreadable(
        "server " + server,
        "the event log of " + server + " cannot be read: only this machine's journal is read");
  }
  const std::string directory = PollSetting("EventLogDirectory", "");
  // Fault and Cleared must be given this same subject, or a recovery would not be matched to its
  // fault.
  const std::string journal_subject = "journal " + directory;
  std::string error;
  std::unique_ptr<eventlog::EventLog> journal = eventlog::EventLog::Open(directory, &error);
  if (!journal) return unreadable(journal_subject, error);
  // Records without a source have the empty one, which the journal's index cannot select.
  if (!source_name.empty() && !journal->OnlySource(source_name, &error)) {
    return unreadable(journal_subject, error);
  }
  auto read = [&](Found found) {
    faults_.Cleared(journal_subject, std::string(kSaid) + "the journal " +
                                         eventlog::JournalPlace(directory) + " is read again");
    return found;
  };
  const uint32_t types = AcceptedEventTypes(event_type);
  const bool any_id = event_id.empty();
  const uint32_t id = any_id ? 0 : ParseEventId(event_id);
  const int64_t since = mark.usec();
  eventlog::EventRecord record;
  while (journal->Previous(&record, &error)) {
    // An equal time counts as old, which keeps the event reported last from being reported again.
    if (record.time_usec <= since) return read(Found::kNothing);  // every further one is older
    // The source is compared here too, because an empty one was not selected above.
    if (record.log != *log || record.source != source_name) continue;
    if (!any_id && record.event_id != id) continue;
    if ((static_cast<uint32_t>(record.type) & types) == 0) continue;
    // This is the newest match, so older matches are passed over: with the mark at 100 and matches
    // at 150 and 200, only 200 is reported.
    mark.MoveTo(record.time_usec);
    return read(Found::kMatch);
  }
  // Previous also ends the loop when reading fails; only the error text tells that from the end of
  // the journal.
  if (!error.empty()) return unreadable(journal_subject, error);
  return read(Found::kNothing);
}

std::string CEventLogProbe::Search(const std::string& server, const std::string& log_type,
                                   const std::string& source_name, const std::string& event_id,
                                   const std::string& event_type, EventLogMark& mark) const {
  std::string_view logs =
      qx::EqualsNoCase(log_type, "ALL") ? std::string_view(kAllLogs) : std::string_view(log_type);
  bool unreadable = false;
  // The body runs at least once, so an empty list, like the end of "Application,", yields an empty
  // log name, which counts as unreadable.
  for (;;) {
    size_t comma = logs.find(',');
    std::string log_name(Trim(logs.substr(0, comma)));
    switch (SearchLog(server, log_name, source_name, event_id, event_type, mark)) {
      case Found::kMatch:
        return std::string(qx::kWordAlert);
      case Found::kUnreadable:
        unreadable = true;
        break;
      case Found::kNothing:
        break;
    }
    if (comma == std::string_view::npos) break;
    logs.remove_prefix(comma + 1);
  }
  return std::string(unreadable ? qx::kWordNoResponse : qx::kWordOk);
}

}  // namespace engine
