/*
 * Writes, reads and purges the system log, and reads and changes user rows, through data-class
 * objects obtained with Ensure(). CUserClient keeps the rows of its last ReadUser.
 * GetUserSortOrder and ModifyUserRecord look the login up in those rows and find nothing before
 * that call, whereas ChangeUserPassword reads its row anew. A com::Error caught in LogSystemEvent
 * becomes a stored text; in CUserClient it leads to a message box.
 */
#include "console/core/account_clients.h"

#include <time.h>

#include "common/sql_text.h"
#include "console/core/console_state.h"
#include "console/core/message_box.h"
#include "platform/com/error.h"

namespace console {
namespace {

std::string LocalTimeText(time_t when, const char* format) {
  tm local{};
  localtime_r(&when, &local);
  char text[64];
  // strftime returns the number of characters written, which becomes the string's length; it
  // returns 0 when the text does not fit, which gives an empty string.
  return std::string(text, strftime(text, sizeof text, format, &local));
}

}  // namespace

// Cuts where the first character beyond the limit starts. For the bytes 61 C3 A9 62 and a limit of
// 2, 61 and C3 are counted, A9 is skipped as a continuation, and 62 would be the third character,
// so the first 3 bytes are returned.
std::string CutCharacters(const std::string& text, size_t max_characters) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each byte that does not continue a sequence (10xxxxxx) starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == max_characters)
      return text.substr(0, i);
  }
  return text;
}

// --- CSystemLogClient ---

CSystemLogClient::CSystemLogClient()
    : ServerClient(qx::kProgIdClassSystemLog), clock_([] { return time(nullptr); }) {}

int CSystemLogClient::LogSystemEvent(const std::string& text) {
  last_error_.clear();
  if (!Ensure()) {
    last_error_ = "the system-log object cannot be created";
    return 0;
  }
  try {
    last_entry_time_ = LocalTimeText(clock_(), "%Y/%m/%d %H:%M:%S");
    qx::IClassSystemLog& log = *proxy_.get();
    log.put_SLTIME(last_entry_time_);
    log.put_SLLOGIN(kAdministrator);
    log.put_SLEVENT(CutCharacters(text, kMaxEventCharacters));
    if (log.Save() == 1) return 1;
    last_error_ = log.GetLastError();
  } catch (const com::Error& e) {
    last_error_ = e.description();
  }
  // The data layer's tag of the failing method says nothing to the reader.
  last_error_ = last_error_.substr(0, last_error_.find(" Error in "));
  // The text is empty when the object gave no reason or when its message began with the tag just
  // cut off.
  if (last_error_.empty()) last_error_ = "the database refused the entry";
  return 0;
}

qx::RecordsetPtr CSystemLogClient::ReadSystemLog(const std::string& key) {
  if (!Ensure()) return nullptr;
  return proxy_.get()->Read(key);
}

std::unique_ptr<LogPurge> CSystemLogClient::PurgeSystemLog(time_t first, time_t last) {
  return LogPurge::Make<qx::IClassSystemLog>(
      qx::kProgIdClassSystemLog, first, last,
      [](qx::IClassSystemLog& log, const std::string& from, const std::string& through) {
        return log.FirstDayWithRows(from, through);
      },
      [](qx::IClassSystemLog& log, const PurgeDay& day) {
        // The parts carry no leading zeros: 5 March goes as month "3" and day "5".
        log.Purge(std::to_string(day.year), std::to_string(day.month), std::to_string(day.day));
      },
      false, {});
}

// --- CUserClient ---

CUserClient::CUserClient(CSystemUtilClient& system_util)
    : ServerClient(qx::kProgIdClassUser), system_util_(system_util) {}

qx::RecordsetPtr CUserClient::ReadUser(const std::string& login) {
  try {
    if (Ensure()) users_ = proxy_.get()->Read(login);
    // Without a matching row this sets the sort order to empty. The lookup also leaves the kept
    // rows filtered to Administrator, and the caller receives that same recordset.
    State().g_SortOrder = GetUserSortOrder(kAdministrator);
    return users_;
  } catch (const com::Error&) {
    ShowDataAccessError();
    return nullptr;
  }
}

bool CUserClient::FindLogin(const std::string& login) {
  if (!users_) return false;
  // The filter stays set after the return, so the callers' next Value() reads the row found here.
  users_->SetFilter("URLOGIN=" + qx::QuoteSQL(login));
  return !users_->IsEof();
}

std::string CUserClient::GetUserSortOrder(const std::string& login) {
  if (!Ensure()) return "";
  try {
    if (!FindLogin(login)) return "";
    return users_->Value("USSORTORD").ToText();
  } catch (const com::Error&) {
    ShowDataAccessError();
    return "";
  }
}

int CUserClient::ChangeUserPassword(const std::string& old_password,
                                    const std::string& new_password, const std::string& login) {
  if (!Ensure()) return 0;
  try {
    qx::IClassUser& user = *proxy_.get();
    // The row as it is now: a password changed earlier in this run counts.
    qx::RecordsetPtr row = user.Read(login);
    if (!row || row->IsEof()) return 0;
    if (system_util_.VerifyPassword(old_password, row->Value("URPASS").ToText()) != 1) return 0;
    std::string stored = system_util_.HashPassword(new_password);
    // Stops before the save, so an empty hash never replaces the stored password.
    if (stored.empty()) return 0;
    user.put_URRFNBR(static_cast<int32_t>(row->Value("URRFNBR").ToInt64()));
    user.put_URPASS(stored);
    return user.Save() == 1 ? 1 : 0;
  } catch (const com::Error&) {
    ShowDataAccessError();
    return 0;
  }
}

int CUserClient::ModifyUserRecord(const std::string& sort_order, const std::string& login) {
  if (!Ensure()) return 0;
  try {
    if (!FindLogin(login)) return 0;
    qx::IClassUser& user = *proxy_.get();
    // Names the row to update. The kept rows are not changed here, so GetUserSortOrder gives the
    // earlier order until the next ReadUser.
    user.put_URRFNBR(static_cast<int32_t>(users_->Value("URRFNBR").ToInt64()));
    user.put_USSORTORD(sort_order);
    return user.Save() == 1 ? 1 : 0;
  } catch (const com::Error&) {
    ShowDataAccessError();
    return 0;
  }
}

}  // namespace console
