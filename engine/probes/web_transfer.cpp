#include "engine/probes/web_transfer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "common/codes.h"
#include "engine/probes/poll_shortage.h"
#include "platform/net/wait.h"

namespace engine {
namespace {

// libcurl's reason when its threaded resolver could not make the thread or the socket
// pair of a look-up (it keeps no errno of that).
constexpr std::string_view kLookupNotStarted = "getaddrinfo() thread failed to start";

// Statuses after which libcurl follows the Location header.
bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int StatusOfLine(std::string_view line) {
  // "HTTP/1.1 200 OK", "HTTP/2 404"
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

}  // namespace

std::string UrlWithoutLogin(const std::string& url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = std::min(url.find_first_of("/?#", start), url.size());
  size_t at = url.rfind('@', end - (end > 0 ? 1 : 0));
  if (at == std::string::npos || at < start || at >= end) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

bool UrlHostIsName(const std::string& url) {
  CURLU* parsed = curl_url();
  char* host = nullptr;
  const bool read =
      parsed != nullptr &&
      curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK;
  bool name = true;
  if (read) {
    in_addr v4{};
    // libcurl gives an IPv6 address in its brackets.
    name = host[0] != '[' && ::inet_pton(AF_INET, host, &v4) != 1;
  }
  curl_free(host);
  curl_url_cleanup(parsed);
  return name;
}

// What the callbacks of one transfer see.
struct WebTransfer::State {
  const BodySink* sink = nullptr;
  int status = 0;
  WebClock::time_point status_time;
  bool location = false;
  std::optional<WebClock::time_point> answered;
  int socket_error = 0;  // errno of the last socket that could not be opened
};

WebTransfer::WebTransfer(std::string ca_file) {
  // Thread-safe in the libcurl this builds with; later calls only count up.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl cannot start: ") + curl_easy_strerror(global));
  }
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  // The server's answer, never a copy kept on the way.
  headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
  headers_ = curl_slist_append(headers_, "Pragma: no-cache");
  if (easy_ == nullptr || multi_ == nullptr || headers_ == nullptr) {
    Close();
    throw PollNotMade(ShortageCause(ENOMEM));  // libcurl fails here only for memory
  }
  CURL* c = easy_;
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A transfer ended while its name look-up still runs leaves the look-up's thread to end
  // by itself, instead of waiting for it past the deadline or the stop.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Quolvanix");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &WebTransfer::OnHeader);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WebTransfer::OnBody);
  // libcurl says only that it could not connect when it has no socket: the transfer opens
  // its sockets itself, to tell its own shortage from the peer's silence.
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &WebTransfer::OpenSocket);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
}

WebTransfer::~WebTransfer() { Close(); }

void WebTransfer::Close() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (headers_ != nullptr) curl_slist_free_all(headers_);
  easy_ = nullptr;
  multi_ = nullptr;
  headers_ = nullptr;
}

size_t WebTransfer::OnHeader(char* data, size_t size, size_t count, void* state_pointer) {
  auto* state = static_cast<State*>(state_pointer);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    state->status = StatusOfLine(line);
    state->status_time = WebClock::now();
    state->location = false;
  } else if (qx::EqualsNoCase(line.substr(0, 9), "location:")) {
    state->location = true;
  } else if (line == "\r\n" || line == "\n") {
    // The end of one answer's header: the final one unless interim or followed on.
    bool interim = state->status >= 100 && state->status < 200;
    if (!interim && !(IsFollowedRedirect(state->status) && state->location)) {
      state->answered = state->status_time;
    }
  }
  return size * count;
}

size_t WebTransfer::OnBody(char* data, size_t size, size_t count, void* state_pointer) {
  auto* state = static_cast<State*>(state_pointer);
  if (!state->answered) state->answered = WebClock::now();  // an answer without a header
  try {
    return (*state->sink)(std::string_view(data, size * count)) ? size * count : 0;
  } catch (const std::exception&) {
    return 0;  // never through libcurl: the transfer ends as broken off
  }
}

curl_socket_t WebTransfer::OpenSocket(void* state_pointer, curlsocktype, curl_sockaddr* address) {
  auto* state = static_cast<State*>(state_pointer);
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) state->socket_error = errno;
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

FetchResult WebTransfer::Fetch(const std::string& url, WebClock::time_point deadline,
                               const StopSignal& stop, const BodySink& sink) {
  State state;
  state.sink = &sink;
  error_[0] = '\0';
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, &state);

  FetchResult result;
  CURLMcode added = curl_multi_add_handle(multi_, easy_);
  if (added != CURLM_OK) {
    result.error = curl_multi_strerror(added);
    if (added == CURLM_OUT_OF_MEMORY) result.ownError = ENOMEM;
    return result;
  }
  std::optional<CURLcode> done;
  for (;;) {
    int running = 0;
    CURLMcode step = curl_multi_perform(multi_, &running);
    if (step != CURLM_OK) {
      result.error = curl_multi_strerror(step);
      if (step == CURLM_OUT_OF_MEMORY) result.ownError = ENOMEM;
      result.end = state.answered ? FetchEnd::kBroken : FetchEnd::kNoAnswer;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) done = message->data.result;
      }
      break;
    }
    WebClock::time_point now = WebClock::now();
    if (now >= deadline) {
      result.end = FetchEnd::kTimedOut;
      break;
    }
    if (IsStopRequested(stop)) {
      result.end = FetchEnd::kStopped;
      break;
    }
    // The stop's descriptor ends the wait when the stop is set; without one, the wait
    // looks at the stop every kStopCheckInterval.
    const int stop_fd = stop != nullptr ? stop->Descriptor() : -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (stop != nullptr && stop_fd < 0) left = std::min(left, net::kStopCheckInterval);
    curl_waitfd stop_wait{stop_fd, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi_, stop_fd >= 0 ? &stop_wait : nullptr, stop_fd >= 0 ? 1 : 0,
                    static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)), nullptr);
  }
  curl_multi_remove_handle(multi_, easy_);
  result.answered = state.answered;
  if (done == CURLE_OUT_OF_MEMORY) result.ownError = ENOMEM;
  // A socket that could not be opened failed the transfer unless another one answered.
  if (done == CURLE_COULDNT_CONNECT && !state.answered) result.ownError = state.socket_error;

  if (done) {
    switch (*done) {
      case CURLE_OK:
        result.end = FetchEnd::kDone;
        break;
      case CURLE_HTTP_RETURNED_ERROR:
        result.end = FetchEnd::kErrorStatus;
        break;
      case CURLE_TOO_MANY_REDIRECTS:
      case CURLE_UNSUPPORTED_PROTOCOL:
        result.end = FetchEnd::kNoAnswer;
        break;
      default:
        result.end = state.answered ? FetchEnd::kBroken : FetchEnd::kNoAnswer;
        break;
    }
    if (*done != CURLE_OK) {
      result.error = error_[0] != '\0' ? std::string(error_) : curl_easy_strerror(*done);
      while (!result.error.empty() &&
             std::isspace(static_cast<unsigned char>(result.error.back()))) {
        result.error.pop_back();
      }
    }
    // Only its text tells a look-up libcurl could not start from one that found no name.
    result.lookupNotStarted =
        (*done == CURLE_COULDNT_RESOLVE_HOST || *done == CURLE_COULDNT_RESOLVE_PROXY) &&
        result.error == kLookupNotStarted;
  }
  return result;
}

}  // namespace engine
