// CProEmailServer: the "SMTP Server" page. It edits the two SMTP settings of every mail
// and ICQ alert, the originator address (ESORIGIN) and the SMTP server (ESSEADD) of the
// first EMAILSERVER row, saves them (making the row when the table has none), and sends
// a test mail from and to the originator on a worker thread of its own.
//
// Threads: the page and its settings belong to the user-interface thread. "Send Test"
// starts one worker with copies of the two texts and the page's window handle; the
// worker sends through an Alert object it makes itself and posts WM_TEST_MAIL_DONE with
// the result, so the page reports the outcome whichever group is on show. The button
// stays disabled meanwhile, so one test runs at a time. The page waits for a running
// worker when it goes, which lasts at most the alert server's SMTP time-outs.
#ifndef QX_CONSOLE_CONFIG_SMTP_SERVER_PAGE_H_
#define QX_CONSOLE_CONFIG_SMTP_SERVER_PAGE_H_

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <thread>

#include "common/data/data_class.h"
#include "console/core/message_window.h"

namespace console {

class CProEmailServer : public QWidget {
  Q_OBJECT

 public:
  explicit CProEmailServer(QWidget* parent = nullptr);
  ~CProEmailServer() override;

  // Reads the settings and shows the first row's originator and server.
  void OnInitDialog();
  // "Save": checks the two texts and saves them into the row read.
  void OnSaveEmailServer();
  // "Send Test": starts the test mail with the texts as they stand.
  void OnSendTest();

  QLineEdit* originatorEdit() const { return originator_; }
  QLineEdit* serverEdit() const { return server_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* sendTestButton() const { return send_test_; }

 protected:
  bool event(QEvent* event) override;

 private:
  // False after the box that names the first bad field.
  bool CheckEmailServerFields();
  void OnTestMailDone(int result);

  QLineEdit* originator_;
  QLineEdit* server_;
  QPushButton* save_;
  QPushButton* reset_;
  QPushButton* send_test_;
  // The settings as read (null when the read failed); ESRFNBR of its first row names
  // the row to save.
  qx::RecordsetPtr settings_;
  // The address the running test mail goes to, named in its outcome.
  std::string test_originator_;
  std::thread worker_;
  std::unique_ptr<MessageWindow> window_;
};

}  // namespace console

#endif  // QX_CONSOLE_CONFIG_SMTP_SERVER_PAGE_H_
