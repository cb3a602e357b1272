/*
 * Holds the client side of one SMTP session: Connect reads the greeting and says HELO, SendMessage
 * formats and transmits a mail, and Disconnect says QUIT. Commands and replies alternate strictly;
 * bytes received beyond a reply wait in received_ for the next read. A step that fails returns
 * false and leaves its reason in last_error_. The timeout applies to each text sent and each reply
 * read, not to the session as a whole.
 */
#include "alert/smtp_connection.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>

#include "alert/mail_message.h"
#include "platform/log/log.h"
#include "platform/net/address.h"
#include "platform/net/wait.h"

namespace qxalert {
namespace {

// A reply longer than this is not a reply of a mail server.
constexpr size_t kMaxReplySize = 64 * 1024;

// The code of a reply line: its first three characters read as a decimal number,
// leading blanks allowed, reading stopping at a non-digit; 0 when there is none.
int ReplyCode(std::string_view line) {
  // Three digits at most, so the number cannot overflow. "250-a" gives 250, "25x" gives 25 and an
  // empty line gives 0.
  line = line.substr(0, 3);
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  int code = 0;
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

}  // namespace

SmtpConnection::SmtpConnection(std::string server, int port, std::chrono::milliseconds timeout)
    : port_(port), server_(std::move(server)), timeout_(timeout) {}

// Ends a session left open by a failed SendMessage, so leaving scope may still send QUIT and wait
// for its reply.
SmtpConnection::~SmtpConnection() { Disconnect(); }

void SmtpConnection::Close() {
  socket_.Close();
  // Leftover bytes would otherwise be read as the first reply of a later session.
  received_.clear();
  connected_ = false;
}

bool SmtpConnection::Connect() {
  if (connected_) return true;
  std::optional<in_addr> address = net::ResolveHost(server_);
  if (!address) {
    last_error_ = "Unable to connect to server";
    return false;
  }
  net::ConnectResult result =
      net::ConnectTcp(*address, static_cast<uint16_t>(port_), timeout_, nullptr);
  if (result.status != net::ConnectStatus::kConnected) {
    last_error_ = "Unable to connect to server";
    return false;
  }
  // The socket has to be in its member before the first ReadReply, which reads from socket_.
  socket_ = std::move(result.socket);
  if (!ReadReply(kReplyGreeting)) {
    // Replaces the text ReadReply left, so a greeting with the wrong code is reported in the same
    // words as silence.
    last_error_ = "Server didn't respond.";
    Close();
    return false;
  }
  char host[256] = "";
  // The last byte is kept out of the call and stays zero, since a shortened name may come back
  // without an end mark. On failure HELO is sent with an empty name.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  if (!SendText(std::string("HELO ") + host + "\r\n") || !ReadReply(kReplyOk)) {
    Close();
    return false;
  }
  // Set only after HELO was accepted; the failures above call Close directly and send no QUIT.
  connected_ = true;
  return true;
}

bool SmtpConnection::SendText(std::string_view text) {
  // One deadline for the whole text: waits after a partial send do not start the time anew.
  auto deadline = net::Clock::now() + timeout_;
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; without it
    // SIGPIPE could end the process.
    ssize_t n = ::send(socket_.fd(), text.data(), text.size(), MSG_NOSIGNAL);
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      net::WaitResult wait = net::WaitForSocket(socket_.fd(), POLLOUT, deadline, nullptr);
      // The buffer was full and has room again. A wait that neither succeeds nor times out falls
      // through to "Socket Error".
      if (wait == net::WaitResult::kReady) continue;
      if (wait == net::WaitResult::kTimedOut) {
        last_error_ = "Server didn't respond.";
        return false;
      }
    }
    last_error_ = "Socket Error";
    return false;
  }
  return true;
}

// Succeeds only for the exact code the table expects at `index`. For another code the error text
// is that code, a colon and the table's text; when no reply came, the text set by ReceiveReply
// stays.
bool SmtpConnection::ReadReply(int index) {
  int code = 0;
  if (!ReceiveReply(&code)) return false;
  if (code == kSmtpReplyTable[index].code) return true;
  char text[128];
  std::snprintf(text, sizeof text, "%d:%s", code, kSmtpReplyTable[index].error);
  last_error_ = text;
  return false;
}

