// ClassPollLog, the data class of the poll log (interface in common/data/class_poll_log.h).
// Made by the QXData server's class table or, in tests, by ClassPollLog::Create; used on
// the thread that made it.
#ifndef QX_DATA_CLASS_POLL_LOG_H_
#define QX_DATA_CLASS_POLL_LOG_H_

#include <cstdint>
#include <string>

#include "common/data/class_poll_log.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassPollLog : public com::Object<ClassPollLog, qx::IClassPollLog> {
 public:
  // Takes a hold on the thread's connection; throws com::Error tagged
  // "ClassPollLog.Class_Initialize" when the database cannot be opened.
  ClassPollLog();

  QX_DATA_ACCESSORS(int32_t, PLRFNBR)
  QX_DATA_ACCESSORS(int32_t, SVRFNBR)
  QX_DATA_ACCESSORS(std::string, PLTIME)
  QX_DATA_ACCESSORS(std::string, MTRFNBR)
  QX_DATA_ACCESSORS(std::string, SSRFNBR)
  QX_DATA_ACCESSORS(int32_t, PLVAL)

  qx::RecordsetPtr Read(const std::string& sv_key, const std::string& start_time,
                        const std::string& end_time) override;
  // The text must hold "FROM POLLLOG" (any case, one blank) or the answer is null, as
  // callers expect; a text that does is run only when it is one select that reads the
  // poll log and nothing beyond it and the tables that describe its rows (SERVICE,
  // SERVTYPE, METRICS, STATUS), and otherwise fails naming why.
  qx::RecordsetPtr ReadSelect(const std::string& sql) override;
  // The same statements as ReadSelect, read as they come.
  qx::RecordsetPtr ReadSelectForward(const std::string& sql) override;
  qx::RecordsetPtr ReadGroup(const std::string& year, const std::string& month,
                             const std::string& day) override;
  // Appends the row; PLTIME then holds its date literal ("#...#"). A PLTIME that is not
  // a date and time fails before anything is written, and the properties keep their
  // values.
  int32_t Save() override;
  int32_t Delete(const std::string& key) override;
  int32_t Purge(const std::string& sv_key, const std::string& year, const std::string& month,
                const std::string& day) override;
  std::string GetLastError() override;
  std::string FirstDayWithRows(const std::string& sv_key, const std::string& from,
                               const std::string& through) override;

 private:
  using Opener = com::ComPtr<ado::Recordset> (ado::Connection::*)(
      std::string_view, const ado::Connection::ReadCheck&);
  // ReadSelect's steps with `open`; failures are tagged `tag`.
  qx::RecordsetPtr Select(const std::string& sql, const char* tag, Opener open);

  ConnectionHold hold_;

  int32_t PLRFNBR_ = qx::kUnsetLong;
  int32_t SVRFNBR_ = qx::kUnsetLong;
  std::string PLTIME_ = qx::kUnsetText;
  std::string MTRFNBR_ = qx::kUnsetText;
  std::string SSRFNBR_ = qx::kUnsetText;
  int32_t PLVAL_ = qx::kUnsetLong;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_POLL_LOG_H_
