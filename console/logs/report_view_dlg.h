// The report viewer: the modal dialog "Quolvanix Report View" that shows an HTML report
// file, growing with the dialog when it is maximised. Links in the report are not
// followed. User-interface thread only.
#ifndef QX_CONSOLE_LOGS_REPORT_VIEW_DLG_H_
#define QX_CONSOLE_LOGS_REPORT_VIEW_DLG_H_

#include <QDialog>
#include <string>

class QTextBrowser;

namespace console {

class CReportViewDlg : public QDialog {
  Q_OBJECT

 public:
  // Shows the file at `path`; a file that cannot be read shows a text naming the path.
  explicit CReportViewDlg(const std::string& path, QWidget* parent = nullptr);

  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

// Runs the viewer on `path` until the user closes it.
void RunReportViewDialog(const std::string& path, QWidget* owner = nullptr);

}  // namespace console

#endif  // QX_CONSOLE_LOGS_REPORT_VIEW_DLG_H_
