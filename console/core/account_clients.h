// The console's clients of the data classes ClassSystemLog (CSystemLogClient: one entry
// per sign-in, start, stop, exit and configuration change) and ClassUser (CUserClient:
// the Administrator's row, password and sort order). Both follow the ServerClient
// pattern. CUserClient shows the data-access box for a failed call; LogSystemEvent
// never shows anything. The console has one account, "Administrator". User-interface
// thread only.
#ifndef QX_CONSOLE_CORE_ACCOUNT_CLIENTS_H_
#define QX_CONSOLE_CORE_ACCOUNT_CLIENTS_H_

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "common/data/class_system_log.h"
#include "common/data/class_user.h"
#include "console/core/log_purge.h"
#include "console/core/server_client.h"
#include "console/core/server_clients.h"

namespace console {

inline constexpr char kAdministrator[] = "Administrator";
// Longest event text the system log keeps, in characters.
inline constexpr size_t kMaxEventCharacters = 255;

// The first `max_characters` characters of a UTF-8 text, never cut inside a character.
std::string CutCharacters(const std::string& text, size_t max_characters);

class CSystemLogClient : public ServerClient<qx::IClassSystemLog> {
 public:
  CSystemLogClient();
  int EnsureSystemLogClient() { return Ensure(); }

  // One entry now, login "Administrator", the text cut to kMaxEventCharacters
  // characters; 1 when saved, else 0.
  int LogSystemEvent(const std::string& text);
  // Every entry ("ALL"); null when the object cannot be created. A failed read throws
  // com::Error for the caller to report.
  qx::RecordsetPtr ReadSystemLog(const std::string& key);
  // The purge of each calendar day from `first` to `last`; each day stands alone (one
  // that fails does not stop the others, and nothing is shown).
  std::unique_ptr<LogPurge> PurgeSystemLog(time_t first, time_t last);

  // "%Y/%m/%d %H:%M:%S" of the last entry written; empty before the first.
  const std::string& last_entry_time() const { return last_entry_time_; }
  // Why the last LogSystemEvent saved nothing; empty after one that saved.
  const std::string& last_error() const { return last_error_; }
  // The clock of the entries; tests set one.
  void set_clock(std::function<time_t()> clock) { clock_ = std::move(clock); }

 private:
  std::string last_entry_time_;
  std::string last_error_;
  std::function<time_t()> clock_;
};

class CUserClient : public ServerClient<qx::IClassUser> {
 public:
  // `system_util` checks and hashes passwords; it must outlive this client.
  explicit CUserClient(CSystemUtilClient& system_util);
  int EnsureUserClient() { return Ensure(); }

  // Reads the rows of `login` (the console passes kAdministrator), keeps them, and sets
  // State().g_SortOrder from the Administrator's row (empty without one). A new
  // reference to the kept rows; null when there are none or the read failed (shown).
  qx::RecordsetPtr ReadUser(const std::string& login);
  // The login's USSORTORD in the kept rows, or the empty text.
  std::string GetUserSortOrder(const std::string& login);
  // Reads the login's row anew, checks `old_password` against it and stores the hash of
  // `new_password`; 1 when changed, else 0 (unknown login, wrong old password, failure).
  int ChangeUserPassword(const std::string& old_password, const std::string& new_password,
                         const std::string& login);
  // Saves the login's sort order; 1 when saved, else 0.
  int ModifyUserRecord(const std::string& sort_order, const std::string& login);

 private:
  // Filters the kept rows to `login`; false when none matches.
  bool FindLogin(const std::string& login);

  CSystemUtilClient& system_util_;
  qx::RecordsetPtr users_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_ACCOUNT_CLIENTS_H_
