// CEventLogProfileDlg: the "Profile Setup - Windows Event Log" dialog of event-log
// profiles: the computer, the log, the source application, an optional event ID and the
// event type. "&Test" asks once, on the user-interface thread and a Monitor object of
// its own, whether matching events exist. The service type list switches among the
// Windows kinds, the application-type box to the other kinds. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_EVENT_LOG_PROFILE_DLG_H_
#define QX_CONSOLE_CONFIG_EVENT_LOG_PROFILE_DLG_H_

#include <QComboBox>
#include <QLineEdit>
#include <string>

#include "console/config/profile_dialog.h"

namespace console {

class CEventLogProfileDlg : public CProfileDialog {
  Q_OBJECT

 public:
  CEventLogProfileDlg(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                      QWidget* parent = nullptr);

  QLineEdit* serverEdit() const { return server_; }
  QComboBox* logTypeBox() const { return log_type_; }
  QLineEdit* sourceEdit() const { return source_; }
  QLineEdit* eventIdEdit() const { return event_id_; }
  QComboBox* eventTypeBox() const { return event_type_; }
  QLineEdit* pollEdit() const { return poll_; }

  // The checks before a save or a test; the first failure, if any. The polling period
  // is rewritten to its whole seconds first.
  FieldCheck ValidateEventLogProfile();

 private:
  void OnInitDialog();
  void OnServiceTypeChange();
  void OnOK();
  void OnTest();
  // The log type as stored: the item "Appliciation" stands for the Application log.
  std::string LogType() const;

  QLineEdit* server_;
  QComboBox* log_type_;
  QLineEdit* source_;
  QLineEdit* event_id_;
  QComboBox* event_type_;
  QLineEdit* poll_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_EVENT_LOG_PROFILE_DLG_H_
