/*
 * Builds the shared form, checks and saves the edited record, runs a one-shot test, and hands over
 * to another dialog when the chosen type belongs to a different kind. The record and the pending
 * name are references to the caller's objects, so changes reach the caller at once. AddHeadRows
 * and AddFlagRows have to run before LoadHeadAndFlags, which fills the fields they create. Save,
 * cancel and kind switch all end in done(), which stops the test before the dialog closes. A test
 * result comes back through event(), which compares it with last_result_ before showing it.
 */
#include "console/config/profile_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/codes.h"
#include "common/sql_text.h"
#include "console/config/profile_rules.h"
#include "console/core/data_util.h"
#include "console/core/dialog_launcher.h"
#include "console/core/message_box.h"
#include "console/core/window_messages.h"
#include "platform/com/error.h"

namespace console {

namespace {

constexpr auto kTestWaitOnClose = std::chrono::milliseconds(1000);

}  // namespace

// Keeps `record` and `pending_name` by reference, so both must outlive the dialog. Of the three
// buttons only Cancel is connected here.
CProfileDialog::CProfileDialog(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                               QWidget* parent)
    : QDialog(parent),
      record_(record),
      is_new_(is_new),
      pending_name_(pending_name),
      form_(new QFormLayout),
      service_type_(new QComboBox),
      name_(new QLineEdit),
      save_(new QPushButton("&Save")),
      test_(new QPushButton("&Test")),
      cancel_(new QPushButton("Cancel")),
      window_(std::make_unique<MessageWindow>(this)) {
  save_->setDefault(true);
  save_->setAutoDefault(true);
  // An auto-default button would take over the Enter key while it has the focus. With this off for
  // Test and Cancel, Enter keeps meaning Save.
  test_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(save_);
  buttons->addWidget(test_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form_);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

// Covers a dialog destroyed without done(). After done() the window handle and wait cursor are
// already gone, so EndTest has nothing left to release there.
CProfileDialog::~CProfileDialog() { EndTest(); }

void CProfileDialog::AddHeadRows(const QString& name_label, bool app_type) {
  form_->addRow("Service Type:", service_type_);
  if (app_type) {
    app_type_ = new QComboBox;
    app_type_->addItems({"WIN", "WEB", "SQL", "NET"});
    form_->addRow("Application Type:", app_type_);
    // `activated` fires for a choice by the user, not for setCurrentText, so SetAppType can
    // preselect an entry without starting a kind switch.
    connect(app_type_, &QComboBox::activated, this, &CProfileDialog::OnAppTypeChange);
  }
  form_->addRow(name_label, name_);
}

void CProfileDialog::AddFlagRows(bool collect_data) {
  if (collect_data) {
    collect_ = new QCheckBox;
    form_->addRow("Collect Data:", collect_);
  }
  enabled_ = new QCheckBox;
  form_->addRow("Enabled:", enabled_);
}

void CProfileDialog::LoadHeadAndFlags(bool pending_name) {
  if (is_new_) {
    if (pending_name) name_->setText(QString::fromStdString(pending_name_));
    // collect_ is null when AddFlagRows was told to leave that row out, whereas enabled_ is used
    // unchecked and needs AddFlagRows to have run.
    if (collect_ != nullptr) collect_->setChecked(true);
    enabled_->setChecked(true);
    return;
  }
  name_->setReadOnly(true);
  service_type_->setEnabled(false);
  if (app_type_ != nullptr) app_type_->setEnabled(false);
  name_->setText(QString::fromStdString(record_.profileName));
  if (collect_ != nullptr) collect_->setChecked(record_.collectData != 0);
  enabled_->setChecked(record_.enabled != 0);
}

void CProfileDialog::SetAppType(const std::string& app_type) {
  own_app_type_ = app_type;
  if (app_type_ != nullptr) app_type_->setCurrentText(QString::fromStdString(app_type));
}

// Maps the chosen entry to a kind and its starting service type. In a "WEB" dialog, picking "NET"
// gives kProfileKindNet with "echo-TCP (7)". The typed name is stored first, so it is kept even
// when no switch follows.
void CProfileDialog::OnAppTypeChange() {
  struct Switch {
    const char* app_type;
    int kind;
    std::string_view service_type;
  };
  static constexpr Switch kSwitches[] = {{"WEB", kProfileKindWeb, qx::kServiceHttp},
                                         {"WIN", kProfileKindService, qx::kServiceWindowsService},
                                         {"SQL", kProfileKindSql, qx::kServiceSqlQuery},
                                         {"NET", kProfileKindNet, "echo-TCP (7)"}};
  const std::string chosen = app_type_->currentText().toStdString();
  const std::string name = Text(name_);
  pending_name_ = name;
  // Choosing the current entry again also fires the signal; without this return the dialog would
  // be replaced by another of its own kind.
  if (chosen == own_app_type_) return;
  for (const Switch& to : kSwitches)
    if (chosen == to.app_type) return SwitchKind(to.kind, std::string(to.service_type), name);
}

// The record's type and the pending name are updated even when the kind stays the same. True says
// only that a switch took place, not that the other dialog was saved; by then this dialog has
// ended.
bool CProfileDialog::SwitchToKindOfSelectedType(int own_kind) {
  const std::string type = SelectedType();
  pending_name_ = Text(name_);
  record_.serviceType = type;
  const int kind = KindOfServiceType(type);
  if (kind == own_kind) return false;
  SwitchKind(kind, type, pending_name_);
  return true;
}

bool CProfileDialog::SaveAllowed(const FieldCheck& failure) {
  if (failure) {
    ShowFailure(*failure);
    return false;
  }
  if (is_new_ && ProfileNameExists(Text(name_))) {
    ShowFailure({kProfileExists});
    return false;
  }
  return true;
}

// Checks nothing itself, so SaveAllowed must have agreed first. accept() goes through done(),
// which also ends a running test.
void CProfileDialog::Save() {
  record_.serviceType = SelectedType();
  record_.profileName = Text(name_);
  if (collect_ != nullptr) record_.collectData = collect_->isChecked() ? 1 : 0;
  record_.enabled = enabled_->isChecked() ? 1 : 0;
  accept();
}

void CProfileDialog::TestIfValid(const FieldCheck& failure, const ProfileTestRequest& request) {
  if (failure)
    ShowFailure(*failure);
  else
    StartTest(request);
}

void CProfileDialog::done(int result) {
  EndTest();
  last_result_.reset();
  QDialog::done(result);
}

// Can be called repeatedly. The worker gets its wait before the handle goes; a null window_ then
// makes StartTest refuse and event() drop late results. Qt keeps override cursors on an
// application-wide stack, so the flag ensures that just the one pushed by this dialog is popped.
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
  // Selecting the whole text lets the next keystroke replace the rejected value. A null field
  // fails both tests and leaves the focus alone.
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
    // Read while the filter is on: not at the end means at least one row matched. The filter is
    // cleared afterwards because the recordset is shared with the caller.
    const bool found = !profiles->IsEof();
    profiles->SetFilter("");
    return found;
  } catch (const com::Error& error) {
    ShowBox(this, error.description(), QMessageBox::NoIcon);
    return false;
  }
}

