// ClassAlerts, the data class of the alert policy (interface in
// common/data/class_alerts.h). Made by the QXData server's class table; used on the
// thread that made it.
#ifndef QX_DATA_CLASS_ALERTS_H_
#define QX_DATA_CLASS_ALERTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/data/class_alerts.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassAlerts : public com::Object<ClassAlerts, qx::IClassAlerts> {
 public:
  // Throws com::Error tagged "ClassAlerts.Class_Initialize" when the database cannot be
  // opened.
  ClassAlerts();

  QX_DATA_ACCESSORS(int32_t, SVRFNBR)
  QX_DATA_ACCESSORS(int32_t, ALRFNBR)
  QX_DATA_ACCESSORS(std::string, SSRFNBR)
  QX_DATA_ACCESSORS(std::string, TORecipient)
  QX_DATA_ACCESSORS(std::string, CCRecipient)
  QX_DATA_ACCESSORS(std::string, BCCRecipient)
  QX_DATA_ACCESSORS(std::string, PROGRAM)
  QX_DATA_ACCESSORS(std::string, HTTP)
  QX_DATA_ACCESSORS(std::string, ICQ)
  QX_DATA_ACCESSORS(std::string, NTMESSAGE)
  QX_DATA_ACCESSORS(std::string, SNMPTRAP)

  qx::RecordsetPtr Read(const std::string& sv_key) override;
  qx::RecordsetPtr ReadByAlert(const std::string& sv_key, const std::string& ss_key) override;
  qx::RecordsetPtr ReadAlert(const std::string& sv_key) override;
  qx::RecordsetPtr ReadALLWeb(const std::string& sv_key, const std::string& method,
                              const std::vector<std::string>& status_words) override;
  qx::RecordsetPtr ReadAllWin(const std::string& sv_key, const std::string& method,
                              const std::string& statuses) override;
  int32_t SaveRecipientICQ() override;
  int32_t SavePROGRAMHTTP() override;
  int32_t DeletePROGRAMHTTP(const std::string& al_key) override;
  int32_t AddNew(int32_t profile, const std::string& status, const std::string& method,
                 const std::string& name) override;
  int32_t Delete(int32_t profile, const std::string& status, const std::string& method,
                 const std::string& name) override;
  int32_t DeleteMethod(const std::string& method) override;
  int32_t Modify(int32_t profile, const std::string& status, const std::string& method,
                 const std::string& old_name, const std::string& new_name) override;
  int32_t ModifyWeb(int32_t profile, const std::string& status, const std::string& method,
                    const std::string& old_name, const std::string& new_name) override;
  int32_t VerifyEmailUser(const std::string& sv_key, const std::string& status,
                          const std::string& name) override;
  int32_t VerifyALLEmailUser(const std::string& sv_key,
                             const std::vector<std::string>& status_words,
                             const std::string& name) override;
  int32_t VerifyALLICQEmailUser(const std::string& sv_key,
                                const std::vector<std::string>& status_words,
                                const std::string& name) override;
  int32_t VerifyICQUser(const std::string& sv_key, const std::string& status,
                        const std::string& name) override;
  std::string GetLastError() override;

 private:
  // The names of `method` that profile `sv_key` has under every status word of
  // `status_words`, as the name list recordset; shared by ReadALLWeb and ReadAllWin.
  qx::RecordsetPtr NamesUnderEveryStatus(const std::string& sv_key, const std::string& method,
                                         const std::vector<std::string>& status_words);
  // Whether ReadALLWeb lists `name` for one of `methods`: 1, else -1.
  int32_t VerifyInLists(const std::string& sv_key, const std::vector<std::string>& status_words,
                        const std::string& name, const std::vector<std::string_view>& methods);
  // 1 when profile `sv_key` has a row of one of the methods that `method_condition`
  // names, under the status word, for `name`; else -1.
  int32_t VerifyRow(const std::string& sv_key, const std::string& status,
                    std::string_view method_condition, const std::string& name);

  ConnectionHold hold_;

  int32_t SVRFNBR_ = qx::kUnsetLong;
  int32_t ALRFNBR_ = qx::kUnsetLong;
  std::string SSRFNBR_ = qx::kUnsetText;
  std::string TORecipient_ = qx::kUnsetText;
  std::string CCRecipient_ = qx::kUnsetText;
  std::string BCCRecipient_ = qx::kUnsetText;
  std::string PROGRAM_ = qx::kUnsetText;
  std::string HTTP_ = qx::kUnsetText;
  std::string ICQ_ = qx::kUnsetText;
  std::string NTMESSAGE_ = qx::kUnsetText;
  std::string SNMPTRAP_ = qx::kUnsetText;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_ALERTS_H_
