/*
 * Builds the dialog of a SQL query profile and moves its values between the edit fields and
 * record_.sql. The constructor lays out the rows, connects the buttons and ends with OnInitDialog,
 * which fills the fields with defaults or with the stored profile. Save and Poll both pass through
 * ValidateSqlProfile, so they accept the same input. Poll then works on the texts as they stand in
 * the fields, while Save copies them into the record before the base class's Save runs.
 */
#include "console/config/sql_profile_dlg.h"

#include <algorithm>
#include <vector>

#include "common/codes.h"
#include "console/config/profile_rules.h"
#include "console/core/console_globals.h"
#include "console/core/data_util.h"

namespace console {

namespace {

// Both limits are inclusive and measured with CharacterCount: a statement of 200 characters
// passes, one of 201 is refused.
constexpr size_t kMaxDataSourceLength = 255;
constexpr size_t kMaxStatementLength = 200;

}  // namespace

CSqlProfileDlg::CSqlProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                               QWidget* parent)
    : CProfileDialog(is_new, record, pending_name, parent),
      data_source_(new QComboBox),
      login_(new QLineEdit),
      password_(new QLineEdit),
      statement_(new QPlainTextEdit),
      poll_(new QLineEdit),
      response_(new QLineEdit),
      completion_(new QLineEdit),
      timeout_(new QLineEdit),
      throughput_(new QLineEdit(this)) {
  setWindowTitle("Profile Setup - SQL");
  testButton()->setText("&Poll");
  password_->setEchoMode(QLineEdit::Password);
  // This edit gets no form row, so the initialiser list names the dialog as its parent, which then
  // owns it. It carries the throughput value from OnInitDialog to the poll request and the save.
  throughput_->hide();
  throughput_->setEnabled(false);
  statement_->setTabChangesFocus(true);
  statement_->setFixedHeight(80);
  AddHeadRows("Profile Name:", true);
  form_->addRow("ODBC DSN:", data_source_);
  form_->addRow("DSN Login ID:", login_);
  form_->addRow("DSN Login Password:", password_);
  form_->addRow("SQL Query:", statement_);
  form_->addRow("Polling Period (sec):", poll_);
  form_->addRow("Response Time Threshold (sec):", response_);
  form_->addRow("Completion Time Threshold (sec):", completion_);
  form_->addRow("Time Out (sec):", timeout_);
  AddFlagRows(true);
  resize(440, 470);

  // activated fires only when the user picks an entry, so the selection OnInitDialog makes by code
  // does not call the slot.
  connect(service_type_, &QComboBox::activated, this, &CSqlProfileDlg::OnServiceTypeChange);
  connect(saveButton(), &QPushButton::clicked, this, &CSqlProfileDlg::OnOK);
  connect(testButton(), &QPushButton::clicked, this, [this] {
    // These values fill the request by position; the empty third one is where the web dialog
    // passes its URL. The SQL parts follow by name.
    ProfileTestRequest request{Text(name_),     SelectedType(),    "",
                               Text(response_), Text(completion_), Text(throughput_),
                               Text(timeout_)};
    request.dataSource = DataSource();
    request.login = Text(login_);
    request.password = Text(password_);
    request.sqlStatement = Statement();
    TestIfValid(ValidateSqlProfile(), request);
  });
  OnInitDialog();
}

