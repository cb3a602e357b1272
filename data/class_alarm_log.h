// ClassAlarmLog, the data class of the alarm log (interface in
// common/data/class_alarm_log.h). Made by the QXData server's class table or, in tests,
// by ClassAlarmLog::Create; used on the thread that made it.
#ifndef QX_DATA_CLASS_ALARM_LOG_H_
#define QX_DATA_CLASS_ALARM_LOG_H_

#include <cstdint>
#include <string>

#include "common/data/class_alarm_log.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassAlarmLog : public com::Object<ClassAlarmLog, qx::IClassAlarmLog> {
 public:
  // Takes a hold on the thread's connection; throws com::Error tagged
  // "ClassAlarmLog.Class_Initialize" when the database cannot be opened.
  ClassAlarmLog();

  QX_DATA_ACCESSORS(int32_t, ALRFNBR)
  QX_DATA_ACCESSORS(int32_t, SVRFNBR)
  QX_DATA_ACCESSORS(std::string, MTRFNBR)
  QX_DATA_ACCESSORS(std::string, ALTIME)
  QX_DATA_ACCESSORS(std::string, SSRFNBR)
  QX_DATA_ACCESSORS(int32_t, ALVAL)

  // The keys of Read, Delete and Purge are compared with "ALL" untrimmed.
  qx::RecordsetPtr Read(const std::string& sv_key, const std::string& year,
                        const std::string& month, const std::string& day) override;
  qx::RecordsetPtr ReadGroup(const std::string& year, const std::string& month,
                             const std::string& day) override;
  // Appends the row; ALTIME then holds its date literal ("#...#"). An ALTIME that is
  // not a date and time fails before anything is written, and the properties keep their
  // values.
  int32_t Save() override;
  int32_t Delete(const std::string& key) override;
  int32_t Purge(const std::string& sv_key, const std::string& year, const std::string& month,
                const std::string& day) override;
  std::string GetLastError() override;
  // Times that are not dates fail before anything is read or deleted.
  qx::RecordsetPtr ReadSpan(const std::string& sv_key, const std::string& from,
                            const std::string& until) override;
  std::string FirstDayWithRows(const std::string& sv_key, const std::string& from,
                               const std::string& through) override;

 private:
  ConnectionHold hold_;

  int32_t ALRFNBR_ = qx::kUnsetLong;
  int32_t SVRFNBR_ = qx::kUnsetLong;
  std::string MTRFNBR_ = qx::kUnsetText;
  std::string ALTIME_ = qx::kUnsetText;
  std::string SSRFNBR_ = qx::kUnsetText;
  int32_t ALVAL_ = qx::kUnsetLong;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_ALARM_LOG_H_
