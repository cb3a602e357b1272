// _ClassAlarmLog: the data class of the alarm log, table ALARMLOG (QXData.ClassAlarmLog):
// one row per metric value of each alert sent. Metrics and statuses are given as words
// and stored as numbers. Conventions of all data classes: data_class.h. Used on the
// thread that created it.
#ifndef QX_COMMON_DATA_CLASS_ALARM_LOG_H_
#define QX_COMMON_DATA_CLASS_ALARM_LOG_H_

#include <cstdint>
#include <string>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassAlarmLog =
    com::MakeGuid("{06834B64-AAB3-4DD7-9A6C-8797FC9EABDB}");
inline constexpr char kProgIdClassAlarmLog[] = "QXData.ClassAlarmLog";

class IClassAlarmLog : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{911F98C7-066A-4498-BD49-EB9811B120F5}");

  // The row that Save appends: MTRFNBR a metric word ("RESPONSE TIME", ...), SSRFNBR a
  // status word, ALTIME "%Y/%m/%d %H:%M:%S". Save leaves them set.
  QX_DATA_PROPERTY(int32_t, ALRFNBR)
  QX_DATA_PROPERTY(int32_t, SVRFNBR)
  QX_DATA_PROPERTY(std::string, MTRFNBR)
  QX_DATA_PROPERTY(std::string, ALTIME)
  QX_DATA_PROPERTY(std::string, SSRFNBR)
  QX_DATA_PROPERTY(int32_t, ALVAL)

  // One calendar day's rows of one profile, or of every profile for "ALL" or the empty
  // text, joined with profile name, metric name and status word.
  virtual RecordsetPtr Read(const std::string& sv_key, const std::string& year,
                            const std::string& month, const std::string& day) = 0;
  // The distinct (ALTIME, SVRFNBR) pairs of one day: one row per alarm event.
  virtual RecordsetPtr ReadGroup(const std::string& year, const std::string& month,
                                 const std::string& day) = 0;
  virtual int32_t Save() = 0;
  virtual int32_t Delete(const std::string& key) = 0;
  // Deletes one calendar day's rows of one profile, or of every profile for "ALL".
  // The day's rows go in short steps, each holding the database briefly so that other
  // writers go on meanwhile, and the room they held returns to the file system
  // (data/log_purge.h); a failure leaves the steps before it done.
  virtual int32_t Purge(const std::string& sv_key, const std::string& year,
                        const std::string& month, const std::string& day) = 0;
  virtual std::string GetLastError() = 0;
  // The rows of Read whose ALTIME lies from `from` up to, not including, `until` (both
  // "%Y/%m/%d %H:%M:%S"; an empty `until` for no end), ordered by time, profile and row
  // number: one statement for any number of days, each alert's rows side by side in the
  // order Read gives them.
  virtual RecordsetPtr ReadSpan(const std::string& sv_key, const std::string& from,
                                const std::string& until) = 0;
  // As IClassSystemLog::FirstDayWithRows, for the rows of one profile or of every profile
  // for "ALL" (as Purge takes them).
  virtual std::string FirstDayWithRows(const std::string& sv_key, const std::string& from,
                                       const std::string& through) = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_ALARM_LOG_H_
