#include "platform/eventlog/event_log.h"

#include <systemd/sd-journal.h>

#include <charconv>
#include <cstring>

#include "common/codes.h"

namespace eventlog {
namespace {

constexpr int kFacilityUser = 1;
constexpr int kFacilityAuth = 4;
constexpr int kFacilityAuthPriv = 10;
constexpr int kFacilityAudit = 13;
constexpr int kFacilityLocal0 = 16;
constexpr int kFacilityLocal7 = 23;

std::string Describe(std::string_view what, int r) {
  return std::string(what) + ": " + std::strerror(r < 0 ? -r : r);
}

// The value of `field` of the current record; nullopt when the record has none (or the
// field cannot be read, which costs the record that field, not the whole reading). The
// text lives in the journal's buffers until the next field is read or the reading moves.
std::optional<std::string_view> Field(sd_journal* journal, std::string_view field) {
  const void* data = nullptr;
  size_t length = 0;
  std::string name(field);
  if (sd_journal_get_data(journal, name.c_str(), &data, &length) < 0) return std::nullopt;
  std::string_view text(static_cast<const char*>(data), length);
  if (text.size() <= field.size() || text[field.size()] != '=') return std::nullopt;
  return text.substr(field.size() + 1);
}

template <typename T>
std::optional<T> Number(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LogName> ParseLogName(std::string_view text) {
  if (qx::EqualsNoCase(text, "Application")) return LogName::kApplication;
  if (qx::EqualsNoCase(text, "Security")) return LogName::kSecurity;
  if (qx::EqualsNoCase(text, "System")) return LogName::kSystem;
  return std::nullopt;
}

LogName LogOf(std::optional<int> facility, std::string_view transport) {
  if (facility) {
    switch (*facility) {
      case kFacilityAuth:
      case kFacilityAuthPriv:
      case kFacilityAudit:
        return LogName::kSecurity;
      case kFacilityUser:
        return LogName::kApplication;
      default:
        return *facility >= kFacilityLocal0 && *facility <= kFacilityLocal7 ? LogName::kApplication
                                                                            : LogName::kSystem;
    }
  }
  if (transport == "kernel") return LogName::kSystem;
  if (transport == "audit") return LogName::kSecurity;
  return LogName::kApplication;
}

EventType TypeOfPriority(std::optional<int> priority) {
  if (priority && *priority >= 0 && *priority <= 3) return EventType::kError;
  if (priority && *priority == 4) return EventType::kWarning;
  return EventType::kInformation;
}

std::string JournalPlace(const std::string& directory) {
  return directory.empty() ? "on this machine" : "in " + directory;
}

std::unique_ptr<EventLog> EventLog::Open(const std::string& directory, std::string* error) {
  sd_journal* journal = nullptr;
  int r = directory.empty() ? sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY)
                            : sd_journal_open_directory(&journal, directory.c_str(), 0);
  const std::string place = JournalPlace(directory);
  if (r < 0) {
    *error = Describe("cannot open the journal " + place, r);
    return nullptr;
  }
  std::unique_ptr<EventLog> log(new EventLog(journal));
  // The journal skips files it cannot read (damaged, not a journal, no right to them)
  // without a word; with none left it would look like an empty log.
  uint64_t bytes = 0;
  r = sd_journal_get_usage(journal, &bytes);
  if (r < 0) {
    *error = Describe("cannot read the journal " + place, r);
    return nullptr;
  }
  if (bytes == 0) {
    *error = "no readable journal file " + place;
    return nullptr;
  }
  return log;
}

EventLog::~EventLog() { sd_journal_close(journal_); }

bool EventLog::OnlySource(std::string_view source, std::string* error) {
  // Matches of one field add up to "any of them": a source chosen before goes first.
  sd_journal_flush_matches(journal_);
  std::string match = "SYSLOG_IDENTIFIER=" + std::string(source);
  int r = sd_journal_add_match(journal_, match.data(), match.size());
  if (r < 0) {
    *error = Describe("cannot select the records of source \"" + std::string(source) + "\"", r);
    return false;
  }
  positioned_ = false;
  return true;
}

bool EventLog::Previous(EventRecord* record, std::string* error) {
  if (!positioned_) {
    int r = sd_journal_seek_tail(journal_);
    if (r < 0) {
      *error = Describe("cannot go to the newest journal record", r);
      return false;
    }
    positioned_ = true;
  }
  int r = sd_journal_previous(journal_);
  if (r == 0) return false;
  uint64_t usec = 0;
  if (r > 0) r = sd_journal_get_realtime_usec(journal_, &usec);
  if (r < 0) {
    *error = Describe("cannot read the journal", r);
    return false;
  }
  record->time_usec = static_cast<int64_t>(usec);
  // A field's text is valid only until the next field is read: copied at once.
  std::string transport(Field(journal_, "_TRANSPORT").value_or(""));
  record->log = LogOf(Number<int>(Field(journal_, "SYSLOG_FACILITY")), transport);
  record->source = std::string(Field(journal_, "SYSLOG_IDENTIFIER").value_or(""));
  record->event_id = Number<uint32_t>(Field(journal_, "EVENT_ID")).value_or(0);
  record->type = TypeOfPriority(Number<int>(Field(journal_, "PRIORITY")));
  return true;
}

}  // namespace eventlog
