// ClassEmailServer, the data class of the SMTP server and sender address of alert mail
// (interface in common/data/class_email_server.h). Made by the QXData server's class
// table; used on the thread that made it.
#ifndef QX_DATA_CLASS_EMAIL_SERVER_H_
#define QX_DATA_CLASS_EMAIL_SERVER_H_

#include <cstdint>
#include <string>

#include "common/data/class_email_server.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassEmailServer : public com::Object<ClassEmailServer, qx::IClassEmailServer> {
 public:
  // Throws com::Error tagged "ClassEmailServer.Class_Initialize" when the database
  // cannot be opened.
  ClassEmailServer();

  QX_DATA_ACCESSORS(int32_t, ESRFNBR)
  QX_DATA_ACCESSORS(std::string, ESNAME)
  QX_DATA_ACCESSORS(std::string, ESSETYP)
  QX_DATA_ACCESSORS(std::string, ESORIGIN)
  QX_DATA_ACCESSORS(std::string, ESSEADD)

  qx::RecordsetPtr Read(const std::string& key) override;
  int32_t Save() override;
  std::string GetLastError() override;

 private:
  ConnectionHold hold_;

  int32_t ESRFNBR_ = qx::kUnsetLong;
  std::string ESNAME_ = qx::kUnsetText;
  std::string ESSETYP_ = qx::kUnsetText;
  std::string ESORIGIN_ = qx::kUnsetText;
  std::string ESSEADD_ = qx::kUnsetText;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_EMAIL_SERVER_H_
