// SmtpConnection: delivers one MailMessage to an SMTP server (HELO, MAIL, RCPT, DATA,
// QUIT; no extensions, no authentication). Every connect, reply and send has a time-out.
// Belongs to one call on one thread.
#ifndef QX_ALERT_SMTP_CONNECTION_H_
#define QX_ALERT_SMTP_CONNECTION_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/net/tcp_connect.h"

namespace qxalert {

class MailMessage;

// The replies the client expects, by index, with the error text of a mismatch.
struct SmtpReply {
  int code;
  const char* error;
};
inline constexpr SmtpReply kSmtpReplyTable[] = {
    {250, "SMTP server error"},
    {220, "SMTP server not available"},
    {354, "SMTP server not ready for data"},
    {221, "SMTP server didn't terminate session"},
};
enum SmtpReplyIndex { kReplyOk = 0, kReplyGreeting = 1, kReplyStartData = 2, kReplyClosing = 3 };

class SmtpConnection {
 public:
  SmtpConnection(std::string server, int port, std::chrono::milliseconds timeout);
  // Ends the session (Disconnect) when it is still open.
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  // Connects, reads the greeting and says HELO. True when already connected.
  bool Connect();
  // Sends the message: refused without a To recipient or with a line break in a header
  // field; a recipient the server refuses is logged and skipped.
  bool SendMessage(MailMessage& message);
  // Says QUIT and closes; true when the server answered 221 (or nothing was open).
  bool Disconnect();
  // Reads one whole reply (all lines of a multi-line reply, however it is split) and
  // compares its code with kSmtpReplyTable[index].
  bool ReadReply(int index);

  // The last error: "OK" at first, else one of the texts of the table, "%d:%s" of a
  // reply code and the table's text, "Unable to connect to server", "Server didn't
  // respond." (no greeting, or no reply within the time-out), "Socket Error", "Must be
  // connected", "No Recipients" or "Line break in a header field".
  const std::string& lastError() const { return last_error_; }
  bool connected() const { return connected_; }

  // The body as it goes out after DATA: a "." is put in front of every line that
  // begins with "." (lines end in CRLF), so that no line of it ends the data.
  static std::string StuffBody(std::string_view body);

 private:
  bool FormatMailMessage(MailMessage& message);
  bool TransmitMessage(MailMessage& message);
  // Reads one whole reply and answers its code in `code`; false (with the error set)
  // when no reply could be read.
  bool ReceiveReply(int* code);
  bool SendText(std::string_view text);
  void Close();

  std::string last_error_ = "OK";
  bool connected_ = false;
  int port_;
  std::string server_;
  std::chrono::milliseconds timeout_;
  net::Socket socket_;
  std::string received_;  // bytes read past the end of the last reply
};

}  // namespace qxalert

#endif  // QX_ALERT_SMTP_CONNECTION_H_
