/*
 * Turns calls, answers and library lists into tagged byte messages on a stream socket, and cuts
 * the received stream back into messages. A writer with fields builds the whole message in memory,
 * Begin leaving room for the length and Finish filling it in, so an oversized one is refused
 * before a byte is sent. SqlChannelReader::Next alternates between Take, which parses the front of
 * the buffer, and a poll and recvmsg that append to it. The order of fields is written down twice,
 * in the Write functions and in Take's switch, and the two must change together. Passed
 * descriptors travel beside the bytes and queue separately until TakeDescriptor.
 */
#include "engine/sql_helper/channel.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// The bytes of a tag and its fields' length.
constexpr size_t kHeader = 1 + sizeof(int64_t);

// Whether a message of `tag` carries fields; false for a tag no message has.
bool HasFields(char tag, bool* known) {
  *known = std::strchr("HXFQCALP", tag) != nullptr && tag != '\0';
  // 'H', 'X' and 'F' are known but bare: the tag byte is the whole message. strchr also finds the
  // terminating zero, hence the separate test for a zero tag.
  return std::strchr("QCALP", tag) != nullptr && tag != '\0';
}

// Writes `bytes` past the `*sent` written before, with send's `flags`, and counts what it
// writes in `*sent`: 0 once all of it is written, else the error.
int WriteFrom(int fd, const std::string& bytes, size_t* sent, int flags) {
  while (*sent < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer come back as EPIPE instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd, bytes.data() + *sent, bytes.size() - *sent, MSG_NOSIGNAL | flags);
    if (n < 0 && errno == EINTR) continue;
    // With MSG_DONTWAIT this may be EAGAIN after part was written; `*sent` keeps the progress, so
    // the next call with the same bytes resumes there.
    if (n < 0) return errno;
    if (n == 0) return EPIPE;
    *sent += static_cast<size_t>(n);
  }
  return 0;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  return WriteFrom(fd, bytes, &sent, 0) == 0;
}

void PutInt(std::string& out, int64_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& out, const std::string& text) {
  PutInt(out, static_cast<int64_t>(text.size()));
  out += text;
}

void PutTexts(std::string& out, const std::vector<std::string>& texts) {
  PutInt(out, static_cast<int64_t>(texts.size()));
  for (const std::string& text : texts) PutText(out, text);
}

// Starts a message of `tag` with fields: its length is set by Finish.
std::string Begin(char tag) { return std::string(kHeader, tag); }

// Sets the length of a message's fields; false (nothing to send) past the bound.
bool Finish(std::string& out) {
  // For 'C' with its one integer, out holds 9 + 8 = 17 bytes and the length is 8: the header is
  // not counted.
  const int64_t length = static_cast<int64_t>(out.size() - kHeader);
  if (length > kSqlMessageLimit) return false;
  std::memcpy(out.data() + 1, &length, sizeof length);
  return true;
}

