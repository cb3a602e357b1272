// CWebProfileDlg: the "Profile Setup - Network" dialog of web profiles ("http",
// "https(SSL)"). For a type that is no web type it works in NET mode: it lists the TCP
// port services and ping, names its target "Host Name/IP:" and leaves the completion and
// throughput thresholds out. A new profile can switch to another kind's dialog through
// the application-type box. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_WEB_PROFILE_DLG_H_
#define QX_CONSOLE_CONFIG_WEB_PROFILE_DLG_H_

#include <QLabel>
#include <QLineEdit>
#include <string>

#include "console/config/profile_dialog.h"

namespace console {

class CWebProfileDlg : public CProfileDialog {
  Q_OBJECT

 public:
  CWebProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                 QWidget* parent = nullptr);

  QLabel* urlLabel() const { return url_label_; }
  QLineEdit* urlEdit() const { return url_; }
  QLineEdit* pollEdit() const { return poll_; }
  QLineEdit* responseEdit() const { return response_; }
  QLineEdit* completionEdit() const { return completion_; }
  QLineEdit* throughputEdit() const { return throughput_; }
  QLineEdit* timeoutEdit() const { return timeout_; }

  // The checks before a save or a test; the first failure, if any.
  FieldCheck ValidateWebProfile() const;

 private:
  void OnInitDialog();
  void OnServiceTypeChange();
  void OnOK();

  QLabel* url_label_;
  QLineEdit* url_;
  QLineEdit* poll_;
  QLineEdit* response_;
  QLineEdit* completion_;
  QLineEdit* throughput_;
  QLineEdit* timeout_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_WEB_PROFILE_DLG_H_
