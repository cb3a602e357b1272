// _ClassAlertRecipient: the data class of alert recipients, table ALERTRCPT
// (QXData.ClassAlertRecipient). The alert policy names recipients by ARNAME.
// Conventions of all data classes: data_class.h. Used on the thread that created it.
#ifndef QX_COMMON_DATA_CLASS_ALERT_RECIPIENT_H_
#define QX_COMMON_DATA_CLASS_ALERT_RECIPIENT_H_

#include <cstdint>
#include <string>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassAlertRecipient =
    com::MakeGuid("{A1E58045-D3E7-4E8B-A6A4-33649B0E829E}");
inline constexpr char kProgIdClassAlertRecipient[] = "QXData.ClassAlertRecipient";

class IClassAlertRecipient : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{6F881F91-0472-4FE3-B98A-B3B0F1DDE5B3}");

  // ARRFNBR -1 makes Save insert.
  QX_DATA_PROPERTY(int32_t, ARRFNBR)
  QX_DATA_PROPERTY(std::string, ARNAME)
  QX_DATA_PROPERTY(int32_t, ESRFNBR)
  QX_DATA_PROPERTY(std::string, AREMAIL)
  QX_DATA_PROPERTY(std::string, ARICQ)
  QX_DATA_PROPERTY(std::string, ARMOBILE)
  QX_DATA_PROPERTY(std::string, ARPAGER)
  QX_DATA_PROPERTY(std::string, ARTEL)
  QX_DATA_PROPERTY(std::string, ARFAX)
  QX_DATA_PROPERTY(int32_t, ARENABLE)

  // The recipient of that number, or every recipient for "ALL" or the empty text.
  virtual RecordsetPtr Read(const std::string& key) = 0;
  virtual int32_t Save() = 0;
  // Deletes the recipient and every ALERTS row whose parameter is its name, in one
  // transaction. The key is one recipient's number: "ALL" and the empty text fail.
  virtual int32_t Delete(const std::string& key) = 0;
  virtual std::string GetLastError() = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_ALERT_RECIPIENT_H_
