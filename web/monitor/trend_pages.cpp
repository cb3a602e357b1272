// Monitor: the Report section's HTML report pages, which show the report generator's
// listing or summary of one profile's poll log, and its chart pages, which show the
// pictures the console's chart window saved under Reports/.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/report.h"
#include "common/safe_file_name.h"
#include "platform/com/error.h"
#include "platform/log/log.h"
#include "web/common/install_folder.h"
#include "web/common/monitor.h"
#include "web/common/shared_routines.h"
#include "web/monitor/report_forms.h"

namespace qxweb {
namespace {

constexpr char kPrintRow[] =
    "<br><div align=center><Form><input type=button name='Print' value='Print'  "
    "class='NormalFont' onclick='javascript:doPrint()'>&nbsp;&nbsp;&nbsp;<input type=button "
    "name='back' value='Cancel'  class='NormalFont' onclick='javascript:history.back()'></Form>"
    "</div>";
constexpr char kCellEnd[] = "</td></tr></table>";

// The file one request has the generator write its report into: a new name of its own
// in Reports/, so that requests for one profile never meet, removed when the object
// goes, whatever happened in between.
class WorkingFile {
 public:
  // A new empty file in `folder` whose name ends in `suffix`; null (logged) when none
  // can be made there.
  static std::unique_ptr<WorkingFile> Create(const std::string& folder, std::string_view suffix) {
    if (folder.empty()) return nullptr;
    std::string path = folder + "web-XXXXXX" + std::string(suffix);
    int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
      qxlog::Error("report page: no working file in " + folder + ": " + std::strerror(errno));
      return nullptr;
    }
    return std::unique_ptr<WorkingFile>(new WorkingFile(fd, std::move(path)));
  }

  ~WorkingFile() {
    ::close(fd_);
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      qxlog::Error("report page: cannot remove " + path_ + ": " + std::strerror(errno));
    }
  }
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;

  const std::string& path() const { return path_; }

  // Writes what the generator wrote to `response`, its lines joined without their line
  // ends, between `open` and `close`, as it reads the file a piece at a time. False when the
  // generator wrote nothing (then nothing is written) or the file cannot be read (logged; what was
  // read before stays written). The generator writes into this same file, so it is read through the
  // descriptor that made it.
  bool WriteJoinedLines(web::Response& response, std::string_view open,
                        std::string_view close) const {
    bool opened = false;
    std::string piece;
    char buffer[65536];
    for (off_t at = 0;;) {
      ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        qxlog::Error("report page: cannot read " + path_ + ": " + std::strerror(errno));
        return false;
      }
      if (got == 0) break;
      piece.clear();
      const std::string_view read(buffer, static_cast<size_t>(got));
      for (size_t from = 0; from < read.size();) {
        size_t end = std::min(read.find_first_of("\r\n", from), read.size());
        piece.append(read.substr(from, end - from));
        from = end + 1;
      }
      if (!piece.empty() && !opened) {
        response.Write(open);
        opened = true;
      }
      response.Write(piece);
      at += got;
    }
    if (opened) response.Write(close);
    return opened;
  }

 private:
  WorkingFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

// The request values of a page: those of the query string for a summary, of any
// collection for a listing.
auto RequestValues(const web::Request& request, bool summary) {
  return [&request, summary](std::string_view name) {
    return summary ? request.QueryString(name) : request.Item(name);
  };
}

// The image of one chart picture of Reports/, addressed through the site's download
// route from a page one folder below the site's root.
std::string Picture(std::string_view name) {
  return "<p align='center'><img src='" +
         web::HTMLEncode("../Reports/" + web::URLPathEncode(name)) + "'>";
}

}  // namespace

com::HRESULT Monitor::TrendSummary() {
  return Run([&] { WriteReportPage(true); });
}

com::HRESULT Monitor::TrendList() {
  return Run([&] { WriteReportPage(false); });
}

com::HRESULT Monitor::TrendSummaryChart() {
  return Run([&] { WriteChartPage(true); });
}

com::HRESULT Monitor::TrendChart() {
  return Run([&] { WriteChartPage(false); });
}

void Monitor::WriteReportPage(bool summary) {
  if (!GatePasses()) {
    Response().Write(NoRightMessage());
    return;
  }
  auto value = RequestValues(Request(), summary);
  const std::string profile = value("ServiceName");
  const int32_t response = ReportFlag(value("ResponseTime"));
  const int32_t completion = ReportFlag(value("CompletionTime"));
  const int32_t throughput = ReportFlag(value("Throughput"));
  // A grouping that is no number ends the request before anything is written.
  const int32_t group = summary ? com::Variant(value("DDate")).ToLong() : 0;
  const std::string start =
      value("StartYear") + "-" + value("StartMonth") + "-" + value("StartDay");
  const std::string end = value("EndYear") + "-" + value("EndMonth") + "-" + value("EndDay");
  const char* failure = summary ? "No this Summary" : "No List";

  std::unique_ptr<WorkingFile> file =
      WorkingFile::Create(ReportsFolderOf(GetXMLPath()), summary ? "_summary.html" : "_list.html");
  if (!file) {
    Response().Write(failure);
    return;
  }
  int32_t result = 0;
  if (summary) {
    // Its failure ends the request, before anything is written.
    web::Check(ThreadReport().QXGenSummaryReport(
        file->path(), profile, response, completion, throughput, ReportFlag(value("Average")),
        ReportFlag(value("Min")), ReportFlag(value("Max")), group, start, end, &result));
  } else {
    try {
      web::Check(ThreadReport().QXGenListingReport(file->path(), profile, response, completion,
                                                   throughput, start, end, &result));
    } catch (const com::Error& e) {
      qxlog::Warning("listing report of \"" + profile + "\" failed: " + e.description());
      Response().Write(failure);
      return;
    }
  }

  Response().Write(MonitorTabBar("Summary"));
  // Result 0: the generator wrote no report (a grouping outside 0 to 3, a date that is
  // no calendar day, a file it could not write). A listing without any measure is
  // answered 1 but writes nothing either.
  if (result != 1 || !file->WriteJoinedLines(Response(), "<div id=Content>", "</div>")) {
    Response().Write(failure);
    return;
  }
  file.reset();
  Response().Write(kPrintRow);
  Response().Write(kCellEnd);
}

void Monitor::WriteChartPage(bool summary) {
  if (!GatePasses()) {
    Response().Write(NoRightMessage());
    return;
  }
  auto value = RequestValues(Request(), summary);
  // The console saves each picture under the profile's safe file name.
  const std::string name = qx::SafeFolderName(value("ServiceName"));
  Response().Write(MonitorTabBar("Summary"));
  if (summary) {
    Response().Write("<div id='Content'>");
    static constexpr std::pair<const char*, const char*> kMeasures[] = {
        {"ResponseTime", "RT_"}, {"CompletionTime", "CT_"}, {"Throughput", "T_"}};
    for (const auto& [flag, prefix] : kMeasures) {
      if (value(flag) == "TRUE") Response().Write(Picture(prefix + name + "_Summary.jpg"));
    }
  } else {
    Response().Write("<div id=Content>");
    Response().Write(Picture(name + "_List.jpg"));
  }
  Response().Write("</div>");
  Response().Write(kPrintRow);
  Response().Write(kCellEnd);
}

}  // namespace qxweb
