// CRecipientDlg: "Alert Recipient Settings", the dialog that edits one alert recipient
// for the Recipients page and the "New Recipient" buttons of the e-mail and ICQ pages.
// It checks the typed values and copies them into the caller's RecipientRecord on Save.
// User-interface thread only; opened through RunRecipientDialog (dialog_launcher.h).
#ifndef QX_CONSOLE_CORE_RECIPIENT_DIALOG_H_
#define QX_CONSOLE_CORE_RECIPIENT_DIALOG_H_

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "console/core/alert_clients.h"

namespace console {

class CRecipientDlg : public QDialog {
  Q_OBJECT

 public:
  // `new_recipient` 1: a new recipient (name editable, checked against the record's
  // recipient list, "Enable" ticked); 0: the record's recipient is changed. `record`
  // belongs to the caller and outlives the dialog.
  CRecipientDlg(int new_recipient, RecipientRecord& record, QWidget* parent = nullptr);

  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* emailEdit() const { return email_; }
  QLineEdit* icqEdit() const { return icq_; }
  QLineEdit* mobileEdit() const { return mobile_; }
  QCheckBox* enableCheck() const { return enable_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Save: the checks in order; the first that fails shows its message, selects its
  // field and keeps the dialog open.
  void accept() override;

 private:
  // Shows `message`, puts the focus on `field` with its text selected; false.
  bool Refuse(const char* message, QLineEdit* field);
  // Whether the record's recipient list holds `name` (compared without case).
  bool NameExists(const std::string& name);

  const bool new_;
  RecipientRecord& record_;
  QLineEdit* name_;
  QLineEdit* email_;
  QLineEdit* icq_;
  QLineEdit* mobile_;
  QCheckBox* enable_;
  QPushButton* save_;
  QPushButton* cancel_;
};

// Finds the number that recipient `name` bears now (the recipients read anew) into
// `record`: 1 when found; otherwise a message owned by `owner` says that the recipient is
// gone and 0 is answered (also when the recipients cannot be read, shown by the client).
int FindRecipientNow(RecipientRecord& record, const std::string& name, QWidget* owner);

}  // namespace console

#endif  // QX_CONSOLE_CORE_RECIPIENT_DIALOG_H_
