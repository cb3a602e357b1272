/*
 * Edits a web profile or, for other service types, a network profile in the same set of fields.
 * The type in the record when the dialog opens decides the target's label and which services are
 * listed. OnServiceTypeChange then derives the window title, the WEB or NET application type and
 * the usable thresholds from the selected type. Test and Save share ValidateWebProfile, and Save
 * writes the texts to record_.web before the base class's Save runs.
 */
#include "console/config/web_profile_dlg.h"

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/data_util.h"

namespace console {

namespace {

// Compares display texts, so a stored type has to go through AppTypeDisplayText first. Case does
// not matter.
bool IsWebDisplayType(const std::string& display) {
  return qx::EqualsNoCase(display, qx::kServiceHttp) ||
         qx::EqualsNoCase(display, qx::kServiceHttps);
}

}  // namespace

CWebProfileDlg::CWebProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                               QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      url_label_(new QLabel("URL:")),
      url_(new QLineEdit),
      poll_(new QLineEdit),
      response_(new QLineEdit),
      completion_(new QLineEdit),
      throughput_(new QLineEdit),
      timeout_(new QLineEdit) {
  setWindowTitle("Profile Setup - Network");
  AddHeadRows("Profile Name:", true);
  form_->addRow(url_label_, url_);
  form_->addRow("Polling Period (sec):", poll_);
  form_->addRow("Response Time Threshold (sec):", response_);
  form_->addRow("Completion Time Threshold (sec):", completion_);
  form_->addRow("Throughput Threshold(kbps):", throughput_);
  form_->addRow("Time Out (sec):", timeout_);
  AddFlagRows(true);
  resize(420, 400);

  connect(service_type_, &QComboBox::activated, this, &CWebProfileDlg::OnServiceTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CWebProfileDlg::OnOK);
  // The polling period is checked but is not part of the request. The values go in by position,
  // with the target third.
  connect(testButton(), &QPushButton::clicked, this, [this] {
    TestIfValid(ValidateWebProfile(), {Text(name_), SelectedType(), Text(url_), Text(response_),
                                       Text(completion_), Text(throughput_), Text(timeout_)});
  });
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
  LoadHeadAndFlags(true);
  if (is_new_) {
    poll_->setText("30");
    response_->setText("10");
    completion_->setText("20");
    throughput_->setText("100");
    timeout_->setText("30");
    // Without a matching entry the box is left with no selection instead of resting on its first
    // entry.
    if (!SelectItemBeginningWith(service_type_, start)) service_type_->setCurrentIndex(-1);
  } else {
    SelectItemByDisplayText(service_type_, record_.serviceType);
    const ProfileEditRecord::WebNet& web = record_.web;
    url_->setText(QString::fromStdString(web.url));
    poll_->setText(QString::fromStdString(web.pollSec));
    response_->setText(QString::fromStdString(web.responseSec));
    completion_->setText(QString::fromStdString(web.completionSec));
    throughput_->setText(QString::fromStdString(web.throughput));
    timeout_->setText(QString::fromStdString(web.timeoutSec));
  }
  // This call comes last because it overwrites record_.serviceType, which the code above still
  // reads, and because for a network type it replaces the loaded completion and throughput with
  // NULL. Selecting by code does not emit activated, so the slot has to be called directly.
  OnServiceTypeChange();
}

void CWebProfileDlg::OnServiceTypeChange() {
  if (is_new_) pending_name_ = Text(name_);
  record_.serviceType = SelectedType();
  const std::string display = AppTypeDisplayText(record_.serviceType);
  const bool web = IsWebDisplayType(display);
  SetAppType(web ? "WEB" : "NET");
  setWindowTitle(
      QString::fromStdString((web ? "Profile Setup: WEB > " : "Profile Setup: NET > ") + display));
  completion_->setEnabled(web);
  throughput_->setEnabled(web);
  // Network types use neither threshold. NULL is the text saved for them, and ValidateWebProfile
  // lets it through.
  if (!web) {
    completion_->setText("NULL");
    throughput_->setText("NULL");
  }
}

FieldCheck CWebProfileDlg::ValidateWebProfile() const {
  const std::string type = SelectedType();
  const std::string name = Text(name_);
  const std::string url = Text(url_);
  const std::string completion = Text(completion_);
  const bool web = IsWebServiceType(type);
  if (type.empty()) return FieldFailure{kSelectType, service_type_};
  if (name.empty()) return FieldFailure{kInputProfileName, name_};
  if (HasInvalidNameCharacter(name)) return FieldFailure{InvalidNameMessage(name), name_};
  if (CharacterCount(name) > kMaxProfileNameLength) return FieldFailure{kNameTooLong, name_};
  if (IsEmptyUrl(url)) return FieldFailure{kInputUrl, url_};
  if (CharacterCount(url) > kMaxUrlLength) return FieldFailure{kUrlTooLong, url_};
  if (!IsPositiveTime(Text(poll_))) return FieldFailure{kPollNotPositive, poll_};
  if (!IsPositiveTime(Text(response_))) return FieldFailure{kResponseNotPositive, response_};
  // Completion may be NULL, as OnServiceTypeChange sets it for network types; for throughput, the
  // check below is skipped for them instead.
  if (!qx::EqualsNoCase(completion, qx::kWordNull) && !IsPositiveTime(completion))
    return FieldFailure{kCompletionNotPositive, completion_, true};
  if (web && !IsPositiveTime(Text(throughput_)))
    return FieldFailure{kThroughputNotPositive, throughput_};
  if (!IsPositiveTime(Text(timeout_))) return FieldFailure{kTimeoutNotPositive, timeout_};
  const int32_t response = Milliseconds(Text(response_));
  const int32_t timeout = Milliseconds(Text(timeout_));
  if (web) {
    const int32_t completion_ms = Milliseconds(completion);
    // Equal values are allowed. The defaults 10, 20, 30 pass; 25, 20, 30 fail because response
    // exceeds completion, and 10, 40, 30 because completion exceeds the time-out.
    if (response > completion_ms || completion_ms > timeout)
      return FieldFailure{kWebThresholdOrder, response_};
  } else if (response > timeout) {
    // Completion plays no part for network types: response 10 with time-out 30 passes, 31 with 30
    // fails.
    return FieldFailure{kThresholdOrder, response_};
  }
  return std::nullopt;
}

void CWebProfileDlg::OnOK() {
  if (!SaveAllowed(ValidateWebProfile())) return;
  // Filled by position with texts only, so the compiler would not notice two swapped entries;
  // throughput comes before time-out.
  record_.web = {Text(url_),        Text(poll_),       Text(response_),
                 Text(completion_), Text(throughput_), Text(timeout_)};
  Save();
}

}  // namespace console
