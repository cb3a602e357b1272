// The alert-method pages that assign recipients to the selection: "Email"
// (CProAlertByEmail: methods "TO", "CC", "BCC") and "ICQ" (CProAlertByIcq: method
// "ICQ"). Each lists the recipients that have an address for it and are not assigned
// yet, and one list per method; the assign buttons move the selected recipient into a
// method list, "<<" takes it out again. "New Recipient" and the Delete key of the
// recipients list add and delete recipients (a deleted recipient loses its
// assignments). Assignments are logged; recipient changes are not. User-interface
// thread only.
#ifndef QX_CONSOLE_CONFIG_RECIPIENT_METHOD_PAGES_H_
#define QX_CONSOLE_CONFIG_RECIPIENT_METHOD_PAGES_H_

#include <QPushButton>
#include <string>
#include <vector>

#include "console/config/alert_method_page.h"
#include "console/core/alert_clients.h"
#include "console/core/data_list_ctrl.h"

namespace console {

class CRecipientMethodPage : public CAlertMethodPage {
  Q_OBJECT

 public:
  // One method list and its buttons.
  struct MethodList {
    std::string method;   // ALMETHOD
    CDataListCtrl* list;  // the assigned recipients
    QPushButton* assign;  // "&TO>>", ...
    QPushButton* remove;  // "<<"
  };

  CDataListCtrl* recipientList() const { return recipients_; }
  const std::vector<MethodList>& methodLists() const { return methods_; }
  QPushButton* newRecipientButton() const { return new_recipient_; }

  // Assigns the recipients list's selected recipient with method list `index`'s method;
  // 1 when assigned.
  int AddToMethodList(size_t index);
  // Takes the selected entry out of method list `index`; 1 when removed.
  int RemoveFromMethodList(size_t index);
  void OnNewRecipient();
  void OnDeleteRecipient(int row);

 protected:
  struct Layout {
    const char* title;          // "Email", "ICQ"
    const char* addressField;   // AREMAIL, ARICQ
    const char* addressColumn;  // "Email", "ICQ Number"
    const char* enabledColumn;  // "Enabled", "Enable"
    struct Method {
      const char* method;
      const char* column;
      const char* assign;
      int list_id;
    };
    std::vector<Method> methods;
  };
  CRecipientMethodPage(const Layout& layout, QWidget* parent);

  void LoadLists() override;

 private:
  void OnListSelect(int control_id, int selected);
  void EnableRecipientButtons(bool on);

  const std::string address_field_;
  CDataListCtrl* recipients_;
  std::vector<MethodList> methods_;
  QPushButton* new_recipient_;
  QPushButton* edit_;
  QPushButton* delete_;
  RecipientRecord record_;
};

class CProAlertByEmail : public CRecipientMethodPage {
  Q_OBJECT

 public:
  explicit CProAlertByEmail(QWidget* parent = nullptr);
};

class CProAlertByIcq : public CRecipientMethodPage {
  Q_OBJECT

 public:
  explicit CProAlertByIcq(QWidget* parent = nullptr);
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_RECIPIENT_METHOD_PAGES_H_
