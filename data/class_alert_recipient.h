// ClassAlertRecipient, the data class of alert recipients (interface in
// common/data/class_alert_recipient.h). Made by the QXData server's class table; used on
// the thread that made it.
#ifndef QX_DATA_CLASS_ALERT_RECIPIENT_H_
#define QX_DATA_CLASS_ALERT_RECIPIENT_H_

#include <cstdint>
#include <string>

#include "common/data/class_alert_recipient.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassAlertRecipient : public com::Object<ClassAlertRecipient, qx::IClassAlertRecipient> {
 public:
  // Throws com::Error tagged "ClassAlertRecipient.Class_Initialize" when the database
  // cannot be opened.
  ClassAlertRecipient();

  QX_DATA_ACCESSORS(int32_t, ARRFNBR)
  QX_DATA_ACCESSORS(std::string, ARNAME)
  QX_DATA_ACCESSORS(int32_t, ESRFNBR)
  QX_DATA_ACCESSORS(std::string, AREMAIL)
  QX_DATA_ACCESSORS(std::string, ARICQ)
  QX_DATA_ACCESSORS(std::string, ARMOBILE)
  QX_DATA_ACCESSORS(std::string, ARPAGER)
  QX_DATA_ACCESSORS(std::string, ARTEL)
  QX_DATA_ACCESSORS(std::string, ARFAX)
  QX_DATA_ACCESSORS(int32_t, ARENABLE)

  qx::RecordsetPtr Read(const std::string& key) override;
  int32_t Save() override;
  int32_t Delete(const std::string& key) override;
  std::string GetLastError() override;

 private:
  ConnectionHold hold_;

  int32_t ARRFNBR_ = qx::kUnsetLong;
  std::string ARNAME_ = qx::kUnsetText;
  int32_t ESRFNBR_ = qx::kUnsetLong;
  std::string AREMAIL_ = qx::kUnsetText;
  std::string ARICQ_ = qx::kUnsetText;
  std::string ARMOBILE_ = qx::kUnsetText;
  std::string ARPAGER_ = qx::kUnsetText;
  std::string ARTEL_ = qx::kUnsetText;
  std::string ARFAX_ = qx::kUnsetText;
  int32_t ARENABLE_ = qx::kUnsetLong;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_ALERT_RECIPIENT_H_
