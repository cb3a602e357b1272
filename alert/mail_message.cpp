/*
 * Collects the recipients of a mail, checks its texts and takes it through one SMTP session.
 * Recipient texts become address and name pairs in three lists indexed by kind. Send stores
 * sender, subject and body, refuses texts that could break the header or a command, drops unusable
 * recipients and passes the message to an SmtpConnection. The connection calls FormatMessage back
 * before it transmits, so header_ and the CRLF form of body_ exist only from then on.
 */
#include "alert/mail_message.h"

#include <locale.h>
#include <time.h>

#include "alert/smtp_connection.h"
#include "platform/log/log.h"

namespace qxalert {
namespace {

bool HasLineBreak(const std::string& text) {
  // Either character alone counts, so "Bob\r" is found as well as a full CRLF.
  return text.find_first_of("\r\n") != std::string::npos;
}

// An address that can stand between "<" and ">" of an SMTP command and add nothing to it.
bool IsEnvelopeAddress(const std::string& address) {
  // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
  // refused as control characters. An empty address passes.
  for (char c : address) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '<' || c == '>') return false;
  }
  return true;
}

// The date as mails of this system have always carried it, with English names whatever
// the process's locale.
std::string FormatDate(std::time_t now) {
  // Created at the first call and kept for the life of the process. If it cannot be created, the
  // names come from the process's locale instead. A result looks like "Fri, 05 Jan 24 09:07:03
  // CET".
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[128];
  size_t length =
      c_locale != nullptr
          ? ::strftime_l(text, sizeof text, "%a, %d %b %y %H:%M:%S %Z", &local, c_locale)
          : ::strftime(text, sizeof text, "%a, %d %b %y %H:%M:%S %Z", &local);
  return std::string(text, length);
}

}  // namespace

void MailMessage::AddRecipientItem(const std::string& address, const std::string& name,
                                   RecipientKind kind) {
  if (address.empty()) return;
  std::string item = name.empty() ? address : name + "<" + address + ">";
  if (!AddRecipientList(item, kind)) {
    qxlog::Warning("mail recipients \"" + item + "\" read only up to a \"<\" without \">\"");
  }
}

bool MailMessage::AddRecipientList(std::string_view text, RecipientKind kind) {
  for (;;) {
    size_t semicolon = text.find(';');
    // Without a semicolon the count is npos, and substr then gives the whole rest of the text.
    std::string_view entry = text.substr(0, semicolon);
    std::string address;
    std::string name;
    size_t open = entry.find('<');
    if (open != std::string_view::npos) {
      size_t close = entry.find('>');
      if (close == std::string_view::npos || close < open) return false;
      name = entry.substr(0, open);
      address = entry.substr(open + 1, close - open - 1);
    } else {
      address = entry;
    }
    if (!address.empty()) AddRecipient(std::move(address), std::move(name), kind);
    if (semicolon == std::string_view::npos) return true;
    text.remove_prefix(semicolon + 1);
  }
}

bool MailMessage::AddRecipient(std::string address, std::string name, int kind) {
  // `kind` is a plain int here, and this test keeps it from indexing past the three lists.
  if (kind >= kTo && kind <= kBcc)
    recipients_[kind].push_back({std::move(address), std::move(name)});
  return true;
}

int MailMessage::GetRecipientCount(int kind) const {
  return kind >= kTo && kind <= kBcc ? static_cast<int>(recipients_[kind].size()) : 0;
}

const MailRecipient& MailMessage::GetRecipient(int index, int kind) const {
  // at() throws std::out_of_range for a bad index, also for a negative one, which the cast makes
  // huge. `kind` is not checked and must be 0 to 2.
  return recipients_[kind].at(static_cast<size_t>(index));
}

