// The three data classes of the service types, table SERVTYPE: _ClassWellKnownServiceType
// (class 'I' rows), _ClassQXServiceType (built-in class 'T' rows) and
// _ClassUserServiceType (user-defined class 'U' rows and every list of types). They have
// no GetLastError: the last-error text of their failures is read through any other data
// class on the same thread. Conventions of all data classes: data_class.h. Used on the
// thread that created them.
#ifndef QX_COMMON_DATA_SERVICE_TYPE_CLASSES_H_
#define QX_COMMON_DATA_SERVICE_TYPE_CLASSES_H_

#include <cstdint>
#include <string>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassWellKnownServiceType =
    com::MakeGuid("{184AA682-0ADC-4C2C-9377-37365DD1A9F0}");
inline constexpr char kProgIdClassWellKnownServiceType[] = "QXData.ClassWellKnownServiceType";
inline constexpr com::CLSID kClsidClassQXServiceType =
    com::MakeGuid("{B8F58389-6BC1-4A4F-A0A8-720CFF126C04}");
inline constexpr char kProgIdClassQXServiceType[] = "QXData.ClassQXServiceType";
inline constexpr com::CLSID kClsidClassUserServiceType =
    com::MakeGuid("{AF50B120-B08E-4DFD-8139-8EE5C947B401}");
inline constexpr char kProgIdClassUserServiceType[] = "QXData.ClassUserServiceType";

class IClassWellKnownServiceType : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{D1D5EF7E-5ADA-442D-9B59-D07D646BB884}");

  // Modify's row and value; STENABLE starts at 1.
  QX_DATA_PROPERTY(int32_t, STRFNBR)
  QX_DATA_PROPERTY(int32_t, STENABLE)

  // The type of that number, or every type but number 0 for "ALL" or the empty text.
  virtual RecordsetPtr Read(const std::string& key) = 0;
  virtual RecordsetPtr ReadWellKnown() = 0;
  // Sets STENABLE of row STRFNBR, whatever its class.
  virtual int32_t Modify() = 0;
};

class IClassQXServiceType : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{5BB1F5DA-4F35-4FBD-BA66-E234BFAF5577}");

  // Modify's row and value; STENABLE starts at 1.
  QX_DATA_PROPERTY(int32_t, STRFNBR)
  QX_DATA_PROPERTY(int32_t, STENABLE)

  // The type of that number, or every type but number 0 for "ALL" or the empty text.
  virtual RecordsetPtr Read(const std::string& key) = 0;
  virtual RecordsetPtr ReadQX() = 0;
  // Sets STENABLE of row STRFNBR, whatever its class.
  virtual int32_t Modify() = 0;
};

class IClassUserServiceType : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{8310D0B4-B382-4D5E-9C6D-CA193719F8CA}");

  QX_DATA_PROPERTY(int32_t, STRFNBR)
  QX_DATA_PROPERTY(std::string, STPORT)
  QX_DATA_PROPERTY(std::string, STSERV)
  QX_DATA_PROPERTY(int32_t, STENABLE)

  virtual RecordsetPtr Read(const std::string& key) = 0;
  virtual RecordsetPtr ReadEnable() = 0;
  virtual RecordsetPtr ReadEnableWeb() = 0;
  virtual RecordsetPtr ReadMainEditProfile() = 0;
  virtual RecordsetPtr ReadQX() = 0;
  virtual RecordsetPtr ReadWellKnown() = 0;
  virtual RecordsetPtr ReadUserST() = 0;
  // Every type as a recordset without connection: AppType, Type, STRFNBR, Port, Enable.
  virtual RecordsetPtr GetPort() = 0;
  // Adds a 'U' type numbered from 100001 (one above the highest 'U' number); 0 when a
  // type of that name exists. Test, numbering and insert run in one transaction.
  virtual int32_t Add() = 0;
  // Changes the set properties of the type of that number.
  virtual int32_t Modify(const std::string& key) = 0;
  // Deletes the 'U' type of that number; 0 while a profile uses it.
  virtual int32_t Delete(const std::string& key) = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_SERVICE_TYPE_CLASSES_H_
