// CProfileDialog: what the profile dialogs share: the record they edit and the "new"
// flag, the pending profile name of a new profile, the "&Save", "&Test" and "Cancel"
// buttons, the display of a failed check, the name look-up of a new profile, the kind
// switch to another kind's dialog, and the one-shot test with its result message.
//
// The test: one worker per press (ProfileTestRunner) reports to the dialog's window
// handle. The handle ends when the dialog ends (saved, cancelled or switched), after a
// wait of at most 1000 ms for a running test, so a later result is freed unseen; the
// wait cursor of a test ends with its result or with the dialog. User-interface thread
// only.
#ifndef QX_CONSOLE_CONFIG_PROFILE_DIALOG_H_
#define QX_CONSOLE_CONFIG_PROFILE_DIALOG_H_

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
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
  bool isNew() const { return is_new_; }
  // The result record of the last test (shared with its worker), until the dialog ends.
  std::weak_ptr<ProfileTestResult> lastTestResult() const { return last_result_; }

  // Ends the dialog: waits at most 1000 ms for a running test, ends the window handle
  // and the wait cursor.
  void done(int result) override;

 protected:
  CProfileDialog(bool is_new, ProfileEditRecord& record, std::string& pending_name,
                 QWidget* parent);

  // The row of the three buttons, for the dialog's layout.
  QHBoxLayout* ButtonRow();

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

  // Starts a test of `request` (button disabled as "&Testing...", wait cursor).
  void StartTest(const ProfileTestRequest& request);

  // Selects the first item that begins with `text` (case ignored); false when none.
  static bool SelectItemBeginningWith(QComboBox* box, const std::string& text);
  // Selects the first item whose display text (AppTypeDisplayText) equals `text`
  // (case ignored); the last item when none does.
  static void SelectItemByDisplayText(QComboBox* box, const std::string& text);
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

 private:
  void OnTestResult(const ProfileTestResult& result);
  void EndTest();

  QPushButton* save_;
  QPushButton* test_;
  QPushButton* cancel_;
  std::unique_ptr<MessageWindow> window_;
  ProfileTestRunner test_runner_;
  std::shared_ptr<ProfileTestResult> last_result_;
  std::string tested_type_;
  bool wait_cursor_ = false;
};

// The NET types' items: "name (port)" of every type but the special ones (web, SQL,
// Windows, CPU, memory and disk).
std::optional<std::string> NetTypeItem(const std::string& name, const std::string& port);

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_PROFILE_DIALOG_H_
