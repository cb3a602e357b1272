// _ClassSystemLog: the data class of the system log, table SYSLOG
// (QXData.ClassSystemLog): who did what and when. Days are given as year, month and day
// texts. Conventions of all data classes: data_class.h. Used on the thread that created
// it.
#ifndef QX_COMMON_DATA_CLASS_SYSTEM_LOG_H_
#define QX_COMMON_DATA_CLASS_SYSTEM_LOG_H_

#include <string>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassSystemLog =
    com::MakeGuid("{165C788C-BBB2-400F-B9F8-5D2F8D6B5575}");
inline constexpr char kProgIdClassSystemLog[] = "QXData.ClassSystemLog";

class IClassSystemLog : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{6E1EC2D2-6CF8-41E1-B5E2-3FBA3B6C9281}");

  // The entry that Save inserts; SLTIME as "%Y/%m/%d %H:%M:%S" local time.
  QX_DATA_PROPERTY(std::string, SLTIME)
  QX_DATA_PROPERTY(std::string, SLLOGIN)
  QX_DATA_PROPERTY(std::string, SLEVENT)

  // The entry of that number, or every entry for "ALL" or the empty text.
  virtual RecordsetPtr Read(const std::string& key) = 0;
  // The entries of one calendar day.
  virtual RecordsetPtr ReadGroup(const std::string& year, const std::string& month,
                                 const std::string& day) = 0;
  // Inserts one entry.
  virtual int32_t Save() = 0;
  virtual int32_t Delete(const std::string& key) = 0;
  // Delete the entries of one calendar day (both alike).
  // The day's rows go in short steps, each holding the database briefly so that other
  // writers go on meanwhile, and the room they held returns to the file system
  // (data/log_purge.h); a failure leaves the steps before it done.
  virtual int32_t Purge(const std::string& year, const std::string& month,
                        const std::string& day) = 0;
  virtual int32_t DeleteGroup(const std::string& year, const std::string& month,
                              const std::string& day) = 0;
  virtual std::string GetLastError() = 0;
  // The entries whose SLTIME lies from `from` up to, not including, `until` (both
  // "%Y/%m/%d %H:%M:%S"; an empty `until` for no end), in the order of their numbers: one
  // statement for any number of days.
  virtual RecordsetPtr ReadSpan(const std::string& from, const std::string& until) = 0;
  // The first calendar day from the day of `from` through the day of `through` (both
  // "%Y/%m/%d %H:%M:%S" or a date alone) that holds entries, as "%Y/%m/%d 00:00:00"; ""
  // when none does. One read however many days the range has: a purge of a range purges
  // the days this finds, one after another (Purge), and passes the empty ones.
  virtual std::string FirstDayWithRows(const std::string& from, const std::string& through) = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_SYSTEM_LOG_H_
