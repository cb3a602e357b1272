/*
 * Collects an answer's bytes in a temporary file without a name and hands that file over as a
 * body. Append first takes room from the byte budget, opens the file at the first bytes and then
 * writes at its end. TakeBody moves the descriptor and the budget room into the body together. A
 * refusal drops both and is remembered, after which Append and TakeBody throw.
 */
#include "web/host/answer_spool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace webhost {
namespace {

// The spooled bytes as the answer's body; their room goes with them.
class SpooledBody : public BodySource {
 public:
  SpooledBody(int fd, ByteBudget::Held spooled) : file_(fd), spooled_(std::move(spooled)) {}
  uint64_t size() const override { return file_.size(); }
  void Read(std::span<char> piece) override { file_.Read(piece); }

 private:
  FileBody file_;
  ByteBudget::Held spooled_;
};

// The body of an answer of which nothing was spooled: no file, no bytes.
class NoBody : public BodySource {
 public:
  uint64_t size() const override { return 0; }
  void Read(std::span<char>) override {}
};

}  // namespace

AnswerSpool::AnswerSpool(ByteBudget& budget, std::string key, std::string folder)
    : budget_(budget), key_(std::move(key)), folder_(std::move(folder)) {}

AnswerSpool::~AnswerSpool() {
  if (fd_ >= 0) ::close(fd_);
}

void AnswerSpool::Refuse(const std::string& why) {
  Clear();
  // The text doubles as the refused state, so `why` must not be empty.
  refusal_ = why;
  throw std::runtime_error(why);
}

void AnswerSpool::Append(std::string_view bytes) {
  if (refused()) throw std::runtime_error(refusal_);
  if (bytes.empty()) return;
  if (!budget_.Spool(key_, spooled_, bytes.size())) {
    Refuse("the answer is longer than its client's share of the spool");
  }
  if (fd_ < 0) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EISDIR comes from a kernel that does not know O_TMPFILE and sees a folder opened for
    // writing.
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
      // A file system without unnamed files: a named one, its name removed at once.
      std::string name = folder_ + "/quolvanix-answer-XXXXXX";
      // The X's are replaced in place, so `name` then holds the real name for unlink.
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(name.c_str());
    }
    if (fd_ < 0) Refuse("cannot keep an answer in " + folder_ + ": " + std::strerror(errno));
  }
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, since retrying it could loop forever.
    if (n <= 0) Refuse("cannot keep an answer in " + folder_ + ": " + std::strerror(errno));
    size_ += static_cast<uint64_t>(n);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void AnswerSpool::Clear() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  size_ = 0;
  spooled_.Reset();
}

std::unique_ptr<BodySource> AnswerSpool::TakeBody() {
  if (refused()) throw std::runtime_error(refusal_);
  if (fd_ < 0) return std::make_unique<NoBody>();  // nothing appended
  std::unique_ptr<BodySource> body;
  try {
    body = std::make_unique<SpooledBody>(fd_, std::move(spooled_));
  } catch (const std::runtime_error& e) {
    // FileBody closes the descriptor before it throws; without this, Clear would close the same
    // number again, which may by then belong to another file.
    fd_ = -1;  // closed by the file's body
    Refuse("cannot read back an answer kept in " + folder_ + ": " + e.what());
  }
  fd_ = -1;
  size_ = 0;
  return body;
}

}  // namespace webhost
