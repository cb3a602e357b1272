// The alert-method pages whose entries are free texts: "HTTP Request" (URLs, method
// "HTTP"), "Command-line" (programs, "PROGRAM"), "Windows Message" (hosts, "NTMESSAGE")
// and "SNMP Trap" (SNMP managers, "SNMPTRAP"). Each lists the selection's entries, one
// row per stored value (the URL and program pages split a value at its first "+" into
// its location and parameters), and adds, changes and deletes them through an input
// dialog; every change is logged. User-interface thread only.
#ifndef QX_CONSOLE_CONFIG_ALERT_ENTRY_PAGES_H_
#define QX_CONSOLE_CONFIG_ALERT_ENTRY_PAGES_H_

#include <QPushButton>
#include <string>

#include "console/config/alert_method_page.h"
#include "console/core/data_list_ctrl.h"
#include "console/core/input_dialogs.h"
#include "console/core/list_buttons.h"

namespace console {

class CAlertEntryPage : public CAlertMethodPage {
  Q_OBJECT

 public:
  CDataListCtrl* entryList() const { return list_; }
  QPushButton* newButton() const { return buttons_.newEntry; }
  QPushButton* editButton() const { return buttons_.edit; }
  QPushButton* deleteButton() const { return buttons_.remove; }
  const std::string& method() const { return method_; }

  void OnNewMethodEntry();
  void OnModifyMethodEntry(int row);
  void OnDeleteMethodEntry(int row);
  // The stored value a row shows: its first column, and "+" and its parameters when the
  // page has a "Parameters" column that is not empty.
  std::string EntryText(int row) const;

 protected:
  // `split_pairs`: the page shows a value's location and parameters in two columns.
  CAlertEntryPage(const QString& title, std::string method, bool split_pairs, QWidget* parent);

  void LoadLists() override;
  // Asks for the value of a new entry (`new_entry` 1, `value` empty) or of a changed
  // one (`value` the old); 1 when the user saved it into `value`.
  virtual int AskValue(int new_entry, std::string& value) = 0;
  // A change done: the page loads its list again.
  virtual void Reload() = 0;
  // A new entry has been added.
  virtual void OnEntryAdded() {}

 private:
  const std::string method_;
  const bool split_pairs_;
  CDataListCtrl* list_;
  ListButtons buttons_;
};

// The URL and program pages: CProgramUrlDlg; they load again through their activation.
class CProgramUrlPage : public CAlertEntryPage {
  Q_OBJECT

 protected:
  CProgramUrlPage(const QString& title, std::string method, int dialog_mode, QWidget* parent);
  int AskValue(int new_entry, std::string& value) override;
  void Reload() override { OnSetActive(); }

 private:
  const int dialog_mode_;
};

class CProAlertByHttp : public CProgramUrlPage {
  Q_OBJECT

 public:
  explicit CProAlertByHttp(QWidget* parent = nullptr);
};

class CProAlertByProgram : public CProgramUrlPage {
  Q_OBJECT

 public:
  explicit CProAlertByProgram(QWidget* parent = nullptr);
};

// The host pages: their own CAddressDlg, which keeps its last text; they load again at
// once.
class CAddressPage : public CAlertEntryPage {
  Q_OBJECT

 public:
  CAddressDlg& addressDialog() { return dialog_; }

 protected:
  CAddressPage(const QString& title, std::string method, int dialog_mode, QWidget* parent);
  int AskValue(int new_entry, std::string& value) override;
  void Reload() override { OnAlertSelect(CurrentSelection()); }
  // The text a new entry starts from.
  virtual std::string NewAddress() { return ""; }

 private:
  CAddressDlg dialog_;
};

class CProNTMessager : public CAddressPage {
  Q_OBJECT

 public:
  explicit CProNTMessager(QWidget* parent = nullptr);
  // Each showing proposes the host's own address for its first new entry.
  void OnInitDialog() override { preset_ = true; }

 protected:
  std::string NewAddress() override;
  void OnEntryAdded() override { preset_ = false; }

 private:
  bool preset_ = true;
};

class CProSnmpTrap : public CAddressPage {
  Q_OBJECT

 public:
  explicit CProSnmpTrap(QWidget* parent = nullptr);
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_ALERT_ENTRY_PAGES_H_
