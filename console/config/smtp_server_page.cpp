#include "console/config/smtp_server_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "console/core/alert_clients.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "console/core/server_clients.h"
#include "console/core/window_messages.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace console {
namespace {

constexpr char kSendTest[] = "Send Test";

// The payload of WM_TEST_MAIL_DONE: what SendEmail answered.
struct TestMailDone {
  int result;
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

CProEmailServer::CProEmailServer(QWidget* parent)
    : QWidget(parent),
      originator_(new QLineEdit),
      server_(new QLineEdit),
      save_(new QPushButton("Save")),
      reset_(new QPushButton("Reset")),
      send_test_(new QPushButton(kSendTest)),
      window_(std::make_unique<MessageWindow>(this)) {
  setWindowTitle("SMTP Server");
  save_->setDefault(true);
  reset_->hide();
  // Room for a usual address and host name.
  for (QLineEdit* edit : {originator_, server_}) edit->setMinimumWidth(260);
  auto* fields = new QFormLayout;
  fields->addRow("Email Originator", originator_);
  fields->addRow("SMTP Server Hostname/IP", server_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(send_test_);
  buttons->addWidget(reset_);
  buttons->addWidget(save_);
  auto* group = new QGroupBox("SMTP Server");
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addLayout(fields);
  group_layout->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addStretch(1);

  connect(save_, &QPushButton::clicked, this, &CProEmailServer::OnSaveEmailServer);
  connect(send_test_, &QPushButton::clicked, this, &CProEmailServer::OnSendTest);
  OnInitDialog();
}

CProEmailServer::~CProEmailServer() {
  window_.reset();  // a result posted from now on is dropped
  if (worker_.joinable()) worker_.join();
}

void CProEmailServer::OnInitDialog() {
  settings_ = Globals().email_server.ReadEmailServer("ALL");
  std::string originator;
  std::string server;
  try {
    if (settings_ && !settings_->IsEof()) {
      originator = GetFieldByPath(settings_, "ESORIGIN", false);
      server = GetFieldByPath(settings_, "ESSEADD", false);
    }
  } catch (const com::Error&) {
    ShowDataAccessError();
  }
  originator_->setText(QString::fromStdString(originator));
  server_->setText(QString::fromStdString(server));
}

bool CProEmailServer::CheckEmailServerFields() {
  if (Globals().system_util.CheckEmail(Text(originator_)) == 0) {
    ShowBox(this, "Please input a valid Originator Email.", QMessageBox::NoIcon);
    return false;
  }
  if (server_->text().isEmpty()) {
    ShowBox(this, "Please input Email Server Hostname or IP.", QMessageBox::NoIcon);
    return false;
  }
  return true;
}

void CProEmailServer::OnSaveEmailServer() {
  if (!CheckEmailServerFields()) return;
  // A table without a row gets one; settings that could not be read save nothing, so
  // that a row is never made beside one that exists.
  bool known = settings_ != nullptr;
  int32_t number = kNewEmailServer;
  try {
    if (known && !settings_->IsEof()) number = VariantToScaledInt(settings_->Value("ESRFNBR"), "");
  } catch (const com::Error&) {
    ShowDataAccessError();
    known = false;
  }
  const bool saved =
      known && Globals().email_server.SaveEmailServer(number, Text(server_), Text(originator_),
                                                      kKeepStored, kKeepStored) == 1;
  // The next save goes into the row just made.
  if (saved && number == kNewEmailServer) settings_ = Globals().email_server.ReadEmailServer("ALL");
  ShowBox(this, saved ? "Email Server settings updated." : "Email Server settings updated falied.",
          QMessageBox::NoIcon);
}

void CProEmailServer::OnSendTest() {
  if (worker_.joinable()) return;  // the button is off while a test runs
  test_originator_ = Text(originator_);
  const window::HWND handle = window_->handle();
  send_test_->setText("Sending...");
  send_test_->setEnabled(false);
  worker_ = std::thread([handle, originator = test_originator_, server = Text(server_)] {
    int result = 0;
    try {
      CAlertClient alert;  // made and released on this thread
      // The originator is the envelope sender of every alert mail: a mail server
      // refuses a sender that is no address.
      result =
          alert.SendEmail(server, originator, "Test Email", "This is a test.", originator, "", "");
    } catch (...) {
      qxlog::Error("console: the test mail to " + originator + " failed");
    }
    window::PostMessage(handle, WM_TEST_MAIL_DONE, 0, window::Payload::Of(TestMailDone{result}));
  });
}

bool CProEmailServer::event(QEvent* event) {
  if (auto* message = MessageEvent::Of(event, WM_TEST_MAIL_DONE)) {
    const auto* done = message->payload<TestMailDone>();
    OnTestMailDone(done != nullptr ? done->result : 0);
    return true;
  }
  return QWidget::event(event);
}

void CProEmailServer::OnTestMailDone(int result) {
  if (worker_.joinable()) worker_.join();  // it has posted its last message
  send_test_->setText(kSendTest);
  send_test_->setEnabled(true);
  const std::string text =
      result != 0 ? "Testing Email has been sent to " + test_originator_ + ". Please verify."
                  : "Email Server error. Testing Email cannot be sent.";
  Globals().system_log.LogSystemEvent(text);
  ShowBox(this, text, QMessageBox::NoIcon);
}

}  // namespace console