// Reads the fields of one message; `ok` false once one is missing or bad.
class Fields {
 public:
  Fields(const char* data, size_t size) : data_(data), size_(size) {}
  int64_t Int() {
    int64_t value = 0;
    // at_ never passes size_, so the subtraction cannot wrap. Once ok is false each later read
    // gives 0 or an empty value, which lets Take read all fields and check once, through Whole.
    if (!ok || size_ - at_ < sizeof value) {
      ok = false;
      return 0;
    }
    std::memcpy(&value, data_ + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string Text() {
    const int64_t length = Int();
    // The negative test comes before the cast, which would turn -1 into a huge size; comparing
    // with what is left, rather than adding to at_, avoids overflow.
    if (!ok || length < 0 || static_cast<uint64_t>(length) > size_ - at_) {
      ok = false;
      return "";
    }
    std::string text(data_ + at_, static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    return text;
  }
  std::vector<std::string> Texts() {
    const int64_t count = Int();
    std::vector<std::string> texts;
    // Each text takes at least its length's bytes.
    if (!ok || count < 0 || static_cast<uint64_t>(count) > (size_ - at_) / sizeof count) {
      ok = false;
      return texts;
    }
    // The check above bounds this allocation by the bytes present: 80 bytes left allow at most 10
    // texts, whatever count was sent.
    texts.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count && ok; ++i) texts.push_back(Text());
    return texts;
  }
  // Whether every field was read, and nothing is left over.
  bool Whole() const { return ok && at_ == size_; }
  bool ok = true;

 private:
  const char* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

bool WriteSqlTag(int fd, char tag) { return WriteAll(fd, std::string(1, tag)); }

bool WriteSqlCall(int fd, const SqlCall& call) {
  std::string out = Begin('Q');
  PutText(out, call.dataSource);
  PutText(out, call.login);
  PutText(out, call.password);
  PutText(out, call.statement);
  PutInt(out, call.timeoutMs);
  return Finish(out) && WriteAll(fd, out);
}

bool WriteSqlConnected(int fd, int64_t response_ms) {
  std::string out = Begin('C');
  PutInt(out, response_ms);
  return Finish(out) && WriteAll(fd, out);
}

bool WriteSqlAnswer(int fd, const SqlAnswer& answer) {
  std::string out = Begin('A');
  PutText(out, answer.status);
  PutInt(out, answer.responseMs);
  PutInt(out, answer.completionMs);
  PutInt(out, answer.residentKb);
  PutTexts(out, answer.loaded);
  PutText(out, answer.fault);
  return Finish(out) && WriteAll(fd, out);
}

std::string SqlLibrariesMessage(const std::vector<std::string>& libraries) {
  std::string out = Begin('L');
  PutTexts(out, libraries);
  // Past the bound the result is empty, and WriteSqlSome answers 0 for an empty message without
  // sending anything.
  return Finish(out) ? out : std::string();
}

bool WriteSqlPid(int fd, int64_t pid) {
  std::string out = Begin('P');
  PutInt(out, pid);
  return Finish(out) && WriteAll(fd, out);
}

int WriteSqlSome(int fd, const std::string& bytes, size_t* sent) {
  return WriteFrom(fd, bytes, sent, MSG_DONTWAIT);
}

// The kernel gives the receiver its own duplicate of `channel`, so the caller's descriptor stays
// open and remains the caller's to close.
int WriteSqlFork(int fd, int channel) {
  char tag = 'F';
  // On a stream socket a descriptor needs at least one byte of data to ride on; the tag is that
  // byte, and being single it cannot be sent in part.
  iovec bytes{&tag, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &bytes;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* passed = CMSG_FIRSTHDR(&message);
  passed->cmsg_level = SOL_SOCKET;
  passed->cmsg_type = SCM_RIGHTS;
  passed->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(passed), &channel, sizeof channel);
  ssize_t n;
  do {
    n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == 1) return 0;
  return n < 0 && errno != 0 ? errno : EPIPE;
}

SqlChannelReader::~SqlChannelReader() { CloseDescriptors(); }

// fd_ is copied, since the reader never closes it; the received descriptors are closed by their
// holder, so the source's list is emptied to keep them from being closed twice.
SqlChannelReader::SqlChannelReader(SqlChannelReader&& other) noexcept
    : fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      descriptors_(std::exchange(other.descriptors_, {})),
      refused_(std::move(other.refused_)) {}

SqlChannelReader& SqlChannelReader::operator=(SqlChannelReader&& other) noexcept {
  if (this != &other) {
    CloseDescriptors();
    fd_ = other.fd_;
    buffer_ = std::move(other.buffer_);
    descriptors_ = std::exchange(other.descriptors_, {});
    refused_ = std::move(other.refused_);
  }
  return *this;
}

void SqlChannelReader::CloseDescriptors() {
  for (int fd : descriptors_) ::close(fd);
  descriptors_.clear();
}

// Hands out the oldest descriptor first, so one call for each 'F', in order, keeps requests and
// sockets paired.
int SqlChannelReader::TakeDescriptor() {
  if (descriptors_.empty()) return -1;
  const int fd = descriptors_.front();
  descriptors_.erase(descriptors_.begin());
  return fd;
}

bool SqlChannelReader::Take(SqlMessage& message) {
  if (buffer_.empty()) return false;
  const char tag = buffer_[0];
  bool known = false;
  if (!HasFields(tag, &known)) {
    if (!known) {
      // Without a known tag there is no telling where the next message starts, so the rest of the
      // buffer is dropped. True with tag 0 makes Next return at once instead of reading on.
      refused_ = "a message of an unknown kind (" + std::to_string(static_cast<int>(tag)) + ")";
      message.tag = 0;
      buffer_.clear();
      return true;
    }
    message.tag = tag;
    buffer_.erase(0, 1);
    return true;
  }
  if (buffer_.size() < kHeader) return false;
  int64_t length = 0;
  std::memcpy(&length, buffer_.data() + 1, sizeof length);
  // Checked as soon as the header is in, before room is reserved or more of the body is awaited.
  if (length < 0 || length > kSqlMessageLimit) {
    refused_ = "a message of " + std::to_string(length) + " bytes, past the bound of " +
               std::to_string(kSqlMessageLimit >> 20) + " MB";
    message.tag = 0;
    buffer_.clear();
    return true;
  }
  const size_t whole = kHeader + static_cast<size_t>(length);
  if (buffer_.size() < whole) {
    // The reserved capacity tells Next how much to read. With 4096 bytes here of a message of
    // 100009, at least 95913 fit in the next read.
    buffer_.reserve(whole);
    return false;
  }
  Fields fields(buffer_.data() + kHeader, static_cast<size_t>(length));
  switch (tag) {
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
      message.answer.fault = fields.Text();
      break;
    case 'L':
      message.libraries = fields.Texts();
      break;
    case 'P':
      message.pid = fields.Int();
      break;
  }
  if (!fields.Whole()) {
    refused_ = std::string("a message '") + tag + "' whose fields do not fit its length";
    message.tag = 0;
    buffer_.clear();
    return true;
  }
  // Set last: a message refused above may have some fields filled, and its tag of 0 marks them as
  // not to be used.
  message.tag = tag;
  buffer_.erase(0, whole);
  return true;
}

bool SqlChannelReader::TakeCancels() {
  // "XXQ..." gives 2 and leaves the call in place; a buffer of nothing but 'X' gives npos, which
  // min turns into its size. Bytes still in the socket are not looked at.
  const size_t cancels = std::min(buffer_.find_first_not_of('X'), buffer_.size());
  buffer_.erase(0, cancels);
  return cancels > 0;
}

std::optional<SqlMessage> SqlChannelReader::Next(std::optional<Clock::time_point> until) {
  for (;;) {
    SqlMessage message;
    // Comes before the poll, because a message already in the buffer does not make the socket
    // readable.
    if (Take(message)) return message;
    int wait = -1;
    if (until) {  // at `until`, what has come is still read
      // Rounded up so that 0.4 ms left waits 1 ms rather than counting as expired; a time already
      // past is clamped to 0, a single look without waiting.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      wait = static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return SqlMessage{};
    // A wait that ran out before `until`, such as the 60 second cap, falls to the next line and is
    // computed afresh.
    if (ready == 0 && wait == 0) return std::nullopt;
    if (ready == 0) continue;
    // What is missing of a message whose length is known comes in one read where it can.
    const size_t have = buffer_.size();
    const size_t room =
        std::max<size_t>(4096, std::min<size_t>(buffer_.capacity() - have, 1 << 20));
    // Grown for the read and cut back below to what arrived, so a failed read leaves the earlier
    // bytes as they were.
    buffer_.resize(have + room);
    iovec bytes{buffer_.data() + have, room};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &bytes;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // MSG_CMSG_CLOEXEC keeps received descriptors from leaking into a program started by exec.
    const ssize_t n = ::recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
    buffer_.resize(have + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    // Both an orderly end and an error give tag 0 with refused_ untouched, which tells them from a
    // bad message.
    if (n <= 0) return SqlMessage{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        // Queued before the next turn's Take sees the bytes just read, so the descriptor is there
        // when 'F' is returned.
        descriptors_.push_back(fd);
      }
    }
  }
}

}  // namespace engine
