// What the six alert-method pages share: the selection they edit (AlertSelection: one
// profile and one status, or every status of the profile's kind), how a page asks the
// policy page for it when it becomes current, and how a page reads one method's entries
// of the selection into a list and logs a change. The pages are widgets of the policy
// page, shown one at a time in its modal sheet. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_ALERT_METHOD_PAGE_H_
#define QX_CONSOLE_CONFIG_ALERT_METHOD_PAGE_H_

#include <QWidget>
#include <cstdint>
#include <string>

namespace console {

class CDataListCtrl;

// The profile and statuses an alert-method page edits. The status text is one status
// word, or every status word of the profile's kind joined by "," without blanks.
struct AlertSelection {
  int32_t profileNumber = 0;  // SVRFNBR
  std::string profileName;
  std::string statusText;
};

// All-statuses mode: a "," after the status text's first character.
bool IsAllStatuses(const std::string& status_text);

class CAlertMethodPage : public QWidget {
  Q_OBJECT

 public:
  // The selection that the six pages share: the one the last WM_ALERT_SELECT brought.
  static AlertSelection& CurrentSelection();

  // The policy page adds the page to its sheet.
  virtual void OnInitDialog() {}
  // The page became current: it asks its owner for the selection (AlertPageActive).
  void OnSetActive();
  // WM_ALERT_SELECT: copies `selection` into the current selection and loads the lists.
  void OnAlertSelect(const AlertSelection& selection);

  // How many loads the page has done (each WM_ALERT_SELECT is one).
  int loads() const { return loads_; }

 signals:
  // WM_ALERT_PAGE_ACTIVE, to the owner (connected queued).
  void AlertPageActive();

 protected:
  explicit CAlertMethodPage(const QString& title, QWidget* parent);

  void showEvent(QShowEvent* event) override;

  // Loads the page's lists from the current selection.
  virtual void LoadLists() = 0;
  // Fills `list` with the entries of `method` of the current selection: in
  // all-statuses mode those present under every status. A failed read shows the
  // data-access box.
  void FillMethodList(CDataListCtrl* list, const std::string& method, bool split_pairs);
  // The system-log line of a change: `verb` ("Add new", "Modify", "Delete"), the
  // profile, the method and the value; never the status.
  void LogChange(const char* verb, const std::string& method, const std::string& value);

 private:
  int loads_ = 0;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_ALERT_METHOD_PAGE_H_
