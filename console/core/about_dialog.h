// CAboutDlg: the About box, "About Quolvanix": the program icon, a picture, the product
// name with its version and an "OK" button. User-interface thread only.
#ifndef QX_CONSOLE_CORE_ABOUT_DIALOG_H_
#define QX_CONSOLE_CORE_ABOUT_DIALOG_H_

#include <QDialog>

namespace console {

inline constexpr char kVersionLine[] = "Quolvanix Version 3.0 (Build 330)";

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_ABOUT_DIALOG_H_
