// CSqlProfileDlg: the "Profile Setup - SQL" dialog of SQL query profiles: an ODBC data
// source of the host, its login and password (shown masked), the statement and the
// time thresholds. "&Poll" runs the statement once on the test worker. A new profile can
// switch to another kind's dialog through the application-type box. User-interface
// thread only.
#ifndef QX_CONSOLE_CONFIG_SQL_PROFILE_DLG_H_
#define QX_CONSOLE_CONFIG_SQL_PROFILE_DLG_H_

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "console/config/profile_dialog.h"

namespace console {

class CSqlProfileDlg : public CProfileDialog {
  Q_OBJECT

 public:
  CSqlProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                 QWidget* parent = nullptr);

  QComboBox* dataSourceBox() const { return data_source_; }
  QLineEdit* loginEdit() const { return login_; }
  QLineEdit* passwordEdit() const { return password_; }
  QPlainTextEdit* statementEdit() const { return statement_; }
  QLineEdit* pollEdit() const { return poll_; }
  QLineEdit* responseEdit() const { return response_; }
  QLineEdit* completionEdit() const { return completion_; }
  QLineEdit* timeoutEdit() const { return timeout_; }

  // The checks before a save or a poll; the first failure, if any.
  FieldCheck ValidateSqlProfile() const;

 private:
  void OnInitDialog();
  void OnServiceTypeChange();
  void OnOK();
  std::string Statement() const { return statement_->toPlainText().toStdString(); }
  std::string DataSource() const { return data_source_->currentText().toStdString(); }

  QComboBox* data_source_;
  QLineEdit* login_;
  QLineEdit* password_;
  QPlainTextEdit* statement_;
  QLineEdit* poll_;
  QLineEdit* response_;
  QLineEdit* completion_;
  QLineEdit* timeout_;
  // Hidden: the stored throughput threshold, kept as it is.
  QLineEdit* throughput_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_SQL_PROFILE_DLG_H_
