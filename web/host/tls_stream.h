// The server side of TLS over one connection of the page host, as the connection layer's
// stream (connection.cpp): the handshake, reads and writes over a TCP stream whose
// deadlines (expires_after) it honours, as they apply to the TCP stream's own reads and
// writes. It holds TLS state only from its handshake on and buffers only while an
// operation needs them: OpenSSL's own records are released as soon as they are used
// (SSL_MODE_RELEASE_BUFFERS), what the client sent is read a record at a time and given
// back once taken, and what OpenSSL wrote once it is sent. A connection waiting for its
// next request holds its TLS session and nothing more; a read does not ask OpenSSL for
// anything until the client's bytes have come.
//
// One operation at a time, on the connection's strand. Its handler is never called from
// within the call that starts the operation. Made by the connection layer alone.
#ifndef QX_WEB_HOST_TLS_STREAM_H_
#define QX_WEB_HOST_TLS_STREAM_H_

#include <openssl/ssl.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace webhost {

class TlsStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  using error_code = boost::system::error_code;

  // The TLS state is made from `context` when the handshake begins.
  TlsStream(next_layer_type next, SSL_CTX* context);
  TlsStream(TlsStream&& other) noexcept;
  TlsStream& operator=(TlsStream&&) = delete;
  ~TlsStream();

  executor_type get_executor() { return next_.get_executor(); }
  next_layer_type& next_layer() { return next_; }

  // Whether it holds bytes its client sent that no read has given out yet (records read
  // ahead, or part of one): while it waits for a request, its client is sending one.
  bool HasInput() const;

  // The server's handshake; the handler gets (error_code, 0). Throws std::runtime_error
  // when the TLS state cannot be made (memory runs out).
  template <class Handler>
  auto async_handshake(Handler&& handler) {
    Begin();
    return Run(Kind::kHandshake, nullptr, 0, std::forward<Handler>(handler));
  }
  // At most the first buffer's size of what the client sent; the handler gets
  // (error_code, bytes). The client's end of the session (close_notify) is `eof`.
  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    boost::asio::mutable_buffer first;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && first.size() == 0; ++it) {
      first = *it;
    }
    return Run(Kind::kRead, first.data(), first.size(), std::forward<Handler>(handler));
  }
  // At most one record's bytes (kRecord) of `buffers`, taken from several buffers when
  // the first has fewer; the handler gets (error_code, bytes taken).
  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    const size_t take = std::min(boost::asio::buffer_size(buffers), kRecord);
    const void* data = nullptr;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      if (it->size() == 0) continue;
      if (it->size() >= take) {
        data = it->data();
      } else {
        wire_->plain.resize(take);
        boost::asio::buffer_copy(boost::asio::buffer(wire_->plain), buffers);
        data = wire_->plain.data();
      }
      break;
    }
    return Run(Kind::kWrite, const_cast<void*>(data), take, std::forward<Handler>(handler));
  }

  // What a TLS record carries at most.
  static constexpr size_t kRecord = 16 << 10;

 private:
  enum class Kind { kHandshake, kRead, kWrite };
  // The bytes between OpenSSL and the TCP stream; the BIO's data.
  struct Wire {
    // Read from the client: from `taken` to `filled` not yet given to OpenSSL; past
    // `filled`, the room of the read in progress.
    std::string in;
    size_t taken = 0;
    size_t filled = 0;
    // Gives `in` back once OpenSSL has taken all that was read into it.
    void ReleaseTaken() {
      if (taken < filled) return;
      std::string().swap(in);
      taken = filled = 0;
    }
    std::string out;    // records OpenSSL wrote, not yet sent
    std::string plain;  // a write's bytes gathered from several buffers
  };
  // One step of an operation, as the composed operation runs it.
  struct Op;

  static BIO_METHOD* Method();
  static int BioWrite(BIO* bio, const char* data, size_t size, size_t* written);
  static int BioRead(BIO* bio, char* data, size_t size, size_t* read);
  static long BioCtrl(BIO* bio, int command, long number, void* pointer);

  // Makes the TLS state.
  void Begin();
  // Asks OpenSSL for `kind` once: SSL_ERROR_NONE with `done` bytes, or the status of
  // SSL_get_error with, unless it wants to read or write, the `error` it ends with.
  int Attempt(Kind kind, void* data, size_t size, size_t* done, error_code* error);
  // Where the next read from the client goes; Received then keeps what it got.
  boost::asio::mutable_buffer PrepareRead();
  void Received(size_t bytes);
  void Sent();
  // OpenSSL's first queued error, the queue emptied.
  static error_code ErrorOf();

  template <class Handler>
  auto Run(Kind kind, void* data, size_t size, Handler&& handler);

  next_layer_type next_;
  SSL_CTX* context_;
  SSL* ssl_ = nullptr;
  std::unique_ptr<Wire> wire_;
};

