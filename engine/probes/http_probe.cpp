/*
 * Fetches a web page into the profile's folder, times it and turns the times and the folder's size
 * into a status. Run fills every text with "NULL", lets Probe do the work and stamps the time of
 * the update. Probe saves the page first, because DownloadIncludedObjects finds the objects by
 * scanning the saved file, and judges last, once all files that count towards the throughput are
 * there. A shortage of the engine's own resources leaves as PollNotMade at whatever step it shows;
 * other exceptions become a status in Run.
 */
#include "engine/probes/http_probe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "common/codes.h"
#include "common/safe_file_name.h"
#include "engine/probes/page_objects.h"
#include "engine/probes/poll_shortage.h"
#include "engine/probes/temp_folder.h"
#include "engine/status_judge.h"
#include "engine/text_convert.h"
#include "platform/com/variant.h"
#include "platform/log/log.h"

namespace engine {
namespace {

using std::chrono::milliseconds;

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Resetting to -1 keeps the destructor from closing the number a second time, when it may
  // already belong to another file.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

int64_t MsSince(WebClock::time_point start, WebClock::time_point end) {
  return std::chrono::duration_cast<milliseconds>(end - start).count();
}

std::string Ms(int64_t ms) { return std::to_string(ms); }

// `value` with `decimals` decimals, whatever the process's locale ("%0.3f" is 3).
std::string Fixed(double value, int decimals) {
  // Room for the longest case: a double has up to 309 digits before the point, and the callers ask
  // for at most 6 decimals.
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The number a text begins with (after blanks and a "+"), whatever the locale; 0 when
// none.
double NumberOf(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return 0;
  text.remove_prefix(start);
  // from_chars does not accept a leading plus. On text without a number it leaves `value` at 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// write may take only part of the bytes, so the rest is offered again until none is left.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Creates a file in the profile's folder, never through a link.
int CreateFileAt(int dir_fd, const std::string& name) {
  return ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                  0644);
}

}  // namespace

// Lives in Run, outside the try block, so the time of the answer survives an exception thrown by
// Probe.
struct CHttpProbe::Outcome {
  HttpProbeResult result;
  std::optional<WebClock::time_point> answered;
};

CHttpProbe::CHttpProbe(std::string folder, StopSignal stop, qxlog::OncePerCause* faults)
    : folder_(std::move(folder)), stop_(std::move(stop)), faults_(faults) {}

void CHttpProbe::SayFault(const std::string& url, const std::string& line) {
  if (faults_ != nullptr) {
    faults_->Fault(url, line);
  } else {
    qxlog::Info(line);
  }
}

HttpProbeResult CHttpProbe::Run(const HttpProbeInput& input) {
  const WebClock::time_point called = WebClock::now();
  Outcome outcome;
  HttpProbeResult& result = outcome.result;
  const std::string null(qx::kWordNull);
  result = {null, null, null, null, null, null};
  // A timeout of zero or less, or one that reads as such, answers at once; neither the folder nor
  // the network is touched.
  if (TextToInt(input.timeout) <= 0) {
    result.status = qx::kWordNoResponse;
  } else {
    try {
      // The deadline counts from the call, so preparing the folder uses up part of the timeout
      // although it is not part of the measured times.
      Probe(input, called + milliseconds(TextToInt(input.timeout)), &outcome);
    } catch (const PollNotMade&) {
      // Passed on before the general handler below can turn it into a status.
      throw;
    } catch (const std::exception& e) {
      qxlog::Error("Web probe of " + UrlWithoutLogin(input.url) + " failed: " + e.what());
      // Drops the texts that Probe had already set, so a failed probe shows no partial figures.
      result = {null, null, null, null, null, null};
      result.status = outcome.answered ? qx::kWordNoCompletion : qx::kWordNoResponse;
    }
  }
  result.lastUpdate = com::Date::Now().ToText();
  return result;
}

void CHttpProbe::Probe(const HttpProbeInput& input, WebClock::time_point deadline,
                       Outcome* outcome) {
  HttpProbeResult& result = outcome->result;
  // The folder's size later serves as the byte count, so files left from an earlier poll would
  // raise the throughput. Without a folder the probe still runs, with 0 bytes.
  Fd folder(OpenEmptiedFolder(folder_));
  const std::string page_name = qx::SafeFolderName(input.name) + ".html";
  Fd page(folder.get() >= 0 ? CreateFileAt(folder.get(), page_name) : -1);
  if (folder.get() >= 0 && page.get() < 0) {
    ThrowIfShortage(errno);
    qxlog::Error("Cannot save the page in " + folder_ + page_name + ": " + std::strerror(errno));
  }
  WebTransfer transfer(PollSetting(kHttpsCaFileSetting, ""));
  // The page's times start here, with the folder and the transfer ready: the probe's own
  // work on files and settings is no part of them.
  const WebClock::time_point start = WebClock::now();

  // A page that cannot be saved is still read to its end, as the timing asks; one that
  // the folder has no room for is no poll (its throughput would be wrong).
  bool timed_out = false;
  int write_error = 0;
  BodySink save = [&](std::string_view bytes) {
    if (WebClock::now() >= deadline) {
      // Tells the kBroken case below that the deadline ended the body, so that no fault is said
      // for it.
      timed_out = true;
      return false;
    }
    if (page.get() >= 0 && !WriteAll(page.get(), bytes)) {
      write_error = errno;
      if (IsShortage(write_error)) return false;
      qxlog::Error("Cannot write the page " + folder_ + page_name + ": " + std::strerror(errno));
      // With the descriptor closed, later chunks skip the write, so this error is logged once and
      // the timing goes on.
      page.Close();
    }
    return true;
  };
  FetchResult fetched = transfer.Fetch(input.url, deadline, stop_, save);
  page.Close();
  const std::string where = "Web probe of " + UrlWithoutLogin(input.url);
  // Stored before anything below can throw, since Run chooses between "NO COMPLETION" and "NO
  // RESPONSE" by it.
  outcome->answered = fetched.answered;
  // The sink only notes the error and stops; the exception is thrown here, after Fetch has
  // returned.
  ThrowIfShortage(write_error);
  ThrowIfShortage(fetched.ownError);
  if (fetched.lookupNotStarted) {
    throw PollNotMade("the engine cannot start a name look-up (" + fetched.error + ")");
  }

  switch (fetched.end) {
    case FetchEnd::kNoAnswer:
    // A page answered with an error status counts as no response, even though the server did
    // answer.
    case FetchEnd::kErrorStatus:
      if (!fetched.error.empty()) SayFault(where, where + ": " + fetched.error);
      result.status = qx::kWordNoResponse;
      return;
    case FetchEnd::kTimedOut:
    case FetchEnd::kStopped:
      result.status = fetched.answered ? qx::kWordNoCompletion : qx::kWordNoResponse;
      return;
    case FetchEnd::kBroken:
      if (!timed_out) SayFault(where, where + ": " + fetched.error);
      timed_out = true;  // a body that broke off counts as not completed
      break;
    case FetchEnd::kDone:
      if (faults_ != nullptr) faults_->Cleared(where, where + ": answered again");
      break;
  }
  const WebClock::time_point completed = WebClock::now();
  // Without a recorded answer time the response time equals the completion time.
  const int64_t response_ms = MsSince(start, fetched.answered.value_or(completed));
  const int64_t completion_ms = MsSince(start, completed);

  if (input.includeObjects && !timed_out && folder.get() >= 0) {
    if (!DownloadIncludedObjects(folder.get(), folder_ + page_name, input.url, &transfer,
                                 deadline)) {
      result.status = qx::kWordNoCompletion;
      return;
    }
    // Counted from the same start, so it contains the page's own time as well.
    result.completionTimeInclude = Ms(MsSince(start, WebClock::now()));
  }
  if (timed_out) {  // objects were not fetched: their time stays "NULL"
    result.responseTime = Ms(response_ms);
    result.status = qx::kWordNoCompletion;
    return;
  }
  result.responseTime = Ms(response_ms);
  result.completionTime = Ms(completion_ms);
  // The texts are in milliseconds and the judge gets seconds: "1500" becomes 1.5.
  result.status = JudgeTimes(
      TextToFloat(input.timeout) / 1000, TextToFloat(input.responseThreshold) / 1000,
      static_cast<float>(response_ms) / 1000, TextToFloat(input.completionThreshold) / 1000,
      static_cast<float>(completion_ms) / 1000);
  int64_t bytes = folder.get() >= 0 ? FolderSizeAt(folder.get()) : 0;
  // Bytes per millisecond: 50000 bytes in 400 ms give "125.000000", then "125.000".
  result.throughput = FormatThroughput(ThroughputText(bytes, completion_ms));
  // The judge can reach these verdicts on a page that did arrive; the figures that would
  // contradict them are then withdrawn.
  if (result.status == qx::kWordNoResponse) {
    result.responseTime = qx::kWordNull;
    result.throughput = qx::kWordNull;
  }
  if (result.status == qx::kWordNoCompletion) result.completionTime = qx::kWordNull;
  // Only "OK" can turn into low throughput, so a verdict on the times takes precedence. The
  // threshold is divided by 1000 to match bytes per millisecond: 200000 becomes 200, and 125.000
  // falls below it.
  if (result.status == qx::kWordOk &&
      NumberOf(result.throughput) < TextToFloat(input.throughputThreshold) / 1000.0) {
    result.status = qx::kWordLowThroughput;
  }
}

bool CHttpProbe::DownloadIncludedObjects(int dir_fd, const std::string& page_path,
                                         const std::string& page_url, WebTransfer* transfer,
                                         WebClock::time_point deadline) {
  CHtmlIncludeScanner scanner;
  // A page that cannot be opened has no objects to fetch, which counts as completed.
  if (!scanner.Open(page_path)) return true;
  std::vector<std::string> entries, embeds;
  scanner.Collect(&entries, &embeds);
  entries.insert(entries.end(), embeds.begin(), embeds.end());
  for (const std::string& entry : entries) {
    // Checked before each object, so a long list cannot run past the deadline; false makes the
    // caller answer "NO COMPLETION".
    if (IsStopRequested(stop_) || WebClock::now() >= deadline) return false;
    std::string name = ObjectFileName(entry);
    Fd file(CreateFileAt(dir_fd, name));
    // Must directly follow the failed open, while errno still holds its reason.
    if (file.get() < 0) ThrowIfShortage(errno);
    if (file.get() < 0) continue;  // a failed object is not reported
    bool written = true;
    BodySink save = [&](std::string_view bytes) {
      written = WriteAll(file.get(), bytes);
      return written;
    };
    FetchResult fetched = transfer->Fetch(ResolveObjectUrl(entry, page_url), deadline, stop_, save);
    file.Close();
    if (fetched.end == FetchEnd::kTimedOut || fetched.end == FetchEnd::kStopped) return false;
    // An object that failed or broke off is removed, so that its partial bytes do not count in the
    // folder's size.
    if (fetched.end != FetchEnd::kDone) ::unlinkat(dir_fd, name.c_str(), 0);
  }
  return true;
}

std::string FormatThroughput(std::string_view text) {
  // "NULL" is kept as it is; read as a number it would become "0.000".
  if (qx::EqualsNoCase(text, qx::kWordNull)) return std::string(text);
  return Fixed(NumberOf(text), 3);
}

// A completion of 0 ms is taken as 1 to avoid dividing by zero: 2000 bytes then give
// "2000.000000".
std::string ThroughputText(int64_t bytes, int64_t completion_ms) {
  return Fixed(
      static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(completion_ms, 1)), 6);
}

}  // namespace engine
