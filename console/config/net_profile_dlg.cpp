#include "console/config/net_profile_dlg.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/data_util.h"

namespace console {

CNetProfileDlg::CNetProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                               QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      service_type_(new QComboBox),
      app_type_(new QComboBox),
      host_label_(new QLabel("Host Name/IP:")),
      name_(new QLineEdit),
      host_(new QLineEdit),
      poll_(new QLineEdit),
      response_(new QLineEdit),
      timeout_(new QLineEdit),
      collect_(new QCheckBox),
      enabled_(new QCheckBox) {
  setWindowTitle("Profile Setup: NET");
  app_type_->addItems({"WIN", "WEB", "SQL", "NET"});
  auto* form = new QFormLayout;
  form->addRow("Service Type:", service_type_);
  form->addRow("Application Type:", app_type_);
  form->addRow("Profile Name:", name_);
  form->addRow(host_label_, host_);
  form->addRow("Polling Period (sec):", poll_);
  form->addRow("Response Time Threshold (sec):", response_);
  form->addRow("Time Out (sec):", timeout_);
  form->addRow("Collect Data:", collect_);
  form->addRow("Enabled:", enabled_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(ButtonRow());
  resize(420, 330);

  connect(service_type_, &QComboBox::activated, this, &CNetProfileDlg::OnServiceTypeChange);
  connect(app_type_, &QComboBox::activated, this, &CNetProfileDlg::OnAppTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CNetProfileDlg::OnOK);
  connect(testButton(), &QPushButton::clicked, this, &CNetProfileDlg::OnTest);
  OnInitDialog();
}

void CNetProfileDlg::OnInitDialog() {
  app_type_->setCurrentText("NET");
  FillServiceTypes(service_type_, NetTypeItem);
  record_.kind = kProfileKindNet;
  if (is_new_) {
    name_->setText(QString::fromStdString(pending_name_));
    poll_->setText("30");
    response_->setText("10");
    timeout_->setText("30");
    enabled_->setChecked(true);
    collect_->setChecked(true);
    if (!SelectItemBeginningWith(service_type_, record_.serviceType))
      service_type_->setCurrentIndex(-1);
  } else {
    name_->setReadOnly(true);
    service_type_->setEnabled(false);
    app_type_->setEnabled(false);
    SelectItemByDisplayText(service_type_, record_.serviceType);
    name_->setText(QString::fromStdString(record_.profileName));
    host_->setText(QString::fromStdString(record_.web.url));
    poll_->setText(QString::fromStdString(record_.web.pollSec));
    response_->setText(QString::fromStdString(record_.web.responseSec));
    timeout_->setText(QString::fromStdString(record_.web.timeoutSec));
    collect_->setChecked(record_.collectData != 0);
    enabled_->setChecked(record_.enabled != 0);
  }
  OnServiceTypeChange();
}

void CNetProfileDlg::OnServiceTypeChange() {
  setWindowTitle(
      QString::fromStdString("Profile Setup: NET > " + AppTypeDisplayText(SelectedType())));
}

void CNetProfileDlg::OnAppTypeChange() {
  const std::string chosen = app_type_->currentText().toStdString();
  const std::string name = Text(name_);
  pending_name_ = name;
  if (chosen == "WIN")
    SwitchKind(kProfileKindService, std::string(qx::kServiceWindowsService), name);
  else if (chosen == "SQL")
    SwitchKind(kProfileKindSql, std::string(qx::kServiceSqlQuery), name);
  else if (chosen == "WEB")
    SwitchKind(kProfileKindWeb, std::string(qx::kServiceHttp), name);
}

FieldCheck CNetProfileDlg::ValidateNetProfile() const {
  const std::string name = Text(name_);
  const std::string host = Text(host_);
  if (SelectedType().empty()) return FieldFailure{kSelectType, service_type_};
  if (name.empty()) return FieldFailure{kInputProfileName, name_};
  // Unlike the web dialog, the length comes before the characters.
  if (CharacterCount(name) > kMaxProfileNameLength) return FieldFailure{kNameTooLong, name_};
  if (HasQuote(name)) return FieldFailure{InvalidNameMessage(name), name_};
  if (IsEmptyUrl(host)) return FieldFailure{kInputUrl, host_};
  if (CharacterCount(host) > kMaxUrlLength) return FieldFailure{kUrlTooLong, host_};
  if (!IsPositiveTime(Text(poll_))) return FieldFailure{kPollNotPositive, poll_};
  if (!IsPositiveTime(Text(response_))) return FieldFailure{kResponseNotPositive, response_};
  if (!IsPositiveTime(Text(timeout_))) return FieldFailure{kTimeoutNotPositive, timeout_};
  if (Milliseconds(Text(response_)) > Milliseconds(Text(timeout_)))
    return FieldFailure{kThresholdOrder, response_};
  return std::nullopt;
}

void CNetProfileDlg::OnOK() {
  if (FieldCheck failure = ValidateNetProfile()) {
    ShowFailure(*failure);
    return;
  }
  const std::string name = Text(name_);
  if (is_new_ && ProfileNameExists(name)) {
    ShowFailure({kProfileExists});
    return;
  }
  record_.serviceType = SelectedType();
  record_.profileName = name;
  record_.web = {Text(host_), Text(poll_), Text(response_), "", "", Text(timeout_)};
  record_.collectData = collect_->isChecked() ? 1 : 0;
  record_.enabled = enabled_->isChecked() ? 1 : 0;
  accept();
}

void CNetProfileDlg::OnTest() {
  if (FieldCheck failure = ValidateNetProfile()) {
    ShowFailure(*failure);
    return;
  }
  StartTest({Text(name_), SelectedType(), Text(host_), Text(response_), "", "", Text(timeout_)});
}

}  // namespace console
