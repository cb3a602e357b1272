// _ClassPollRslt: the data class of the latest poll results, table POLLRSLT
// (QXData.ClassPollRslt): one row per profile and metric with the profile's
// acknowledgement flag PLACK. Conventions of all data classes: data_class.h. Used on the
// thread that created it.
#ifndef QX_COMMON_DATA_CLASS_POLL_RSLT_H_
#define QX_COMMON_DATA_CLASS_POLL_RSLT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassPollRslt =
    com::MakeGuid("{46A3BC7D-4C0B-48C8-A969-6D68B10C11E7}");
inline constexpr char kProgIdClassPollRslt[] = "QXData.ClassPollRslt";

// The measured metrics of one poll: metric word (as MTRFNBR takes it) and value.
using PollMetrics = std::vector<std::pair<std::string, int32_t>>;

class IClassPollRslt : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{03F599E8-2DA7-4E6A-A103-396CAB69E2E0}");

  // The row that Save puts in place of the profile's row of that metric: PLTIME
  // "%Y/%m/%d %H:%M:%S", MTRFNBR a metric word, SSRFNBR a status word, PLACK 1 when an
  // alert waits for acknowledgement. Save leaves them set.
  QX_DATA_PROPERTY(int32_t, PLRFNBR)
  QX_DATA_PROPERTY(int32_t, SVRFNBR)
  QX_DATA_PROPERTY(std::string, PLTIME)
  QX_DATA_PROPERTY(std::string, MTRFNBR)
  QX_DATA_PROPERTY(std::string, SSRFNBR)
  QX_DATA_PROPERTY(int32_t, PLVAL)
  QX_DATA_PROPERTY(int16_t, PLACK)

  // Parent rows (SVRFNBR, STRFNBR, STSERV, SVNAME, PLACK) of one profile, or of every
  // profile for "ALL" or the empty text, with the chapters rsData and rsUrl. rsData holds
  // every latest result of the profile (MTDESC Null for metric 0, SSDESC Null for a
  // status without a word), newest first.
  virtual RecordsetPtr Read(const std::string& sv_key) = 0;
  // The plain POLLRSLT rows of one profile or of all.
  virtual RecordsetPtr ReadResult(const std::string& sv_key) = 0;
  virtual int32_t Save() = 0;
  // Puts one poll of profile SVRFNBR in place of all of the profile's latest results, in
  // one transaction: a row per measured metric of `metrics`, each with the status
  // SSRFNBR, the time PLTIME and the flag PLACK (unset: 1); a poll that measured nothing
  // leaves one row of metric 0 ("UNKNOWN") with value 0, which carries its status. A
  // reader so finds the rows of one poll whole, never figures of an earlier poll beside
  // its status. MTRFNBR and PLVAL are not used; the others are left as Save leaves them.
  virtual int32_t SavePoll(const PollMetrics& metrics) = 0;
  // Sets PLACK to 0 on every row of profile SVRFNBR.
  virtual int32_t Ack() = 0;
  // Empties the table.
  virtual int32_t Delete() = 0;
  virtual std::string GetLastError() = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_POLL_RSLT_H_
