// _ClassUser: the data class of login accounts, table QXUSER (QXData.ClassUser).
// URPASS holds the stored form of the password (IQXSystem::HashPassword); callers check
// a password with IQXSystem::VerifyPassword. Conventions of all data classes:
// data_class.h. Used on the thread that created it.
#ifndef QX_COMMON_DATA_CLASS_USER_H_
#define QX_COMMON_DATA_CLASS_USER_H_

#include <cstdint>
#include <string>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassUser =
    com::MakeGuid("{E4166848-AEC2-49D0-B1C0-908F02DE81DF}");
inline constexpr char kProgIdClassUser[] = "QXData.ClassUser";

class IClassUser : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{E9D58865-2BBC-4A12-ACA7-9E2FD8912B92}");

  // URRFNBR -1 makes Save insert.
  QX_DATA_PROPERTY(int32_t, URRFNBR)
  QX_DATA_PROPERTY(std::string, URTYPE)
  QX_DATA_PROPERTY(std::string, URLOGIN)
  QX_DATA_PROPERTY(std::string, URPASS)
  QX_DATA_PROPERTY(int32_t, URREFRSH)
  QX_DATA_PROPERTY(std::string, USSORTORD)

  // The accounts whose login is `login` (compared without regard to case). Every text
  // is a login: "ALL" and the empty text read no other account. Failures carry the tag
  // of the recordset opener only.
  virtual RecordsetPtr Read(const std::string& login) = 0;
  // Insert (URRFNBR -1): an unset URTYPE is "Administrator", every other unset property
  // is stored as its marker, so callers set them all. Update: the set columns.
  virtual int32_t Save() = 0;
  // The account of that number, or every account for "ALL" or the empty text.
  virtual int32_t Delete(const std::string& key) = 0;
  virtual std::string GetLastError() = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_USER_H_