void CSqlProfileDlg::OnInitDialog() {
  setWindowTitle("Profile Setup: SQL > SQL Query");
  for (const std::string& name : Globals().system_util.EnumODBCDsn()) AddSorted(data_source_, name);
  record_.kind = kProfileKindSql;
  FillServiceTypes(service_type_, [](const std::string& name, const std::string&) {
    return qx::EqualsNoCase(name, qx::kServiceSqlQuery) ? std::optional<std::string>(name)
                                                        : std::nullopt;
  });
  SelectItemByDisplayText(service_type_, AppTypeDisplayText(record_.serviceType));
  SetAppType("SQL");
  LoadHeadAndFlags(true);
  const ProfileEditRecord::Sql& sql = record_.sql;
  if (is_new_) {
    poll_->setText("30");
    response_->setText("10");
    completion_->setText("20");
    throughput_->setText("100");
    timeout_->setText("30");
    // A combo box selects the first entry it is given, so the selection is cleared here.
    // DataSource() is then empty, and ValidateSqlProfile asks for a DSN until the user picks one.
    data_source_->setCurrentIndex(-1);
  } else {
    // A stored source that is no longer listed leaves the list without selection.
    data_source_->setCurrentIndex(data_source_->findText(QString::fromStdString(sql.dataSource)));
    login_->setText(QString::fromStdString(sql.login));
    password_->setText(QString::fromStdString(sql.password));
    statement_->setPlainText(QString::fromStdString(sql.sqlStatement));
    poll_->setText(QString::fromStdString(sql.pollSec));
    response_->setText(QString::fromStdString(sql.responseSec));
    completion_->setText(QString::fromStdString(sql.completionSec));
    throughput_->setText(QString::fromStdString(sql.throughput));
    timeout_->setText(QString::fromStdString(sql.timeoutSec));
  }
}

void CSqlProfileDlg::OnServiceTypeChange() {
  pending_name_ = Text(name_);
  record_.serviceType = SelectedType();
}

FieldCheck CSqlProfileDlg::ValidateSqlProfile() const {
  const std::string name = Text(name_);
  const std::string source = DataSource();
  const std::string statement = Statement();
  if (SelectedType().empty()) return FieldFailure{"Please input Service Type"};
  if (name.empty()) return FieldFailure{kInputProfileName};
  if (HasInvalidNameCharacter(name)) return FieldFailure{InvalidNameMessage(name), name_};
  if (CharacterCount(name) > kMaxProfileNameLength)
    return FieldFailure{"Profile Name is too length!"};
  if (source.empty()) return FieldFailure{"Please select ODBC DSN"};
  if (CharacterCount(source) > kMaxDataSourceLength) return FieldFailure{"DSN is too length!"};
  if (statement.empty()) return FieldFailure{"Please input SQL Query."};
  if (CharacterCount(statement) > kMaxStatementLength)
    return FieldFailure{"SQL Query is too length!"};
  // A number field without any digit would be stored as 0. "NULL", a threshold the
  // profile does not have (as the web console saves it), passes the threshold fields'
  // checks and takes no part in their order; the hidden throughput is never checked.
  if (!HasDigit(Text(poll_))) return FieldFailure{"Please input Polling Period"};
  // The entries stand in the order in which their values must rise, because the loop fills the
  // list in this sequence.
  const std::pair<const QLineEdit*, const char*> thresholds[] = {
      {response_, "Please input Response Time"},
      {completion_, "Please input Completion Time"},
      {timeout_, "Please input Timeout"}};
  std::vector<int32_t> order;
  for (const auto& [edit, message] : thresholds) {
    const std::string text = Text(edit);
    if (IsNoThreshold(text)) continue;
    if (!HasDigit(text)) return FieldFailure{message};
    order.push_back(Milliseconds(text));
  }
  // Equal neighbours count as sorted. Response 10, completion 20 and time-out 30 pass; 25, 20, 30
  // fail. With 10, NULL, 30 only the first and last are compared, and they pass.
  if (!std::is_sorted(order.begin(), order.end())) return FieldFailure{kWebThresholdOrder};
  return std::nullopt;
}

void CSqlProfileDlg::OnOK() {
  if (!SaveAllowed(ValidateSqlProfile())) return;
  // The list fills the struct by position and its values are all texts, so two swapped entries
  // would still compile and be stored in the wrong fields. Throughput comes before time-out.
  record_.sql = {DataSource(),    Text(login_),      Text(password_),   Statement(),   Text(poll_),
                 Text(response_), Text(completion_), Text(throughput_), Text(timeout_)};
  Save();
}

}  // namespace console
