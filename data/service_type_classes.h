// The three data classes of the service types, table SERVTYPE (interfaces in
// common/data/service_type_classes.h): ClassWellKnownServiceType, ClassQXServiceType and
// ClassUserServiceType. Made by the QXData server's class table; used on the thread that
// made them.
#ifndef QX_DATA_SERVICE_TYPE_CLASSES_H_
#define QX_DATA_SERVICE_TYPE_CLASSES_H_

#include <cstdint>
#include <string>

#include "common/data/service_type_classes.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

// STENABLE of the well-known and built-in type classes starts at 1, so that setting
// STRFNBR alone before Modify enables a type.
inline constexpr int32_t kInitialEnable = 1;

class ClassWellKnownServiceType
    : public com::Object<ClassWellKnownServiceType, qx::IClassWellKnownServiceType> {
 public:
  // Throws com::Error tagged "ClassWellKnownServiceType.Class_Initialize" when the
  // database cannot be opened.
  ClassWellKnownServiceType();

  QX_DATA_ACCESSORS(int32_t, STRFNBR)
  QX_DATA_ACCESSORS(int32_t, STENABLE)

  qx::RecordsetPtr Read(const std::string& key) override;
  qx::RecordsetPtr ReadWellKnown() override;
  int32_t Modify() override;

 private:
  ConnectionHold hold_;

  int32_t STRFNBR_ = qx::kUnsetLong;
  int32_t STENABLE_ = kInitialEnable;
};

class ClassQXServiceType : public com::Object<ClassQXServiceType, qx::IClassQXServiceType> {
 public:
  // Throws com::Error tagged "ClassQXServiceType.Class_Initialize" when the database
  // cannot be opened.
  ClassQXServiceType();

  QX_DATA_ACCESSORS(int32_t, STRFNBR)
  QX_DATA_ACCESSORS(int32_t, STENABLE)

  qx::RecordsetPtr Read(const std::string& key) override;
  qx::RecordsetPtr ReadQX() override;
  int32_t Modify() override;

 private:
  ConnectionHold hold_;

  int32_t STRFNBR_ = qx::kUnsetLong;
  int32_t STENABLE_ = kInitialEnable;
};

class ClassUserServiceType : public com::Object<ClassUserServiceType, qx::IClassUserServiceType> {
 public:
  // Throws com::Error tagged "ClassUserServiceType.Class_Initialize" when the database
  // cannot be opened.
  ClassUserServiceType();

  QX_DATA_ACCESSORS(int32_t, STRFNBR)
  QX_DATA_ACCESSORS(std::string, STPORT)
  QX_DATA_ACCESSORS(std::string, STSERV)
  QX_DATA_ACCESSORS(int32_t, STENABLE)

  qx::RecordsetPtr Read(const std::string& key) override;
  qx::RecordsetPtr ReadEnable() override;
  qx::RecordsetPtr ReadEnableWeb() override;
  qx::RecordsetPtr ReadMainEditProfile() override;
  qx::RecordsetPtr ReadQX() override;
  qx::RecordsetPtr ReadWellKnown() override;
  qx::RecordsetPtr ReadUserST() override;
  qx::RecordsetPtr GetPort() override;
  int32_t Add() override;
  int32_t Modify(const std::string& key) override;
  int32_t Delete(const std::string& key) override;

 private:
  ConnectionHold hold_;

  int32_t STRFNBR_ = qx::kUnsetLong;
  std::string STPORT_ = qx::kUnsetText;
  std::string STSERV_ = qx::kUnsetText;
  int32_t STENABLE_ = qx::kUnsetLong;
};

}  // namespace qxdata

#endif  // QX_DATA_SERVICE_TYPE_CLASSES_H_
