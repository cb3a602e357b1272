#include "console/config/web_profile_dlg.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/data_util.h"

namespace console {

namespace {

bool IsWebDisplayType(const std::string& display) {
  return qx::EqualsNoCase(display, qx::kServiceHttp) ||
         qx::EqualsNoCase(display, qx::kServiceHttps);
}

}  // namespace

CWebProfileDlg::CWebProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                               QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      service_type_(new QComboBox),
      app_type_(new QComboBox),
      url_label_(new QLabel("URL:")),
      name_(new QLineEdit),
      url_(new QLineEdit),
      poll_(new QLineEdit),
      response_(new QLineEdit),
      completion_(new QLineEdit),
      throughput_(new QLineEdit),
      timeout_(new QLineEdit),
      collect_(new QCheckBox),
      enabled_(new QCheckBox) {
  setWindowTitle("Profile Setup - Network");
  app_type_->addItems({"WIN", "WEB", "SQL", "NET"});
  auto* form = new QFormLayout;
  form->addRow("Service Type:", service_type_);
  form->addRow("Application Type:", app_type_);
  form->addRow("Profile Name:", name_);
  form->addRow(url_label_, url_);
  form->addRow("Polling Period (sec):", poll_);
  form->addRow("Response Time Threshold (sec):", response_);
  form->addRow("Completion Time Threshold (sec):", completion_);
  form->addRow("Throughput Threshold(kbps):", throughput_);
  form->addRow("Time Out (sec):", timeout_);
  form->addRow("Collect Data:", collect_);
  form->addRow("Enabled:", enabled_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(ButtonRow());
  resize(420, 400);

  connect(service_type_, &QComboBox::activated, this, &CWebProfileDlg::OnServiceTypeChange);
  connect(app_type_, &QComboBox::activated, this, &CWebProfileDlg::OnAppTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CWebProfileDlg::OnOK);
  connect(testButton(), &QPushButton::clicked, this, &CWebProfileDlg::OnTest);
  OnInitDialog();
}

void CWebProfileDlg::OnInitDialog() {
  const std::string start = record_.serviceType.empty() ? std::string(qx::kServiceHttp)
                                                        : AppTypeDisplayText(record_.serviceType);
  if (IsWebDisplayType(start)) {
    url_label_->setText("URL:");
    FillServiceTypes(service_type_, [](const std::string& name, const std::string&) {
      return IsWebDisplayType(name) ? std::optional<std::string>(name) : std::nullopt;
    });
  } else {
    url_label_->setText("Host Name/IP:");
    FillServiceTypes(service_type_, NetTypeItem);
  }
  record_.kind = kProfileKindWeb;
  if (is_new_) {
    name_->setText(QString::fromStdString(pending_name_));
    poll_->setText("30");
    response_->setText("10");
    completion_->setText("20");
    throughput_->setText("100");
    timeout_->setText("30");
    enabled_->setChecked(true);
    collect_->setChecked(true);
    if (!SelectItemBeginningWith(service_type_, start)) service_type_->setCurrentIndex(-1);
  } else {
    name_->setReadOnly(true);
    service_type_->setEnabled(false);
    app_type_->setEnabled(false);
    SelectItemByDisplayText(service_type_, record_.serviceType);
    const ProfileEditRecord::WebNet& web = record_.web;
    name_->setText(QString::fromStdString(record_.profileName));
    url_->setText(QString::fromStdString(web.url));
    poll_->setText(QString::fromStdString(web.pollSec));
    response_->setText(QString::fromStdString(web.responseSec));
    completion_->setText(QString::fromStdString(web.completionSec));
    throughput_->setText(QString::fromStdString(web.throughput));
    timeout_->setText(QString::fromStdString(web.timeoutSec));
    collect_->setChecked(record_.collectData != 0);
    enabled_->setChecked(record_.enabled != 0);
  }
  OnServiceTypeChange();
}

void CWebProfileDlg::OnServiceTypeChange() {
  if (is_new_) pending_name_ = Text(name_);
  record_.serviceType = SelectedType();
  const std::string display = AppTypeDisplayText(record_.serviceType);
  const bool web = IsWebDisplayType(display);
  app_type_value_ = web ? "WEB" : "NET";
  app_type_->setCurrentText(QString::fromStdString(app_type_value_));
  setWindowTitle(
      QString::fromStdString((web ? "Profile Setup: WEB > " : "Profile Setup: NET > ") + display));
  completion_->setEnabled(web);
  throughput_->setEnabled(web);
  if (!web) {
    completion_->setText("NULL");
    throughput_->setText("NULL");
  }
}

void CWebProfileDlg::OnAppTypeChange() {
  const std::string previous = app_type_value_;
  const std::string chosen = app_type_->currentText().toStdString();
  const std::string name = Text(name_);
  pending_name_ = name;
  app_type_value_ = chosen;
  if (chosen == "NET" && previous != "NET")
    SwitchKind(kProfileKindNet, "echo-TCP (7)", name);
  else if (chosen == "WIN")
    SwitchKind(kProfileKindService, std::string(qx::kServiceWindowsService), name);
  else if (chosen == "SQL")
    SwitchKind(kProfileKindSql, std::string(qx::kServiceSqlQuery), name);
  else if (chosen == "WEB" && previous != "WEB")
    SwitchKind(kProfileKindWeb, std::string(qx::kServiceHttp), name);
}

FieldCheck CWebProfileDlg::ValidateWebProfile() const {
  const std::string type = SelectedType();
  const std::string name = Text(name_);
  const std::string url = Text(url_);
  const std::string completion = Text(completion_);
  const bool web = IsWebServiceType(type);
  if (type.empty()) return FieldFailure{kSelectType, service_type_};
  if (name.empty()) return FieldFailure{kInputProfileName, name_};
  if (HasQuote(name)) return FieldFailure{InvalidNameMessage(name), name_};
  if (CharacterCount(name) > kMaxProfileNameLength) return FieldFailure{kNameTooLong, name_};
  if (IsEmptyUrl(url)) return FieldFailure{kInputUrl, url_};
  if (CharacterCount(url) > kMaxUrlLength) return FieldFailure{kUrlTooLong, url_};
  if (!IsPositiveTime(Text(poll_))) return FieldFailure{kPollNotPositive, poll_};
  if (!IsPositiveTime(Text(response_))) return FieldFailure{kResponseNotPositive, response_};
  if (!qx::EqualsNoCase(completion, qx::kWordNull) && !IsPositiveTime(completion))
    return FieldFailure{kCompletionNotPositive, completion_, true};
  if (web && !IsPositiveTime(Text(throughput_)))
    return FieldFailure{kThroughputNotPositive, throughput_};
  if (!IsPositiveTime(Text(timeout_))) return FieldFailure{kTimeoutNotPositive, timeout_};
  const int32_t response = Milliseconds(Text(response_));
  const int32_t timeout = Milliseconds(Text(timeout_));
  if (web) {
    const int32_t completion_ms = Milliseconds(completion);
    if (response > completion_ms || completion_ms > timeout)
      return FieldFailure{kWebThresholdOrder, response_};
  } else if (response > timeout) {
    return FieldFailure{kThresholdOrder, response_};
  }
  return std::nullopt;
}

void CWebProfileDlg::OnOK() {
  if (FieldCheck failure = ValidateWebProfile()) {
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
  record_.web = {Text(url_),        Text(poll_),       Text(response_),
                 Text(completion_), Text(throughput_), Text(timeout_)};
  record_.collectData = collect_->isChecked() ? 1 : 0;
  record_.enabled = enabled_->isChecked() ? 1 : 0;
  accept();
}

void CWebProfileDlg::OnTest() {
  if (FieldCheck failure = ValidateWebProfile()) {
    ShowFailure(*failure);
    return;
  }
  StartTest({Text(name_), SelectedType(), Text(url_), Text(response_), Text(completion_),
             Text(throughput_), Text(timeout_)});
}

}  // namespace console
