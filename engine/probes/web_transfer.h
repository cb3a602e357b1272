// WebTransfer: HTTP GET of http and https addresses for the web probe, over libcurl.
// Redirects are followed (http and https only, at most kMaxRedirects), certificates are
// checked, the proxy comes from the environment and nothing is cached. Each transfer
// ends by its deadline or the stop signal, whichever comes first. One WebTransfer
// belongs to one probe call and its thread; its transfers reuse connections.
#ifndef QX_ENGINE_PROBES_WEB_TRANSFER_H_
#define QX_ENGINE_PROBES_WEB_TRANSFER_H_

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/stop_signal.h"

namespace engine {

using WebClock = std::chrono::steady_clock;

inline constexpr long kMaxRedirects = 10;

// How a transfer ended.
enum class FetchEnd {
  kDone,         // the whole answer came, with a status below 400
  kNoAnswer,     // no answer: unknown name, refused or failed connection, bad
                 // certificate, too many redirects, a redirect to another scheme
  kErrorStatus,  // the answer has a status of 400 or above
  kBroken,       // the answer began but its body did not come whole, or the sink refused
  kTimedOut,     // the deadline passed first
  kStopped,      // the stop signal was set first
};

struct FetchResult {
  FetchEnd end = FetchEnd::kNoAnswer;
  // When the first byte of the final answer (after redirects) came.
  std::optional<WebClock::time_point> answered;
  std::string error;  // libcurl's reason when the transfer failed
  // The errno of what the transfer could not make for itself (a socket; ENOMEM when
  // libcurl ran out of memory), 0 when nothing; a failure of the process, not the peer.
  int ownError = 0;
  // libcurl could not start a name look-up (the thread or the channel the look-up needs):
  // also the process's failure, whose errno libcurl does not keep.
  bool lookupNotStarted = false;
};

// Takes the bytes of the answer's body as they come; false ends the transfer (kBroken).
using BodySink = std::function<bool(std::string_view bytes)>;

// `url` without the user name and password its authority may carry ("user:pw@"), for
// log lines.
std::string UrlWithoutLogin(const std::string& url);

// Whether a transfer of `url` starts with a look-up of its host's name (its host is no
// IPv4 or IPv6 address); also true for a URL that cannot be read.
bool UrlHostIsName(const std::string& url);

class WebTransfer {
 public:
  // `ca_file`: certificates of the authorities that https servers are checked against;
  // empty for the system's. Throws std::runtime_error when libcurl cannot start, and
  // PollNotMade (poll_shortage.h) when it has no memory for a transfer.
  explicit WebTransfer(std::string ca_file);
  ~WebTransfer();
  WebTransfer(const WebTransfer&) = delete;
  WebTransfer& operator=(const WebTransfer&) = delete;

  // GETs `url`, handing the body of the final answer to `sink`.
  FetchResult Fetch(const std::string& url, WebClock::time_point deadline, const StopSignal& stop,
                    const BodySink& sink);

 private:
  struct State;
  void Close();
  static size_t OnHeader(char* data, size_t size, size_t count, void* state);
  static size_t OnBody(char* data, size_t size, size_t count, void* state);
  static curl_socket_t OpenSocket(void* state, curlsocktype purpose, curl_sockaddr* address);

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_[CURL_ERROR_SIZE] = "";
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_WEB_TRANSFER_H_
