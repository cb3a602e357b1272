/*
 * Runs log reads, purges and acknowledgements through the data classes. The log calls turn a
 * profile into a text key, and the reads also turn a time into a local calendar day passed as
 * decimal texts. A read keeps its recordset and answers it, while a purge call only builds a
 * LogPurge around callables that carry the key and hands it to the caller. Errors caught here end
 * in a message box and a failure value.
 */
#include "console/core/log_clients.h"

#include <cstdio>

#include "console/core/message_box.h"
#include "console/core/service_client.h"
#include "platform/ado/errors.h"

namespace console {

namespace {

constexpr char kEveryProfileKey[] = "ALL";

// The local calendar day of `date`.
std::tm LocalDay(std::time_t date) {
  // localtime_r fills this local struct rather than a buffer shared with other callers.
  std::tm day{};
  localtime_r(&date, &day);
  return day;
}

// What the profile key of the data classes is for `profile`: "ALL", or the number of
// the named profile in the profiles read last (-1 when none bears the name).
std::string ProfileKey(CServiceClient& profiles, const LogProfile& profile) {
  // Only an absent name means every profile. A profile that is itself called "ALL" goes through
  // the lookup below and gets its number.
  if (!profile) return kEveryProfileKey;
  return std::to_string(profiles.FindProfileId(*profile));
}

// The description of a failure code, for the purge's error box.
std::string ErrorTextOf(com::HRESULT hr) {
  struct Known {
    com::HRESULT code;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {com::E_FAIL, "The operation failed."},
      {com::E_OUTOFMEMORY, "There is not enough memory for the operation."},
      {com::E_INVALIDARG, "An argument of the operation is not valid."},
      {com::E_ACCESSDENIED, "Access is denied."},
      {com::E_POINTER, "A required object is missing."},
      {com::E_UNEXPECTED, "The operation failed unexpectedly."},
      {com::DISP_E_TYPEMISMATCH, "A value does not have the type the operation needs."},
      {ado::kErrInvalidArgument, "An argument of the operation is not valid."},
      {ado::kErrNoCurrentRecord, "There is no current record."},
      {ado::kErrObjectClosed, "The operation is not allowed on a closed object."},
  };
  for (const Known& known : kKnown)
    if (known.code == hr) return known.text;
  char text[64];
  // Unsigned, because shifting a negative code right would carry the sign along and the comparison
  // with 0x8004 would fail.
  const uint32_t code = static_cast<uint32_t>(hr);
  // 0x80040201 gives "IDispatch error #1". 0x80040200 itself is not above the limit and reads
  // "Unknown error 0x80040200".
  if ((code >> 16) == 0x8004 && (code & 0xFFFF) > 0x200)
    std::snprintf(text, sizeof text, "IDispatch error #%d",
                  static_cast<int>(code & 0xFFFF) - 0x200);
  else
    std::snprintf(text, sizeof text, "Unknown error 0x%X", code);
  return text;
}

// Both logs purge a day by the profile's key, and find the days that hold its rows.
template <class Log>
LogPurge::DayCall<Log> PurgeDayOf(std::string key) {
  // The lambda owns the key, because it is called after the function that made it has returned.
  return [key = std::move(key)](Log& log, const PurgeDay& day) {
    log.Purge(key, std::to_string(day.year), std::to_string(day.month), std::to_string(day.day));
  };
}
template <class Log>
LogPurge::FindCall<Log> FindDayOf(std::string key) {
  return [key = std::move(key)](Log& log, const std::string& from, const std::string& through) {
    return log.FirstDayWithRows(key, from, through);
  };
}

}  // namespace

// --- CAlarmLogClient ---

CAlarmLogClient::CAlarmLogClient(CServiceClient& profiles)
    : ServerClient(qx::kProgIdClassAlarmLog), profiles_(profiles) {}

std::string CAlarmLogClient::ProfileKeyOf(const LogProfile& profile) {
  return ProfileKey(profiles_, profile);
}

qx::RecordsetPtr CAlarmLogClient::ReadAlarmLog(const LogProfile& profile, std::time_t date) {
  EnsureAlarmLogClient();  // a missing object fails the read below, which shows the box
  try {
    const std::tm day = LocalDay(date);
    // tm counts years from 1900 and months from 0: tm_year 100, tm_mon 0 and tm_mday 5 are passed
    // as "2000", "1" and "5", without leading zeros.
    qx::RecordsetPtr log = RequireObject(proxy_).Read(
        ProfileKey(profiles_, profile), std::to_string(day.tm_year + 1900),
        std::to_string(day.tm_mon + 1), std::to_string(day.tm_mday));
    // Reached only when Read has not thrown, so a failed read leaves the earlier recordset in
    // place.
    log_ = log;
    return log_;
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

qx::RecordsetPtr CAlarmLogClient::ReadAlarmLogGroup(std::time_t date) {
  EnsureAlarmLogClient();
  try {
    const std::tm day = LocalDay(date);
    qx::RecordsetPtr groups = RequireObject(proxy_).ReadGroup(std::to_string(day.tm_year + 1900),
                                                              std::to_string(day.tm_mon + 1),
                                                              std::to_string(day.tm_mday));
    groups_ = groups;
    return groups_;
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

std::unique_ptr<LogPurge> CAlarmLogClient::PurgeAlarmLog(const LogProfile& profile,
                                                         std::time_t start, std::time_t end) {
  // The name is resolved here, on the calling thread; the callables carry the finished text and
  // never touch profiles_.
  const std::string key = ProfileKeyOf(profile);
  // None of the callables captures this client: the day calls own copies of the key, and the error
  // handler captures nothing.
  return LogPurge::Make<qx::IClassAlarmLog>(
      qx::kProgIdClassAlarmLog, start, end, FindDayOf<qx::IClassAlarmLog>(key),
      PurgeDayOf<qx::IClassAlarmLog>(key), true, [](const com::Error& e) {
        ShowBox(nullptr, ErrorTextOf(e.number()), QMessageBox::Critical);
      });
}

// --- CPollLogClient ---

CPollLogClient::CPollLogClient(CServiceClient& profiles)
    : ServerClient(qx::kProgIdClassPollLog), profiles_(profiles) {}

std::unique_ptr<LogPurge> CPollLogClient::PurgePollLog(const LogProfile& profile, std::time_t start,
                                                       std::time_t end) {
  // Resolved before the purge is built, so profiles read later do not change which rows it covers.
  const std::string key = ProfileKey(profiles_, profile);
  return LogPurge::Make<qx::IClassPollLog>(
      qx::kProgIdClassPollLog, start, end, FindDayOf<qx::IClassPollLog>(key),
      PurgeDayOf<qx::IClassPollLog>(key), true, [](const com::Error&) { ShowDataAccessError(); });
}

// --- CPollRsltClient ---

CPollRsltClient::CPollRsltClient() : ServerClient(qx::kProgIdClassPollRslt) {}

int32_t CPollRsltClient::AckPollResult(int32_t number) {
  // A class object that cannot be created ends the call here without a box, so proxy_ is used
  // below without RequireObject.
  if (!EnsurePollRsltClient()) return 0;
  try {
    // Ack takes no argument; the profile number must be set on the object first.
    proxy_.get()->put_SVRFNBR(number);
    // An answer other than 1 counts as failure but shows no box; only a thrown error does.
    return proxy_.get()->Ack() == 1 ? 1 : 0;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

}  // namespace console
