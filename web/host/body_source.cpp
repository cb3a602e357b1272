/*
 * Serves an open regular file as a body: the length is fixed when it is made, and Read hands out
 * the bytes in order from its own offset.
 */
#include "web/host/body_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace webhost {

FileBody::FileBody(int fd) : fd_(fd) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error(std::string("cannot examine the file: ") + std::strerror(error));
  }
  // The destructor does not run when a constructor throws, so the descriptor is closed here.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd_);
    throw std::runtime_error("not a regular file");
  }
  size_ = static_cast<uint64_t>(info.st_size);
}

FileBody::~FileBody() { ::close(fd_); }

void FileBody::Read(std::span<char> piece) {
  size_t got = 0;
  while (got < piece.size()) {
    const ssize_t n =
        ::pread(fd_, piece.data() + got, piece.size() - got, static_cast<off_t>(offset_ + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw std::runtime_error(std::string("cannot read the file: ") + std::strerror(errno));
    // pread gives 0 only at the file's end.
    if (n == 0) throw std::runtime_error("the file has been cut shorter since it was opened");
    got += static_cast<size_t>(n);
  }
  offset_ += got;
}

}  // namespace webhost