bool SmtpConnection::ReceiveReply(int* code) {
  auto deadline = net::Clock::now() + timeout_;
  // A reply is complete at a line without "-" after its code: "250-a" lines go on,
  // "250 b" (or a bare "250") ends it.
  size_t line_start = 0;
  for (;;) {
    size_t end = received_.find('\n', line_start);
    if (end != std::string::npos) {
      // The view points into received_, so the code must be read from it before the erase below.
      // For "250-a\r\n250 b\r\n" the first line moves line_start to 7, and the second gives 250.
      std::string_view line(received_.data() + line_start, end - line_start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > 3 && line[3] == '-') {
        line_start = end + 1;
        continue;
      }
      *code = ReplyCode(line);
      // Removes the whole reply with its continuation lines but keeps what follows for the next
      // call.
      received_.erase(0, end + 1);
      return true;
    }
    // Reached only while the reply is incomplete; it bounds the memory a server can take by never
    // ending its reply.
    if (received_.size() > kMaxReplySize) {
      last_error_ = "Socket Error";
      return false;
    }
    // The deadline was fixed on entry, so a server that sends byte by byte does not gain time.
    net::WaitResult wait = net::WaitForSocket(socket_.fd(), POLLIN, deadline, nullptr);
    if (wait == net::WaitResult::kTimedOut) {
      last_error_ = "Server didn't respond.";
      return false;
    }
    if (wait != net::WaitResult::kReady) {
      last_error_ = "Socket Error";
      return false;
    }
    char chunk[1024];
    ssize_t n = ::recv(socket_.fd(), chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // Zero means that the server closed the connection in the middle of a reply.
    if (n <= 0) {
      last_error_ = "Socket Error";
      return false;
    }
    received_.append(chunk, static_cast<size_t>(n));
  }
}

bool SmtpConnection::SendMessage(MailMessage& message) {
  if (!connected_) {
    last_error_ = "Must be connected";
    return false;
  }
  // Formatting comes before the first command, so a refused mail leaves the session as it was.
  if (!FormatMailMessage(message)) return false;
  return TransmitMessage(message);
}

bool SmtpConnection::FormatMailMessage(MailMessage& message) {
  if (message.FindLineBreakInHeader()) {
    last_error_ = "Line break in a header field";
    return false;
  }
  // Cc or Bcc recipients alone are not enough. The list may also have become empty when
  // MailMessage::Send dropped unusable addresses.
  if (message.GetRecipientCount(kTo) == 0) {
    last_error_ = "No Recipients";
    return false;
  }
  message.FormatMessage();
  return true;
}

bool SmtpConnection::TransmitMessage(MailMessage& message) {
  if (!connected_) {
    last_error_ = "Must be connected";
    return false;
  }
  if (!SendText("MAIL From: <" + message.envelope_sender() + ">\r\n") || !ReadReply(kReplyOk))
    return false;
  // Bcc recipients are named to the server here, which is how they get the mail without a header
  // line.
  for (int kind : {kTo, kCc, kBcc}) {
    for (int i = 0; i < message.GetRecipientCount(kind); ++i) {
      const std::string& address = message.GetRecipient(i, kind).address;
      // ReceiveReply is used in place of ReadReply because the latter would turn a refusal into a
      // failure of the mail. If every recipient is refused, the reply to DATA decides.
      int code = 0;
      if (!SendText("RCPT TO: <" + address + ">\r\n") || !ReceiveReply(&code)) return false;
      // A refused recipient does not stop the mail to the others.
      if (code != kSmtpReplyTable[kReplyOk].code) {
        qxlog::Warning("mail server " + server_ + " refused recipient " + address + " with code " +
                       std::to_string(code));
      }
    }
  }
  if (!SendText("DATA\r\n") || !ReadReply(kReplyStartData)) return false;
  // The header already ends in an empty line, so the body follows directly. Only the body needs
  // its dots doubled, as the header lines begin with field names.
  if (!SendText(message.header() + StuffBody(message.body()) + "\r\n.\r\n")) return false;
  // The mail counts as accepted only with this reply, after the server has read the final dot.
  return ReadReply(kReplyOk);
}

// A line with a single dot ends the mail data, so a body line beginning with one gets a second,
// which the receiving server removes.
std::string SmtpConnection::StuffBody(std::string_view body) {
  std::string stuffed;
  stuffed.reserve(body.size() + 8);
  // The body starts a line of its own, so a dot in its first place is doubled too.
  bool line_start = true;
  for (char c : body) {
    if (line_start && c == '.') stuffed.push_back('.');
    stuffed.push_back(c);
    line_start = c == '\n';
  }
  return stuffed;
}

bool SmtpConnection::Disconnect() {
  if (!connected_) return true;
  bool ok = SendText("QUIT\r\n") && ReadReply(kReplyClosing);
  // Closes even when QUIT failed, so the result tells only how the session ended, and a second
  // call returns true at once.
  Close();
  return ok;
}

}  // namespace qxalert
