// _ClassEmailServer: the data class of the SMTP server and sender address, table
// EMAILSERVER (QXData.ClassEmailServer). Conventions of all data classes: data_class.h.
// Used on the thread that created it.
#ifndef QX_COMMON_DATA_CLASS_EMAIL_SERVER_H_
#define QX_COMMON_DATA_CLASS_EMAIL_SERVER_H_

#include <cstdint>
#include <string>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassEmailServer =
    com::MakeGuid("{ED629355-C0DC-4DAB-8F7B-D0513A0EFD84}");
inline constexpr char kProgIdClassEmailServer[] = "QXData.ClassEmailServer";

class IClassEmailServer : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{1B04D639-A727-4C08-97FA-AC6BB6815C5C}");

  // ESRFNBR -1 makes Save insert.
  QX_DATA_PROPERTY(int32_t, ESRFNBR)
  QX_DATA_PROPERTY(std::string, ESNAME)
  QX_DATA_PROPERTY(std::string, ESSETYP)
  QX_DATA_PROPERTY(std::string, ESORIGIN)
  QX_DATA_PROPERTY(std::string, ESSEADD)

  // The row of that number, or every row for "ALL" or the empty text.
  virtual RecordsetPtr Read(const std::string& key) = 0;
  virtual int32_t Save() = 0;
  virtual std::string GetLastError() = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_EMAIL_SERVER_H_