// Runs the other dialog nested inside this call. Each dialog in a chain ends with the outcome of
// the one it opened, so the first caller sees the last dialog's result.
void CProfileDialog::SwitchKind(int kind, const std::string& service_type,
                                const std::string& name) {
  pending_name_ = name;
  record_.kind = kind;
  record_.serviceType = service_type;
  // Ended before the nested dialog opens, so a late result cannot show its message over that
  // dialog.
  EndTest();
  hide();
  // The new dialog gets this one's parent as owner, since this one is hidden by now.
  const int saved = RunProfileSetupDialog(is_new_, record_, pending_name_, parentWidget());
  done(saved != 0 ? Accepted : Rejected);
}

void CProfileDialog::StartTest(const ProfileTestRequest& request) {
  if (!window_) return;
  test_->setEnabled(false);
  test_caption_ = test_->text();
  test_->setText("&Testing...");
  if (!wait_cursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
  wait_cursor_ = true;
  tested_type_ = request.serviceType;
  // A fresh result object per test gives event() an identity to compare, so a result from an
  // earlier test is not taken for this one.
  last_result_ = std::make_shared<ProfileTestResult>();
  test_runner_.Start(request, last_result_, window_->handle());
}

bool CProfileDialog::event(QEvent* event) {
  if (auto* message = MessageEvent::Of(event, WM_TEST_RESULT)) {
    // The comparison is by pointer, not by content. The message counts as handled even when its
    // result is dropped.
    auto* result = message->payload<std::shared_ptr<ProfileTestResult>>();
    // A result that arrives after the dialog ended is dropped.
    if (window_ && result != nullptr && *result == last_result_) OnTestResult(**result);
    return true;
  }
  return QDialog::event(event);
}

// Restores the button and cursor before the message is shown, so the user does not meet a wait
// cursor over the box. The text uses tested_type_, the type at the start of the test, because the
// combo box may have changed since.
void CProfileDialog::OnTestResult(const ProfileTestResult& result) {
  test_runner_.Leave(kTestWaitOnClose);
  test_->setText(test_caption_);
  test_->setEnabled(true);
  if (wait_cursor_) {
    QApplication::restoreOverrideCursor();
    wait_cursor_ = false;
  }
  ShowMessage(ProfileTestResultText(tested_type_, result), this, kInformationMessage);
}

// On no match the selection stays as it was, so the caller can choose its own fallback.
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
  // For an empty box this is index -1, which Qt treats as no selection.
  box->setCurrentIndex(box->count() - 1);
}

