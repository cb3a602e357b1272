// ClassService, the data class of monitoring profiles (interface in
// common/data/class_service.h). Made by the QXData server's class table or, in tests,
// by ClassService::Create; used on the thread that made it.
#ifndef QX_DATA_CLASS_SERVICE_H_
#define QX_DATA_CLASS_SERVICE_H_

#include <cstdint>
#include <string>

#include "common/data/class_service.h"
#include "data/data_object.h"
#include "data/database_manager.h"
#include "platform/com/unknown.h"

namespace qxdata {

class ClassService : public com::Object<ClassService, qx::IClassService> {
 public:
  // Takes a hold on the thread's connection; throws com::Error tagged
  // "ClassService.Class_Initialize" when the database cannot be opened.
  ClassService();

  QX_DATA_ACCESSORS(int32_t, SVRFNBR)
  QX_DATA_ACCESSORS(int32_t, STRFNBR)
  QX_DATA_ACCESSORS(std::string, SVNAME)
  QX_DATA_ACCESSORS(int32_t, SVPOLL)
  QX_DATA_ACCESSORS(int32_t, SVDATA)
  QX_DATA_ACCESSORS(int32_t, SVENABLE)
  QX_DATA_ACCESSORS(std::string, URL)
  QX_DATA_ACCESSORS(std::string, DSN)
  QX_DATA_ACCESSORS(std::string, Pwd)
  QX_DATA_ACCESSORS(std::string, User)
  QX_DATA_ACCESSORS(std::string, SQL)
  QX_DATA_ACCESSORS(int32_t, ResponseTime)
  QX_DATA_ACCESSORS(int32_t, CompletionTime)
  QX_DATA_ACCESSORS(int32_t, CompletionTimeInclude)
  QX_DATA_ACCESSORS(int32_t, Throughput)
  QX_DATA_ACCESSORS(int32_t, TimeOut)
  QX_DATA_ACCESSORS(std::string, EventServerName)
  QX_DATA_ACCESSORS(std::string, LogType)
  QX_DATA_ACCESSORS(std::string, SourceName)
  QX_DATA_ACCESSORS(std::string, EventID)
  QX_DATA_ACCESSORS(std::string, EventType)
  QX_DATA_ACCESSORS(std::string, ServiceServerName)
  QX_DATA_ACCESSORS(std::string, NTServiceName)
  QX_DATA_ACCESSORS(std::string, CPUServerName)
  QX_DATA_ACCESSORS(std::string, MemServerName)
  QX_DATA_ACCESSORS(std::string, DiskServerName)
  QX_DATA_ACCESSORS(std::string, DiskDrive)
  QX_DATA_ACCESSORS(int32_t, Utilization)

  qx::RecordsetPtr Read(const std::string& key) override;
  qx::RecordsetPtr ReadService() override;
  int32_t Save() override;
  int32_t Delete(const std::string& key) override;
  qx::RecordsetPtr GetProfileRS() override;
  std::string GetLastError() override;

 private:
  // The property of a parameter number (1-16), or null.
  std::string* ParameterProperty(int32_t number);
  // The threshold property of a metric number (1-6), or null.
  int32_t* ThresholdProperty(int32_t number);

  // Inside Save's transaction. Insert answers false for a name that is taken.
  bool Insert(ado::Connection& connection);
  void Update(ado::Connection& connection);

  ConnectionHold hold_;

  int32_t SVRFNBR_ = qx::kUnsetLong;
  int32_t STRFNBR_ = qx::kUnsetLong;
  std::string SVNAME_ = qx::kUnsetText;
  int32_t SVPOLL_ = qx::kUnsetLong;
  int32_t SVDATA_ = qx::kUnsetLong;
  int32_t SVENABLE_ = qx::kUnsetLong;
  std::string URL_ = qx::kUnsetText;
  std::string DSN_ = qx::kUnsetText;
  std::string Pwd_ = qx::kUnsetText;
  std::string User_ = qx::kUnsetText;
  std::string SQL_ = qx::kUnsetText;
  int32_t ResponseTime_ = qx::kUnsetLong;
  int32_t CompletionTime_ = qx::kUnsetLong;
  int32_t CompletionTimeInclude_ = qx::kUnsetLong;
  int32_t Throughput_ = qx::kUnsetLong;
  int32_t TimeOut_ = qx::kUnsetLong;
  std::string EventServerName_ = qx::kUnsetText;
  std::string LogType_ = qx::kUnsetText;
  std::string SourceName_ = qx::kUnsetText;
  std::string EventID_ = qx::kUnsetText;
  std::string EventType_ = qx::kUnsetText;
  std::string ServiceServerName_ = qx::kUnsetText;
  std::string NTServiceName_ = qx::kUnsetText;
  std::string CPUServerName_ = qx::kUnsetText;
  std::string MemServerName_ = qx::kUnsetText;
  std::string DiskServerName_ = qx::kUnsetText;
  std::string DiskDrive_ = qx::kUnsetText;
  int32_t Utilization_ = qx::kUnsetLong;
};

}  // namespace qxdata

#endif  // QX_DATA_CLASS_SERVICE_H_
