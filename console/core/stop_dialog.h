// CStopDlg: the progress dialog "Quolvanix Stop" shown while monitoring stops. Its bar
// steps by 10 every second (10, 20, ..., 100, 0, 10, ...) until the stop completes;
// "Close" only closes the dialog, the stop goes on. User-interface thread only.
#ifndef QX_CONSOLE_CORE_STOP_DIALOG_H_
#define QX_CONSOLE_CORE_STOP_DIALOG_H_

#include <QDialog>
#include <QTimer>

class QProgressBar;

namespace console {

class CStopDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CStopDlg(QWidget* parent = nullptr);

  // Starts the bar and the timer anew; called before each showing.
  void OnInitDialog();
  // Fills the bar, then closes the dialog 100 ms later.
  void CompleteStopProgress();

  int position() const;

 private:
  void OnTimer();

  QProgressBar* progress_;
  QTimer timer_;
  int step_ = 0;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_STOP_DIALOG_H_
