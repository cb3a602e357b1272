// _ClassPollLog: the data class of the poll log, table POLLLOG (QXData.ClassPollLog):
// one row per poll and measured metric of a profile that collects data. Metrics and
// statuses are given as words and stored as numbers. Conventions of all data classes:
// data_class.h. Used on the thread that created it.
#ifndef QX_COMMON_DATA_CLASS_POLL_LOG_H_
#define QX_COMMON_DATA_CLASS_POLL_LOG_H_

#include <cstdint>
#include <string>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassPollLog =
    com::MakeGuid("{E2A260FB-8451-43C0-8172-4EA6869C54AA}");
inline constexpr char kProgIdClassPollLog[] = "QXData.ClassPollLog";

class IClassPollLog : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{6309E8C9-6D89-438C-B455-FA322A98B216}");

  // The row that Save appends: PLTIME "%Y/%m/%d %H:%M:%S", MTRFNBR a metric word,
  // SSRFNBR a status word. Save leaves them set.
  QX_DATA_PROPERTY(int32_t, PLRFNBR)
  QX_DATA_PROPERTY(int32_t, SVRFNBR)
  QX_DATA_PROPERTY(std::string, PLTIME)
  QX_DATA_PROPERTY(std::string, MTRFNBR)
  QX_DATA_PROPERTY(std::string, SSRFNBR)
  QX_DATA_PROPERTY(int32_t, PLVAL)

  // Profiles with poll rows (one, or all for "ALL" or the empty text) with the chapter
  // rsData of their rows between two times ("-1" for no bound).
  virtual RecordsetPtr Read(const std::string& sv_key, const std::string& start_time,
                            const std::string& end_time) = 0;
  // Runs a caller's read-only statement on the poll log; null (no error) for a text
  // that does not read from POLLLOG.
  virtual RecordsetPtr ReadSelect(const std::string& sql) = 0;
  // The distinct (PLTIME, SVRFNBR) pairs of one calendar day.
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
  // As ReadSelect, but the recordset is forward-only and read-only and reads the rows as
  // its cursor moves (ado::Connection::OpenForwardOnly), so that a read whose rows grow
  // with the history holds one row at a time. The data object must outlive the read, and
  // the thread's other data objects, which share its connection, write nothing until the
  // read has ended.
  virtual RecordsetPtr ReadSelectForward(const std::string& sql) = 0;
  // As IClassSystemLog::FirstDayWithRows, for the rows of one profile or of every profile
  // for "ALL" (as Purge takes them).
  virtual std::string FirstDayWithRows(const std::string& sv_key, const std::string& from,
                                       const std::string& through) = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_POLL_LOG_H_
