// The input dialogs of the alert entry pages: CProgramUrlDlg asks for a URL or a program
// with optional parameters (kept as one entry text, the location, "+" and the
// parameters), CAddressDlg for the address of a host or an SNMP manager. Both refuse an
// empty location or address and stay open. User-interface thread only; CProgramUrlDlg
// is opened through RunInputDialog (dialog_launcher.h), CAddressDlg by its page.
#ifndef QX_CONSOLE_CORE_INPUT_DIALOGS_H_
#define QX_CONSOLE_CORE_INPUT_DIALOGS_H_

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

namespace console {

class CProgramUrlDlg : public QDialog {
  Q_OBJECT

 public:
  enum Mode { kHttp = 0, kCommandLine = 1 };
  // The file chooser of "...": answers the chosen path, or an empty text when the user
  // cancelled. Tests put their own in place of the file dialog.
  using FileChooser = std::function<QString(QWidget* parent, const QString& filter)>;
  static void SetFileChooser(FileChooser chooser);

  // `new_entry` 1 starts from an empty entry ("http://" in HTTP mode), 0 from `value`,
  // split at its first "+". On Save, `value` (the caller's) receives the entry text.
  CProgramUrlDlg(int mode, int new_entry, std::string& value, QWidget* parent = nullptr);

  QLabel* locationLabel() const { return location_label_; }
  QLineEdit* locationEdit() const { return location_; }
  QLineEdit* parametersEdit() const { return parameters_; }
  QPushButton* browseButton() const { return browse_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;
  void OnBrowse();

 private:
  const int mode_;
  std::string& value_;
  QLabel* location_label_;
  QLineEdit* location_;
  QLineEdit* parameters_;
  QPushButton* browse_;
  QPushButton* save_;
  QPushButton* cancel_;
};

class CAddressDlg : public QDialog {
  Q_OBJECT

 public:
  enum Mode { kSnmpTrap = 0, kWindowsPopup = 1 };
  explicit CAddressDlg(int mode, QWidget* parent = nullptr);

  // The address shown when the dialog runs, and the saved one afterwards.
  std::string address;

  QLabel* addressLabel() const { return label_; }
  QLineEdit* addressEdit() const { return edit_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Runs the dialog on `address`; 1 when saved.
  int Run();
  void accept() override;

 private:
  QLabel* label_;
  QLineEdit* edit_;
  QPushButton* save_;
  QPushButton* cancel_;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_INPUT_DIALOGS_H_
