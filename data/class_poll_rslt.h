// ClassPollRslt, the data class of the latest poll results (interface in
// common/data/class_poll_rslt.h). Made by the QXData server's class table or, in tests,
// by ClassPollRslt::Create; used on the thread that made it.
#ifndef QX_DATA_CLASS_POLL_RSLT_H_
#define QX_DATA_CLASS_POLL_RSLT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/data/class_poll_rslt.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassPollRslt : public com::Object<ClassPollRslt, qx::IClassPollRslt> {
 public:
  // Takes a hold on the thread's connection; throws com::Error tagged
  // "ClassPOLLRSLT.Class_Initialize" when the database cannot be opened.
  ClassPollRslt();

  QX_DATA_ACCESSORS(int32_t, PLRFNBR)
  QX_DATA_ACCESSORS(int32_t, SVRFNBR)
  QX_DATA_ACCESSORS(std::string, PLTIME)
  QX_DATA_ACCESSORS(std::string, MTRFNBR)
  QX_DATA_ACCESSORS(std::string, SSRFNBR)
  QX_DATA_ACCESSORS(int32_t, PLVAL)
  QX_DATA_ACCESSORS(int16_t, PLACK)

  qx::RecordsetPtr Read(const std::string& sv_key) override;
  qx::RecordsetPtr ReadResult(const std::string& sv_key) override;
  // Removes the profile's row of the metric and inserts the new one in one transaction,
  // so a reader sees either the old row or the new one, and a failure keeps the old.
  // PLACK unset is stored as 1 and so left; PLTIME then holds its date literal
  // ("#...#"). A PLTIME that is not a date and time fails before anything changes.
  int32_t Save() override;
  // The whole poll in one transaction; a failure keeps the profile's earlier rows.
  int32_t SavePoll(const qx::PollMetrics& metrics) override;
  int32_t Ack() override;
  int32_t Delete() override;
  std::string GetLastError() override;

 private:
  // Inserts rows of profile SVRFNBR from the properties, each (metric number, value) of
  // `rows`, after running `remove`, all in one transaction; then leaves PLACK and PLTIME
  // as Save documents. Throws.
  void Replace(const std::string& remove, const std::vector<std::pair<int32_t, int32_t>>& rows);

  ConnectionHold hold_;

  int32_t PLRFNBR_ = qx::kUnsetLong;
  int32_t SVRFNBR_ = qx::kUnsetLong;
  std::string PLTIME_ = qx::kUnsetText;
  std::string MTRFNBR_ = qx::kUnsetText;
  std::string SSRFNBR_ = qx::kUnsetText;
  int32_t PLVAL_ = qx::kUnsetLong;
  int16_t PLACK_ = qx::kUnsetLong;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_POLL_RSLT_H_
