// CProfileDialog: what the profile dialogs share: the record they edit and the "new"
// flag, the pending profile name of a new profile, the form with the service type,
// application type and name rows on top and the "Collect Data" and "Enabled" boxes below,
// the "&Save", "&Test" and "Cancel" buttons, the display of a failed check, the name
// look-up and the save of a new profile, the kind switch to another kind's dialog, and
// the one-shot test with its result message.
//
// The test: one worker per press (ProfileTestRunner) reports to the dialog's window
// handle. The handle ends when the dialog ends (saved, cancelled or switched), after a
// wait of at most 1000 ms for a running test, so a later result is freed unseen; the
// wait cursor of a test ends with its result or with the dialog. User-interface thread
// only.
#ifndef QX_CONSOLE_CONFIG_PROFILE_DIALOG_H_
#define QX_CONSOLE_CONFIG_PROFILE_DIALOG_H_

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/config/profile_test.h"
#include "console/core/message_window.h"
#include "console/core/profile_edit_record.h"

namespace console {

// A failed check: its message and the field that takes the focus (none: the focus stays).
struct FieldFailure {
  std::string message;
  QWidget* field = nullptr;
  bool plainBox = false;  // a box without icon instead of ShowMessage's information box
};
using FieldCheck = std::optional<FieldFailure>;

class CProfileDialog : public QDialog {
  Q_OBJECT

 public:
  ~CProfileDialog() override;

  QPushButton* saveButton() const { return save_; }
  QPushButton* testButton() const { return test_; }
  QPushButton* cancelButton() const { return cancel_; }
  QComboBox* serviceTypeBox() const { return service_type_; }
  QComboBox* appTypeBox() const { return app_type_; }  // none in a dialog without one
  QLineEdit* nameEdit() const { return name_; }
  QCheckBox* collectDataCheck() const { return collect_; }  // none in a dialog without one
  QCheckBox* enabledCheck() const { return enabled_; }
  bool isNew() const { return is_new_; }
  // The result record of the last test (shared with its worker), until the dialog ends.
  std::weak_ptr<ProfileTestResult> lastTestResult() const { return last_result_; }

  // Ends the dialog: waits at most 1000 ms for a running test, ends the window handle
  // and the wait cursor.
  void done(int result) override;

 protected:
  CProfileDialog(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                 QWidget* parent);

  // The rows of the form, top to bottom: first the service type list, the application
  // type list (with `app_type`: "WIN", "WEB", "SQL", "NET") and the name, then the
  // dialog's own rows, then the flag boxes ("Collect Data:" with `collect_data`, and
  // "Enabled:"). The buttons stand below the form.
  void AddHeadRows(const QString& name_label, bool app_type);
  void AddFlagRows(bool collect_data);
  // The name and flags: a new profile takes the pending name (with `pending_name`, else
  // none) and both flags set; an existing one its stored values, its name read-only and
  // its type lists disabled.
  void LoadHeadAndFlags(bool pending_name);
  // The application type this dialog stands for; choosing another one switches kind:
  // "WEB" to kind 1 "http", "WIN" to kind 3 "Windows Service", "SQL" to kind 4
  // "SQL Query", "NET" to kind 7 "echo-TCP (7)".
  void SetAppType(const std::string& app_type);

  // After a change of the service type list: the pending name and the record's type
  // follow it; a type of another kind than `own_kind` opens that kind's dialog in this
  // one's place. True when it did.
  bool SwitchToKindOfSelectedType(int own_kind);

  // The checks of a save: shows `failure`, or for a new profile "The profile is
  // existed." when its name is taken; true when the save may go on.
  bool SaveAllowed(const FieldCheck& failure);
  // Writes the service type, name and flags into the record and closes with "&Save".
  void Save();
  // Shows `failure`, or starts the test of `request`.
  void TestIfValid(const FieldCheck& failure, const ProfileTestRequest& request);

  std::string SelectedType() const { return service_type_->currentText().toStdString(); }
  static std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

  // Shows the failure (ShowMessage as information, owned by the dialog, or a plain box),
  // then selects the whole text of an edit field and focuses it (a combo box: focus).
  void ShowFailure(const FieldFailure& failure);
  // A new profile's name look-up in the record's profile recordset: true when a profile
  // bears `name` (letter case ignored); the filter is cleared again. A failing look-up
  // shows its error in a plain box and counts as no match.
  bool ProfileNameExists(const std::string& name);
  // The kind switch: the pending name, the record's kind and type, then the other
  // kind's dialog in this one's place; ends with its outcome.
  void SwitchKind(int kind, const std::string& service_type, const std::string& name);

  // Starts a test of `request` (button disabled as "&Testing...", wait cursor); the
  // button takes its caption back with the result.
  void StartTest(const ProfileTestRequest& request);

  // Selects the first item that begins with `text` (case ignored); false when none.
  static bool SelectItemBeginningWith(QComboBox* box, const std::string& text);
  // Selects the first item whose display text (AppTypeDisplayText) equals `text`
  // (case ignored); the last item when none does.
  static void SelectItemByDisplayText(QComboBox* box, const std::string& text);
  // Selects the first item that contains `text` (letter case kept); the last item when
  // none does.
  static void SelectItemContaining(QComboBox* box, const std::string& text);
  // Inserts `text` where a sorted list keeps it (case ignored).
  static void AddSorted(QComboBox* box, const std::string& text);
  // Empties `box` and fills it, sorted, with the item that `item` makes of each row
  // (STSERV, STPORT) of the record's service types, where it makes one; the recordset
  // is moved back to its first row. A failure ends the walk quietly.
  using TypeItem =
      std::function<std::optional<std::string>(const std::string& name, const std::string& port)>;
  void FillServiceTypes(QComboBox* box, const TypeItem& item);

  bool event(QEvent* event) override;

  ProfileEditRecord& record_;
  const bool is_new_;
  std::string& pending_name_;
  QFormLayout* const form_;
  QComboBox* const service_type_;
  QLineEdit* const name_;

 private:
  void OnAppTypeChange();
  void OnTestResult(const ProfileTestResult& result);
  void EndTest();

  QComboBox* app_type_ = nullptr;
  QCheckBox* collect_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  std::string own_app_type_;
  QPushButton* save_;
  QPushButton* test_;
  QPushButton* cancel_;
  std::unique_ptr<MessageWindow> window_;
  ProfileTestRunner test_runner_;
  std::shared_ptr<ProfileTestResult> last_result_;
  std::string tested_type_;
  QString test_caption_;
  bool wait_cursor_ = false;
};

// The NET types' items: "name (port)" of every type but the special ones (web, SQL,
// Windows, CPU, memory and disk).
std::optional<std::string> NetTypeItem(const std::string& name, const std::string& port);
// The Windows types' items, each by its name: "Windows Service", "Windows Event Log",
// "CPU Utilization" and "Memory Usage" (any letter case).
std::optional<std::string> WindowsTypeItem(const std::string& name, const std::string& port);

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_PROFILE_DIALOG_H_