void CProfileDialog::SelectItemContaining(QComboBox* box, const std::string& text) {
  const QString wanted = QString::fromStdString(text);
  int selected = box->count() - 1;
  for (int i = 0; i < box->count(); ++i) {
    if (box->itemText(i).contains(wanted)) {
      selected = i;
      break;
    }
  }
  box->setCurrentIndex(selected);
}

// Relies on the box being sorted already. Inserting "Disk" into "CPU", "http" passes "CPU" and
// stops at index 1. Because of `<=`, an equal text goes after the existing one; duplicates are
// kept.
void CProfileDialog::AddSorted(QComboBox* box, const std::string& text) {
  const QString item = QString::fromStdString(text);
  int at = 0;
  while (at < box->count() && box->itemText(at).compare(item, Qt::CaseInsensitive) <= 0) ++at;
  box->insertItem(at, item);
}

// The box is emptied first, so without a recordset it ends up empty. Rows for which `item` returns
// nothing are skipped.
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
  // The recordset outlives this dialog and is walked again by later ones, so the position is
  // reset. This move has its own try block so that it also runs after a failed walk.
  try {
    types->MoveFirst();
  } catch (const com::Error&) {
  }
}

// Name "echo-TCP" and port "7" give "echo-TCP (7)". The exclusion test compares the display text
// of that combined form, not the bare name.
std::optional<std::string> NetTypeItem(const std::string& name, const std::string& port) {
  std::string listed = name + " (" + port + ")";
  for (std::string_view special :
       {qx::kServiceSqlQuery, qx::kServiceHttp, qx::kServiceWindowsService, qx::kServiceEventLog,
        qx::kServiceCpu, qx::kServiceMemory, qx::kServiceHttps, qx::kServiceDisk})
    if (qx::EqualsNoCase(AppTypeDisplayText(listed), special)) return std::nullopt;
  return listed;
}

// Returns the name in its stored letter case, not the constant's. The port is unused and is there
// to fit TypeItem.
std::optional<std::string> WindowsTypeItem(const std::string& name, const std::string&) {
  for (std::string_view windows :
       {qx::kServiceWindowsService, qx::kServiceEventLog, qx::kServiceCpu, qx::kServiceMemory})
    if (qx::EqualsNoCase(name, windows)) return name;
  return std::nullopt;
}

}  // namespace console