// The operation: asks OpenSSL, sends what it wrote, reads what it needs, and again, until
// the operation is done or fails.
struct TlsStream::Op {
  TlsStream& stream;
  Kind kind;
  void* data;
  size_t size;
  enum class State { kStart, kSending, kReading, kPosted } state = State::kStart;
  bool done = false;  // OpenSSL has done the operation; what it wrote may still be sent
  size_t bytes = 0;
  error_code result;  // the operation has failed; what OpenSSL wrote may still be sent

  template <class Self>
  void operator()(Self& self, error_code ec = {}, size_t n = 0) {
    const State was = std::exchange(state, State::kStart);
    switch (was) {
      case State::kStart:
        break;
      case State::kSending:
        stream.Sent();
        if (ec) return self.complete(ec, 0);
        if (result) return self.complete(result, 0);
        if (done) return self.complete(error_code(), bytes);
        break;
      case State::kReading:
        stream.Received(ec ? 0 : n);
        if (ec) return self.complete(ec, 0);
        break;
      case State::kPosted:
        return self.complete(result, bytes);
    }
    // A read waits for the client's bytes before it asks OpenSSL (which would take a
    // record's buffer to wait in).
    if (kind == Kind::kRead && !stream.HasInput()) return Read(self);
    error_code failed;
    const int status = stream.Attempt(kind, data, size, &bytes, &failed);
    if (status == SSL_ERROR_NONE) {
      done = true;
      if (!stream.wire_->out.empty()) return Send(self);
      return Complete(self, was, error_code());
    }
    if (status == SSL_ERROR_WANT_READ || status == SSL_ERROR_WANT_WRITE) {
      if (!stream.wire_->out.empty()) return Send(self);  // what it wrote goes first
      return Read(self);
    }
    // The alert that tells the client why, when OpenSSL wrote one, goes out first.
    result = failed;
    if (!stream.wire_->out.empty()) return Send(self);
    return Complete(self, was, failed);
  }

  template <class Self>
  void Send(Self& self) {
    state = State::kSending;
    boost::asio::async_write(stream.next_, boost::asio::buffer(stream.wire_->out), std::move(self));
  }
  template <class Self>
  void Read(Self& self) {
    state = State::kReading;
    stream.next_.async_read_some(stream.PrepareRead(), std::move(self));
  }
  // Completes; an operation that has not waited for anything yet completes through the
  // executor, never from within the call that started it.
  template <class Self>
  void Complete(Self& self, State was, error_code ec) {
    if (was != State::kStart) return self.complete(ec, bytes);
    result = ec;
    state = State::kPosted;
    boost::asio::post(stream.next_.get_executor(), std::move(self));
  }
};

template <class Handler>
auto TlsStream::Run(Kind kind, void* data, size_t size, Handler&& handler) {
  return boost::asio::async_compose<Handler, void(error_code, size_t)>(Op{*this, kind, data, size},
                                                                       handler, next_);
}

}  // namespace webhost

#endif  // QX_WEB_HOST_TLS_STREAM_H_
