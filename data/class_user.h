// ClassUser, the data class of login accounts (interface in common/data/class_user.h).
// Made by the QXData server's class table; used on the thread that made it.
#ifndef QX_DATA_CLASS_USER_H_
#define QX_DATA_CLASS_USER_H_

#include <cstdint>
#include <string>

#include "common/data/class_user.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassUser : public com::Object<ClassUser, qx::IClassUser> {
 public:
  // Throws com::Error tagged "ClassUser.Class_Initialize" when the database cannot be
  // opened.
  ClassUser();

  QX_DATA_ACCESSORS(int32_t, URRFNBR)
  QX_DATA_ACCESSORS(std::string, URTYPE)
  QX_DATA_ACCESSORS(std::string, URLOGIN)
  QX_DATA_ACCESSORS(std::string, URPASS)
  QX_DATA_ACCESSORS(int32_t, URREFRSH)
  QX_DATA_ACCESSORS(std::string, USSORTORD)

  qx::RecordsetPtr Read(const std::string& login) override;
  int32_t Save() override;
  int32_t Delete(const std::string& key) override;
  std::string GetLastError() override;

 private:
  ConnectionHold hold_;

  int32_t URRFNBR_ = qx::kUnsetLong;
  std::string URTYPE_ = qx::kUnsetText;
  std::string URLOGIN_ = qx::kUnsetText;
  std::string URPASS_ = qx::kUnsetText;
  int32_t URREFRSH_ = qx::kUnsetLong;
  std::string USSORTORD_ = qx::kUnsetText;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_USER_H_
