#include "web/host/tls_stream.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <algorithm>
#include <boost/asio/ssl/error.hpp>
#include <cstring>
#include <stdexcept>

namespace webhost {

namespace {

// What a record takes on the wire at most: its header, its bytes and what protects them.
constexpr size_t kRecordOnWire = TlsStream::kRecord + 2048;
// A record's header: what a read asks for while the client has sent nothing more.
constexpr size_t kRecordHeader = 5;

// Gives a string's buffer back once it holds nothing.
void Release(std::string& bytes) { std::string().swap(bytes); }

}  // namespace

TlsStream::TlsStream(next_layer_type next, SSL_CTX* context)
    : next_(std::move(next)), context_(context) {}

TlsStream::TlsStream(TlsStream&& other) noexcept
    : next_(std::move(other.next_)),
      context_(other.context_),
      ssl_(std::exchange(other.ssl_, nullptr)),
      wire_(std::move(other.wire_)) {}

TlsStream::~TlsStream() {
  if (ssl_ != nullptr) SSL_free(ssl_);  // and its BIO
}

BIO_METHOD* TlsStream::Method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "web host wire");
    if (made == nullptr || BIO_meth_set_write_ex(made, BioWrite) != 1 ||
        BIO_meth_set_read_ex(made, BioRead) != 1 || BIO_meth_set_ctrl(made, BioCtrl) != 1) {
      throw std::runtime_error("cannot make the TLS streams' BIO method");
    }
    return made;
  }();
  return method;
}

int TlsStream::BioWrite(BIO* bio, const char* data, size_t size, size_t* written) {
  static_cast<Wire*>(BIO_get_data(bio))->out.append(data, size);
  *written = size;
  return 1;
}

int TlsStream::BioRead(BIO* bio, char* data, size_t size, size_t* read) {
  Wire& wire = *static_cast<Wire*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  const size_t left = wire.filled - wire.taken;
  if (left == 0) {
    BIO_set_retry_read(bio);
    return 0;
  }
  const size_t n = std::min(size, left);
  std::memcpy(data, wire.in.data() + wire.taken, n);
  wire.taken += n;
  wire.ReleaseTaken();
  *read = n;
  return 1;
}

long TlsStream::BioCtrl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;  // the records go out with the operation
}

void TlsStream::Begin() {
  ERR_clear_error();
  ssl_ = SSL_new(context_);
  BIO* bio = ssl_ != nullptr ? BIO_new(Method()) : nullptr;
  if (bio == nullptr) {
    const std::string why = ErrorOf().message();
    throw std::runtime_error("cannot begin a TLS session: " + why);
  }
  wire_ = std::make_unique<Wire>();
  BIO_set_data(bio, wire_.get());
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_mode(ssl_, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE);
  SSL_set_accept_state(ssl_);
}

int TlsStream::Attempt(Kind kind, void* data, size_t size, size_t* done, error_code* error) {
  ERR_clear_error();  // the queue is the thread's, shared by its connections
  *done = 0;
  int result = 0;
  switch (kind) {
    case Kind::kHandshake:
      result = SSL_do_handshake(ssl_);
      break;
    case Kind::kRead:
      result = SSL_read_ex(ssl_, data, size, done);
      break;
    case Kind::kWrite:
      result = SSL_write_ex(ssl_, data, size, done);
      if (result == 1) Release(wire_->plain);
      break;
  }
  if (result == 1) return SSL_ERROR_NONE;
  const int status = SSL_get_error(ssl_, result);
  *error = status == SSL_ERROR_ZERO_RETURN ? boost::asio::error::eof : ErrorOf();
  return status;
}

bool TlsStream::HasInput() const {
  return wire_ != nullptr && (wire_->taken < wire_->filled || SSL_has_pending(ssl_) == 1);
}

boost::asio::mutable_buffer TlsStream::PrepareRead() {
  // What has come, within a record on the wire; while nothing has, a record's header: a
  // client that stops in the middle of a record leaves no room held for the rest of it.
  Wire& wire = *wire_;
  boost::system::error_code ec;
  const size_t arrived = next_.socket().available(ec);
  const size_t room = ec || arrived == 0 ? kRecordHeader : std::min(arrived, kRecordOnWire);
  wire.in.resize(wire.filled + room);
  return boost::asio::buffer(wire.in.data() + wire.filled, room);
}

void TlsStream::Received(size_t bytes) {
  Wire& wire = *wire_;
  wire.filled += bytes;
  wire.in.resize(wire.filled);
  wire.ReleaseTaken();
}

void TlsStream::Sent() { Release(wire_->out); }

TlsStream::error_code TlsStream::ErrorOf() {
  const unsigned long queued = ERR_get_error();
  ERR_clear_error();
  if (queued == 0) return boost::asio::ssl::error::unspecified_system_error;
  return error_code(static_cast<int>(queued), boost::asio::error::get_ssl_category());
}

}  // namespace webhost