std::optional<std::string> MailMessage::FindLineBreakInHeader() const {
  if (HasLineBreak(from_)) return "sender";
  if (HasLineBreak(subject_)) return "subject";
  // Bcc recipients are checked too, although no header line names them, because their addresses go
  // into RCPT commands. The body is left out, as line breaks belong there.
  for (const auto& list : recipients_) {
    for (const MailRecipient& r : list) {
      if (HasLineBreak(r.address) || HasLineBreak(r.name)) return "recipient";
    }
  }
  return std::nullopt;
}

// The time is stored first because the Date line reads it, and the header is cleared so that a
// second call does not append to the first. EndHeader adds the empty line that separates header
// and body. Formatting again leaves an already prepared body unchanged.
void MailMessage::FormatMessage(std::time_t now) {
  time_ = now;
  StartHeader();
  PrepareHeader();
  EndHeader();
  PrepareBody();
}

// May leave the To list empty; the connection then refuses the mail with "No Recipients" before
// any MAIL command.
void MailMessage::DropUnsendableRecipients() {
  for (auto& list : recipients_) {
    std::erase_if(list, [](const MailRecipient& r) {
      if (IsEnvelopeAddress(r.address)) return false;
      qxlog::Warning("mail recipient \"" + r.address +
                     "\" left out: a blank, control character, \"<\" or \">\" in the address");
      return true;
    });
  }
}

std::string MailMessage::RecipientLine(int kind) const {
  std::string line;
  for (const MailRecipient& r : recipients_[kind]) {
    if (!line.empty()) line += ",";
    line += r.name + "<" + r.address + ">";
  }
  return line;
}

// The Cc line is written even when it is empty. Bcc recipients get no line, which keeps them
// hidden from the other readers.
void MailMessage::PrepareHeader() {
  AddHeaderLine("From: " + from_);
  AddHeaderLine("To: " + RecipientLine(kTo));
  AddHeaderLine("Cc: " + RecipientLine(kCc));
  AddHeaderLine("Date: " + FormatDate(time_));
  AddHeaderLine("Subject: " + subject_);
  AddHeaderLine("X-Mailer: " + std::string(kMailerName));
}

void MailMessage::PrepareBody() {
  // Mail lines end in CRLF; bodies are written with "\n" alone, and a lone "\r" would
  // otherwise reach the server as a bare carriage return.
  std::string body;
  body.reserve(body_.size() + body_.size() / 32 + 2);
  for (size_t i = 0; i < body_.size(); ++i) {
    char c = body_[i];
    if (c == '\r') {
      body += "\r\n";
      // Skips the "\n" of a CRLF pair, which would otherwise come out as a second line end.
      if (i + 1 < body_.size() && body_[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      body += "\r\n";
    } else {
      body.push_back(c);
    }
  }
  // The size is tested first because size() - 2 would wrap around for a shorter body and make
  // compare throw.
  if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
  body_ = std::move(body);
}

int MailMessage::Send(const std::string& server, const std::string& from,
                      const std::string& subject, const std::string& body,
                      const SmtpSettings& settings, std::string* error) {
  from_ = from;
  subject_ = subject;
  body_ = body;
  // Only stores its arguments; the network is first touched in Connect below.
  SmtpConnection connection(server, settings.port, settings.timeout);
  auto fail = [&] {
    if (error != nullptr) *error = connection.lastError();
    return 0;
  };
  if (std::optional<std::string> field = FindLineBreakInHeader()) {
    // Refused before any connection: nothing of it reaches the server.
    if (error != nullptr) *error = "line break in the " + *field;
    return 0;
  }
  if (!IsEnvelopeAddress(envelope_sender())) {
    if (error != nullptr)
      *error = "blank, control character, \"<\" or \">\" in the sender's address";
    return 0;
  }
  // Comes after the line break check on purpose: a recipient with CR or LF refuses the whole mail,
  // whereas here it would merely be dropped.
  DropUnsendableRecipients();
  if (!connection.Connect()) return fail();
  if (!connection.SendMessage(*this)) return fail();
  if (!connection.Disconnect()) {
    qxlog::Warning("mail server " + server +
                   " accepted the mail but ended the session with: " + connection.lastError());
  }
  return 1;
}

}  // namespace qxalert
