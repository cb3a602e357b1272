/*
 * Stores and serves the latest poll results in table POLLRSLT. Callers set the properties first;
 * Save and SavePoll then choose which rows to remove and insert, and share Replace for the work.
 * Writes commit through a Transaction and return 1, while a caught failure goes to HandleError
 * with the method's own tag.
 */
#include "data/class_poll_rslt.h"

#include "data/common_function.h"
#include "data/log_terms.h"

namespace qxdata {
namespace {

// The class spells its name in capitals in its error tags.
constexpr char kClassName[] = "ClassPOLLRSLT";

}  // namespace

ClassPollRslt::ClassPollRslt() : hold_(kClassName) {}

qx::RecordsetPtr ClassPollRslt::Read(const std::string& sv_key) {
  try {
    // The distinct covers PLACK too, so a profile whose rows carry both flags gives two parent
    // records.
    std::string command =
        "SHAPE {select distinct po.SVRFNBR,sv.STRFNBR,st.STSERV,sv.SVNAME,po.PLACK "
        "from POLLRSLT po,SERVICE sv,SERVTYPE st "
        "where po.SVRFNBR=sv.SVRFNBR and sv.STRFNBR=st.STRFNBR";
    // An empty key or "all" adds no condition; anything else must pass WholeNumber, so "5 or 1=1"
    // fails here and never becomes SQL.
    if (!IsAllKey(sv_key, true))
      command += " and po.SVRFNBR=" + std::to_string(WholeNumber(sv_key));
    // Only the parent is limited to the profile; the chapters relate to it by SVRFNBR.
    // rsData holds every latest result, also those of a poll that measured nothing
    // (metric 0) or has no status word, newest first: its first record carries the
    // status of the profile's last poll, which readers show.
    command +=
        "} APPEND  ({select po.SVRFNBR,po.MTRFNBR,me.MTDESC,po.SSRFNBR,st.SSDESC,po.PLVAL,"
        "po.PLACK  from (POLLRSLT po left join METRICS me on po.MTRFNBR=me.MTRFNBR) "
        "left join STATUS st on po.SSRFNBR=st.SSRFNBR "
        "order by po.PLTIME desc,po.PLRFNBR desc} as rsData "
        "RELATE SVRFNBR TO SVRFNBR), "
        " ({select distinct po.SVRFNBR,pa.PDDESC,sp.SPVALUE  "
        "from POLLRSLT po,SERVPARA sp,PARADEFN pa "
        "where po.SVRFNBR=sp.SVRFNBR and pa.PDRFNBR=sp.PDRFNBR} as rsUrl "
        "RELATE SVRFNBR TO SVRFNBR )";
    return RecordSetManager(hold_.connection(), command);
  } catch (...) {
    HandleError("ClassPOLLRSLT.Read");
  }
}

qx::RecordsetPtr ClassPollRslt::ReadResult(const std::string& sv_key) {
  try {
    return RecordSetManager(hold_.connection(),
                            CommonReadStatement("POLLRSLT", "SVRFNBR", sv_key, true));
  } catch (...) {
    HandleError("ClassPOLLRSLT.ReadResult");
  }
}

void ClassPollRslt::Replace(const std::string& remove,
                            const std::vector<std::pair<int32_t, int32_t>>& rows) {
  ado::Connection& connection = hold_.connection();
  // The conversions come before the transaction: a PLTIME that QuoteDate refuses throws while the
  // earlier rows are still untouched.
  const int32_t status = GetStatusNumber(connection, SSRFNBR_);
  const int16_t ack = PLACK_ == qx::kUnsetLong ? int16_t{1} : PLACK_;
  std::string time = QuoteDate(PLTIME_);
  const std::string fixed = std::to_string(SVRFNBR_) + "," + time + ",";
  {
    // An insert that throws leaves this block without Commit, which undoes the delete as well.
    Transaction transaction(connection);
    connection.Execute(remove);
    for (const auto& [metric, value] : rows) {
      connection.Execute(
          "insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" + fixed +
          std::to_string(metric) + "," + std::to_string(status) + "," + std::to_string(value) +
          "," + std::to_string(ack) + ")");
    }
    transaction.Commit();
  }
  // Changed only after the commit, so a failed save leaves the properties as set. QuoteDate does
  // not accept the literal again: PLTIME must be set anew before the next save.
  PLACK_ = ack;
  PLTIME_ = std::move(time);
}

int32_t ClassPollRslt::Save() {
  try {
    const int32_t metric = MetricNumberOf(MTRFNBR_, false);
    Replace("Delete from POLLRSLT where SVRFNBR=" + std::to_string(SVRFNBR_) +
                " and  MTRFNBR =" + std::to_string(metric),
            {{metric, PLVAL_}});
    return 1;
  } catch (...) {
    HandleError("ClassPOLLRSLT.Save");
  }
}

int32_t ClassPollRslt::SavePoll(const qx::PollMetrics& metrics) {
  try {
    // The delete names no metric, so figures the new poll lacks disappear too. Empty metrics still
    // leave one row, metric 0 with value 0, to carry the status and flag.
    Replace("Delete from POLLRSLT where SVRFNBR=" + std::to_string(SVRFNBR_),
            LatestResultRows(metrics));
    return 1;
  } catch (...) {
    HandleError("ClassPOLLRSLT.SavePoll");
  }
}

int32_t ClassPollRslt::Ack() {
  try {
    ado::Connection& connection = hold_.connection();
    Transaction transaction(connection);
    // Clears the flag on every metric row of the profile. Matching no row is no failure: the
    // result is still 1.
    connection.Execute("Update POLLRSLT set PLACK=0 where SVRFNBR=" + std::to_string(SVRFNBR_));
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassPOLLRSLT.Ack");
  }
}

int32_t ClassPollRslt::Delete() {
  try {
    ado::Connection& connection = hold_.connection();
    Transaction transaction(connection);
    // Without a condition this removes the results of every profile, whatever SVRFNBR holds.
    connection.Execute("Delete from POLLRSLT");
    transaction.Commit();
    return 1;
  } catch (...) {
    HandleError("ClassPOLLRSLT.Delete");
  }
}

std::string ClassPollRslt::GetLastError() { return GetLastErrorText(); }

}  // namespace qxdata
