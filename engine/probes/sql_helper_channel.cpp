/*
 * Frames messages on a stream socket: a one-byte tag, then fixed fields, with integers as eight
 * raw bytes in the machine's own order and texts and lists led by their length. Each writer builds
 * a whole message before sending it. The reader gathers bytes in buffer_, and Next tries Take
 * before every wait, so a message split over several reads is parsed once its last byte is in.
 */
#include "engine/probes/sql_helper_channel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// A text longer than this is a broken channel (a statement is far shorter).
constexpr int64_t kLongestText = int64_t{64} << 20;
// A list longer than this is a broken channel (a driver needs some tens of libraries).
constexpr int64_t kLongestList = 4096;

// A send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns a
// closed peer into a false return instead of a SIGPIPE that could end the process. After false,
// part of the message may already be sent.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void PutInt(std::string& out, int64_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// "abc" becomes 11 bytes: the length 3 in eight bytes, then the three letters.
void PutText(std::string& out, const std::string& text) {
  PutInt(out, static_cast<int64_t>(text.size()));
  out += text;
}

void PutTexts(std::string& out, const std::vector<std::string>& texts) {
  PutInt(out, static_cast<int64_t>(texts.size()));
  for (const std::string& text : texts) PutText(out, text);
}

// Reads fields off the front of a buffer; `ok` false once one is missing or bad.
class Fields {
 public:
  // Keeps a reference, so the buffer must outlive this object. The start must not lie past the
  // buffer's end, or the subtractions below would wrap.
  Fields(const std::string& buffer, size_t at) : buffer_(buffer), at_(at) {}
  // After a failure it returns 0 and does not move, so a caller can read on and test ok once at
  // the end.
  int64_t Int() {
    int64_t value = 0;
    if (!ok || buffer_.size() - at_ < sizeof value) {
      ok = false;
      return 0;
    }
    std::memcpy(&value, buffer_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string Text() {
    const int64_t length = Int();
    if (!ok || length < 0 || length > kLongestText ||
        buffer_.size() - at_ < static_cast<size_t>(length)) {
      bad = ok && (length < 0 || length > kLongestText);
      ok = false;
      return "";
    }
    std::string text = buffer_.substr(at_, static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    return text;
  }
  std::vector<std::string> Texts() {
    const int64_t count = Int();
    std::vector<std::string> texts;
    if (!ok || count < 0 || count > kLongestList) {
      bad = ok;
      ok = false;
      return texts;
    }
    for (int64_t i = 0; i < count && ok; ++i) texts.push_back(Text());
    return texts;
  }
  size_t at() const { return at_; }
  bool ok = true;
  bool bad = false;  // a length no message has

 private:
  const std::string& buffer_;
  size_t at_;
};

}  // namespace

bool WriteSqlTag(int fd, char tag) { return WriteAll(fd, std::string(1, tag)); }

// The fields must go out in the order in which Take reads them, as nothing in the message names
// them.
bool WriteSqlCall(int fd, const SqlCall& call) {
  std::string out = "Q";
  PutText(out, call.dataSource);
  PutText(out, call.login);
  PutText(out, call.password);
  PutText(out, call.statement);
  PutInt(out, call.timeoutMs);
  return WriteAll(fd, out);
}

bool WriteSqlConnected(int fd, int64_t response_ms) {
  std::string out = "C";
  PutInt(out, response_ms);
  return WriteAll(fd, out);
}

bool WriteSqlAnswer(int fd, const SqlAnswer& answer) {
  std::string out = "A";
  PutText(out, answer.status);
  PutInt(out, answer.responseMs);
  PutInt(out, answer.completionMs);
  PutInt(out, answer.residentKb);
  PutTexts(out, answer.loaded);
  return WriteAll(fd, out);
}

bool WriteSqlLibraries(int fd, const std::vector<std::string>& libraries) {
  std::string out = "L";
  PutTexts(out, libraries);
  return WriteAll(fd, out);
}

bool SqlChannelReader::Take(SqlMessage& message) {
  if (buffer_.empty()) return false;
  const char tag = buffer_[0];
  Fields fields(buffer_, 1);
  switch (tag) {
    case 'H':
    case 'X':
      break;
    case 'Q':
      message.call.dataSource = fields.Text();
      message.call.login = fields.Text();
      message.call.password = fields.Text();
      message.call.statement = fields.Text();
      message.call.timeoutMs = fields.Int();
      break;
    case 'C':
      message.responseMs = fields.Int();
      break;
    case 'A':
      message.answer.status = fields.Text();
      message.answer.responseMs = fields.Int();
      message.answer.completionMs = fields.Int();
      message.answer.residentKb = fields.Int();
      message.answer.loaded = fields.Texts();
      break;
    case 'L':
      message.libraries = fields.Texts();
      break;
    default:
      fields.bad = true;
      fields.ok = false;
  }
  if (fields.bad) {
    message.tag = 0;
    buffer_.clear();
    return true;
  }
  // Nothing is erased, so the next call starts again at the tag with the bytes that have come
  // since.
  if (!fields.ok) return false;
  message.tag = tag;
  // The position counts the tag too: a 'C' message takes 1 + 8 = 9 bytes, and what follows it
  // stays for the next call.
  buffer_.erase(0, fields.at());
  return true;
}

// Looks only at bytes already buffered. "XXQ" loses two and keeps the Q; with X alone the search
// gives npos, which min cuts to the buffer's size.
bool SqlChannelReader::TakeCancels() {
  const size_t cancels = std::min(buffer_.find_first_not_of('X'), buffer_.size());
  buffer_.erase(0, cancels);
  return cancels > 0;
}

// A complete buffered message is returned even when the deadline has passed. An empty optional
// means that the deadline came first; a default SqlMessage means that the channel ended or failed.
std::optional<SqlMessage> SqlChannelReader::Next(std::optional<Clock::time_point> until) {
  for (;;) {
    // Made anew each round, as a Take that fails may leave it partly filled.
    SqlMessage message;
    if (Take(message)) return message;
    int wait = -1;
    if (until) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of counting as passed.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      wait = static_cast<int>(std::min<int64_t>(left, 60000));
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return SqlMessage{};
    // Perhaps only the 60-second limit on one wait ran out; the loop checks the deadline again.
    if (ready == 0) continue;
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SqlMessage{};
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace engine
