// CHttpProbe: one probe of a web page (the "http" and "https(SSL)" profiles). It GETs
// the page into the profile's temporary folder, optionally with the page's images and
// embedded objects, times the first byte of the answer (response), the page's end
// (completion) and the objects' end, computes the throughput and judges all against the
// profile's thresholds into a status word. A probe serves one call on one thread;
// probes of different calls run side by side.
#ifndef QX_ENGINE_PROBES_HTTP_PROBE_H_
#define QX_ENGINE_PROBES_HTTP_PROBE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/probes/web_transfer.h"
#include "engine/stop_signal.h"
#include "platform/log/once_per_cause.h"

namespace engine {

// The texts of one web probe, as a profile stores them.
struct HttpProbeInput {
  std::string name;                 // the profile's name; its folder and page file
  std::string url;                  // "http://..." or "https://..."
  std::string timeout;              // decimal milliseconds
  std::string responseThreshold;    // milliseconds
  std::string completionThreshold;  // milliseconds
  std::string throughputThreshold;  // bytes per second
  bool includeObjects = false;      // fetch the page's images and embedded objects
};

// The results of one web probe; "NULL" stands for a value not measured.
struct HttpProbeResult {
  std::string status;
  std::string responseTime;           // decimal milliseconds
  std::string completionTime;         // milliseconds, the page alone
  std::string throughput;             // bytes per millisecond, "%0.3f"
  std::string completionTimeInclude;  // milliseconds, the page and its objects
  std::string lastUpdate;             // local time "%Y/%m/%d %H:%M:%S"
};

// The setting that names a file of certificate authorities for https checks (empty: the
// system's).
inline constexpr std::string_view kHttpsCaFileSetting = "HttpsCaFile";

class CHttpProbe {
 public:
  // `folder`: the profile's temporary folder (ending in "/"), emptied at the start of the
  // probe (made when missing). `stop` ends a running probe early (null: nothing can).
  // `faults` (null: each is said) says why a page failed once while the same fault of the
  // same address lasts, and when it answers again.
  CHttpProbe(std::string folder, StopSignal stop, qxlog::OncePerCause* faults = nullptr);

  // Runs the probe. The times of the page and its objects start once the folder and the
  // transfer are ready. The time-out bounds the whole probe, folder and objects included:
  // when it passes, the status is "NO COMPLETION" when the answer had begun and
  // "NO RESPONSE" otherwise, with every time "NULL". An answer with a status of 400 or
  // above, like no answer at all, is "NO RESPONSE". A time-out of 0 or less leaves no
  // time to probe: "NO RESPONSE". Every failure of the peer ends in a status word; one of
  // this process (no descriptor for its socket or files, no memory, no room for the page)
  // throws PollNotMade (poll_shortage.h).
  HttpProbeResult Run(const HttpProbeInput& input);

 private:
  struct Outcome;
  void Probe(const HttpProbeInput& input, WebClock::time_point deadline, Outcome* outcome);
  // False when the deadline or the stop cut the fetching short.
  bool DownloadIncludedObjects(int dir_fd, const std::string& page_path,
                               const std::string& page_url, WebTransfer* transfer,
                               WebClock::time_point deadline);

  // Says `line` of the page `url` as a fault.
  void SayFault(const std::string& url, const std::string& line);

  std::string folder_;
  StopSignal stop_;
  qxlog::OncePerCause* faults_;
};

// "%0.3f" of the number in `text`, or `text` itself when it is "NULL" in any case.
std::string FormatThroughput(std::string_view text);

// The throughput of `bytes` received in `completion_ms` milliseconds, in bytes per
// millisecond ("%f"); a completion time under 1 ms counts as 1 ms.
std::string ThroughputText(int64_t bytes, int64_t completion_ms);

}  // namespace engine

#endif  // QX_ENGINE_PROBES_HTTP_PROBE_H_
