// _ClassService: the data class of monitoring profiles (QXData.ClassService). A profile
// is one SERVICE row with the parameters of its kind (SERVPARA) and its thresholds
// (SERVMETR). Conventions of all data classes: data_class.h. Used on the thread that
// created it.
#ifndef QX_COMMON_DATA_CLASS_SERVICE_H_
#define QX_COMMON_DATA_CLASS_SERVICE_H_

#include <cstdint>
#include <string>

#include "common/data/data_class.h"

namespace qx {

inline constexpr com::CLSID kClsidClassService =
    com::MakeGuid("{66F0D84D-624B-4737-AE98-263A906B7628}");
inline constexpr char kProgIdClassService[] = "QXData.ClassService";

class IClassService : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{BC8B543E-C82E-42AE-9C69-EA939C23CFE3}");

  // The profile that Save writes. SVRFNBR -1 makes Save insert a new profile; STRFNBR
  // (the service type) is written on insert only. Times are milliseconds.
  QX_DATA_PROPERTY(int32_t, SVRFNBR)
  QX_DATA_PROPERTY(int32_t, STRFNBR)
  QX_DATA_PROPERTY(std::string, SVNAME)
  QX_DATA_PROPERTY(int32_t, SVPOLL)
  QX_DATA_PROPERTY(int32_t, SVDATA)
  QX_DATA_PROPERTY(int32_t, SVENABLE)
  // Parameters, by parameter number: URL 1, DSN 2, User 3, Pwd 4, SQL 5,
  // ServiceServerName 6, NTServiceName 7, EventServerName 8, LogType 9, SourceName 10,
  // EventID 11, EventType 12, CPUServerName 13, MemServerName 14, DiskServerName 15,
  // DiskDrive 16. Thresholds, by metric number: ResponseTime 1, CompletionTime 2,
  // CompletionTimeInclude 3, Throughput 4, TimeOut 5, Utilization 6 (percent).
  QX_DATA_PROPERTY(std::string, URL)
  QX_DATA_PROPERTY(std::string, DSN)
  QX_DATA_PROPERTY(std::string, Pwd)
  QX_DATA_PROPERTY(std::string, User)
  QX_DATA_PROPERTY(std::string, SQL)
  QX_DATA_PROPERTY(int32_t, ResponseTime)
  QX_DATA_PROPERTY(int32_t, CompletionTime)
  QX_DATA_PROPERTY(int32_t, CompletionTimeInclude)
  QX_DATA_PROPERTY(int32_t, Throughput)
  QX_DATA_PROPERTY(int32_t, TimeOut)
  QX_DATA_PROPERTY(std::string, EventServerName)
  QX_DATA_PROPERTY(std::string, LogType)
  QX_DATA_PROPERTY(std::string, SourceName)
  QX_DATA_PROPERTY(std::string, EventID)
  QX_DATA_PROPERTY(std::string, EventType)
  QX_DATA_PROPERTY(std::string, ServiceServerName)
  QX_DATA_PROPERTY(std::string, NTServiceName)
  QX_DATA_PROPERTY(std::string, CPUServerName)
  QX_DATA_PROPERTY(std::string, MemServerName)
  QX_DATA_PROPERTY(std::string, DiskServerName)
  QX_DATA_PROPERTY(std::string, DiskDrive)
  QX_DATA_PROPERTY(int32_t, Utilization)

  // The profile with that number, or every profile for "ALL" (any case, blanks around
  // allowed) or the empty text: SERVICE columns plus the chapters rsData (SVRFNBR,
  // MDRFNBR, SMVAL, MTRFNBR, MTDESC), rsUrl (SVRFNBR, PDRFNBR, PDSEQ, PDDESC, SPVALUE, in
  // ascending PDRFNBR: the first row is the profile's target or server) and rsPort
  // (SVRFNBR, STRFNBR, STPORT, STSERV, STENABLE). A key that is not a whole number fails.
  virtual RecordsetPtr Read(const std::string& key) = 0;
  // Every SERVICE row.
  virtual RecordsetPtr ReadService() = 0;
  // Writes the profile described by the properties, all rows in one transaction.
  // Insert (SVRFNBR -1): 1, or -1 without an error when a profile of that name (in any
  // letter case) exists. Update: the SERVICE columns and parameters whose properties are
  // set, and every threshold (an unset one as -1, none); fails when none of SVNAME,
  // SVPOLL, SVDATA, SVENABLE is set.
  // Afterwards SVNAME, SVPOLL, SVDATA, SVENABLE are unset again (after an insert the
  // seven leading parameters too); a failed Save keeps every property.
  virtual int32_t Save() = 0;
  // Deletes the profile with its thresholds, parameters, alert rows, poll log and alarm
  // log in one transaction (its latest poll results stay); 1. "ALL" or the EMPTY TEXT
  // deletes EVERY profile: a caller that means one profile must pass its number.
  virtual int32_t Delete(const std::string& key) = 0;
  // Every profile as one flat row, built in memory and positioned on its last row:
  // NUM, Name, Type, Port (64-bit), URL, POLL, ResponseTime, CompletionTime,
  // CompletionTimeIn, ThroughOut, TimeOut, Util, CollectData, Enable, AppType. Times in
  // seconds as text. Never fails: a failure while building ends the list there (logged).
  virtual RecordsetPtr GetProfileRS() = 0;
  // The calling thread's last-error text, which this call clears.
  virtual std::string GetLastError() = 0;
};

}  // namespace qx

#endif  // QX_COMMON_DATA_CLASS_SERVICE_H_
