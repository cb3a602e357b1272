// ClassSystemLog, the data class of the system log (interface in
// common/data/class_system_log.h). Made by the QXData server's class table or, in
// tests, by ClassSystemLog::Create; used on the thread that made it.
#ifndef QX_DATA_CLASS_SYSTEM_LOG_H_
#define QX_DATA_CLASS_SYSTEM_LOG_H_

#include <cstdint>
#include <string>

#include "common/data/class_system_log.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassSystemLog : public com::Object<ClassSystemLog, qx::IClassSystemLog> {
 public:
  // Takes a hold on the thread's connection; throws com::Error tagged
  // "ClassSystemLog.Class_Initialize" when the database cannot be opened.
  ClassSystemLog();

  QX_DATA_ACCESSORS(std::string, SLTIME)
  QX_DATA_ACCESSORS(std::string, SLLOGIN)
  QX_DATA_ACCESSORS(std::string, SLEVENT)

  // The key is compared with "ALL" untrimmed.
  qx::RecordsetPtr Read(const std::string& key) override;
  qx::RecordsetPtr ReadGroup(const std::string& year, const std::string& month,
                             const std::string& day) override;
  // Inserts the entry (an unset login as "Administrtor", an unset event as the empty
  // text); then SLTIME holds its date literal ("#...#") and the two others are unset.
  // A SLTIME that is not a date and time fails before anything is written, and the
  // properties keep their values.
  int32_t Save() override;
  int32_t Delete(const std::string& key) override;
  int32_t Purge(const std::string& year, const std::string& month, const std::string& day) override;
  int32_t DeleteGroup(const std::string& year, const std::string& month,
                      const std::string& day) override;
  std::string GetLastError() override;
  // Times that are not dates fail before anything is read or deleted.
  qx::RecordsetPtr ReadSpan(const std::string& from, const std::string& until) override;
  std::string FirstDayWithRows(const std::string& from, const std::string& through) override;

 private:
  // Purge and DeleteGroup: one calendar day's entries; failures tagged `tag`.
  int32_t DeleteDay(const std::string& year, const std::string& month, const std::string& day,
                    const char* tag);

  ConnectionHold hold_;

  std::string SLTIME_ = qx::kUnsetText;
  std::string SLLOGIN_ = qx::kUnsetText;
  std::string SLEVENT_ = qx::kUnsetText;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_SYSTEM_LOG_H_
