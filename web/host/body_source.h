// An answer's body that the connection layer reads a piece at a time, as its client takes
// the last piece, instead of holding it whole: what the host holds for such an answer is
// its head and one piece (kBodyPiece), whatever the body's size. A page sets one on its
// answer (HttpAnswer::body_source) in place of a body.
//
// Made by the page on its worker; from then on used by the connection layer alone, on one
// thread at a time (an I/O thread, between the writes of its connection), and destroyed
// as soon as the answer is written, cut off or dropped (a client that leaves gives its
// source back at once). Read runs on an I/O thread, so it must wait on nothing but local
// storage.
#ifndef QX_WEB_HOST_BODY_SOURCE_H_
#define QX_WEB_HOST_BODY_SOURCE_H_

#include <cstdint>
#include <memory>
#include <span>

namespace webhost {

class BodySource {
 public:
  virtual ~BodySource() = default;
  // The body's length in bytes, fixed when the source is made: the answer's
  // Content-Length.
  virtual uint64_t size() const = 0;
  // Fills `piece` with the body's next bytes; the layer asks for exactly what is left
  // when less than a piece is. Throws std::runtime_error, saying why, when they cannot be
  // had: the answer is then cut off with its connection.
  virtual void Read(std::span<char> piece) = 0;
};

// The bytes of an open regular file from its start, as many as it held when the source
// was made. The source keeps the file's descriptor: a file replaced or deleted meanwhile
// is sent as it was when opened; one cut shorter in place fails its next Read.
class FileBody : public BodySource {
 public:
  // Takes `fd`, open for reading, and closes it when destroyed (also when this throws).
  // Throws std::runtime_error when it is no regular file or cannot be examined.
  explicit FileBody(int fd);
  ~FileBody() override;
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  uint64_t size() const override { return size_; }
  void Read(std::span<char> piece) override;

 private:
  int fd_;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_BODY_SOURCE_H_
