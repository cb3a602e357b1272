#include "console/config/profile_dialog.h"

#include <QApplication>
#include <QLineEdit>

#include "common/codes.h"
#include "common/sql_text.h"
#include "console/config/profile_launcher.h"
#include "console/config/profile_rules.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "console/core/window_messages.h"
#include "platform/com/error.h"

namespace console {

namespace {

constexpr auto kTestWaitOnClose = std::chrono::milliseconds(1000);

}  // namespace

CProfileDialog::CProfileDialog(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                               QWidget* parent)
    : QDialog(parent),
      record_(record),
      is_new_(is_new),
      pending_name_(pending_name),
      save_(new QPushButton("&Save")),
      test_(new QPushButton("&Test")),
      cancel_(new QPushButton("Cancel")),
      window_(std::make_unique<MessageWindow>(this)) {
  save_->setDefault(true);
  save_->setAutoDefault(true);
  test_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

CProfileDialog::~CProfileDialog() { EndTest(); }

QHBoxLayout* CProfileDialog::ButtonRow() {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(save_);
  row->addWidget(test_);
  row->addWidget(cancel_);
  return row;
}

void CProfileDialog::done(int result) {
  EndTest();
  last_result_.reset();
  QDialog::done(result);
}

void CProfileDialog::EndTest() {
  test_runner_.Leave(kTestWaitOnClose);
  window_.reset();
  if (wait_cursor_) {
    QApplication::restoreOverrideCursor();
    wait_cursor_ = false;
  }
}

void CProfileDialog::ShowFailure(const FieldFailure& failure) {
  if (failure.plainBox)
    ShowBox(this, failure.message, QMessageBox::NoIcon);
  else
    ShowMessage(failure.message, this, kInformationMessage);
  if (auto* edit = qobject_cast<QLineEdit*>(failure.field)) {
    edit->selectAll();
    edit->setFocus();
  } else if (failure.field != nullptr) {
    failure.field->setFocus();
  }
}

bool CProfileDialog::ProfileNameExists(const std::string& name) {
  const qx::RecordsetPtr& profiles = record_.rsProfiles;
  try {
    if (!profiles) throw com::Error(com::E_POINTER, kProductName, "No profiles have been read");
    profiles->SetFilter("SVNAME=" + qx::QuoteSQL(name));
    const bool found = !profiles->IsEof();
    profiles->SetFilter("");
    return found;
  } catch (const com::Error& error) {
    ShowBox(this, error.description(), QMessageBox::NoIcon);
    return false;
  }
}

void CProfileDialog::SwitchKind(int kind, const std::string& service_type,
                                const std::string& name) {
  pending_name_ = name;
  record_.kind = kind;
  record_.serviceType = service_type;
  EndTest();
  hide();
  const int saved = RunProfileSetupDialog(is_new_, record_, pending_name_, parentWidget());
  done(saved != 0 ? Accepted : Rejected);
}

void CProfileDialog::StartTest(const ProfileTestRequest& request) {
  if (!window_) return;
  test_->setEnabled(false);
  test_->setText("&Testing...");
  if (!wait_cursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
  wait_cursor_ = true;
  tested_type_ = request.serviceType;
  last_result_ = std::make_shared<ProfileTestResult>();
  test_runner_.Start(request, last_result_, window_->handle());
}

bool CProfileDialog::event(QEvent* event) {
  if (auto* message = MessageEvent::Of(event, WM_TEST_RESULT)) {
    auto* result = message->payload<std::shared_ptr<ProfileTestResult>>();
    // A result that arrives after the dialog ended is dropped.
    if (window_ && result != nullptr && *result == last_result_) OnTestResult(**result);
    return true;
  }
  return QDialog::event(event);
}

void CProfileDialog::OnTestResult(const ProfileTestResult& result) {
  test_runner_.Leave(kTestWaitOnClose);
  test_->setText("&Test");
  test_->setEnabled(true);
  if (wait_cursor_) {
    QApplication::restoreOverrideCursor();
    wait_cursor_ = false;
  }
  ShowMessage(ProfileTestResultText(tested_type_, result), this, kInformationMessage);
}

bool CProfileDialog::SelectItemBeginningWith(QComboBox* box, const std::string& text) {
  const QString start = QString::fromStdString(text);
  for (int i = 0; i < box->count(); ++i) {
    if (box->itemText(i).startsWith(start, Qt::CaseInsensitive)) {
      box->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

void CProfileDialog::SelectItemByDisplayText(QComboBox* box, const std::string& text) {
  for (int i = 0; i < box->count(); ++i) {
    if (qx::EqualsNoCase(AppTypeDisplayText(box->itemText(i).toStdString()), text)) {
      box->setCurrentIndex(i);
      return;
    }
  }
  box->setCurrentIndex(box->count() - 1);
}

void CProfileDialog::AddSorted(QComboBox* box, const std::string& text) {
  const QString item = QString::fromStdString(text);
  int at = 0;
  while (at < box->count() && box->itemText(at).compare(item, Qt::CaseInsensitive) <= 0) ++at;
  box->insertItem(at, item);
}

void CProfileDialog::FillServiceTypes(QComboBox* box, const TypeItem& item) {
  box->clear();
  const qx::RecordsetPtr& types = record_.rsServiceTypes;
  if (!types) return;
  try {
    for (types->MoveFirst(); !types->IsEof(); types->MoveNext()) {
      std::optional<std::string> text =
          item(VariantToString(types->Value("STSERV")), VariantToString(types->Value("STPORT")));
      if (text) AddSorted(box, *text);
    }
  } catch (const com::Error&) {
    // The items so far stay.
  }
  try {
    types->MoveFirst();
  } catch (const com::Error&) {
  }
}

std::optional<std::string> NetTypeItem(const std::string& name, const std::string& port) {
  std::string listed = name + " (" + port + ")";
  for (std::string_view special :
       {qx::kServiceSqlQuery, qx::kServiceHttp, qx::kServiceWindowsService, qx::kServiceEventLog,
        qx::kServiceCpu, qx::kServiceMemory, qx::kServiceHttps, qx::kServiceDisk})
    if (qx::EqualsNoCase(AppTypeDisplayText(listed), special)) return std::nullopt;
  return listed;
}

}  // namespace console
