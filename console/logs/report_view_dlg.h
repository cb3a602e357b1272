// The report viewer: the modal dialog "Quolvanix Report View" that shows an HTML report
// file, growing with the dialog when it is maximised. Links in the report are not
// followed. A report whose largest table holds more than kRowsPerPart rows (a listing of
// many polls) is shown in parts of kRowsPerPart of those rows, each with the report's
// text around the table, the table's first row (its column titles) and the empty rows
// after it, and Previous and Next buttons between the parts: laying out one part holds the
// user-interface thread briefly where the whole report would hold it for seconds. Opened through
// RunReportViewDialog (dialog_launcher.h); user-interface thread only.
#ifndef QX_CONSOLE_LOGS_REPORT_VIEW_DLG_H_
#define QX_CONSOLE_LOGS_REPORT_VIEW_DLG_H_

#include <QByteArray>
#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace console {

// The parts of an HTML report whose largest table (by its own rows, tables inside it
// not counted) holds more than `rows_per_part` rows after its head (its first row and
// the rows without text that follow it); Count() is 0 for a report shown whole.
class ReportParts {
 public:
  ReportParts(QByteArray html, int rows_per_part);

  int Count() const;
  // Part `index` (from 0): the text up to the table's first row after its head, the
  // part's rows, and the text from the table's end.
  QByteArray Part(int index) const;
  // The rows after the table's head: a listing's polls.
  int RowCount() const { return starts_.empty() ? 0 : static_cast<int>(starts_.size()) - 1; }

 private:
  QByteArray html_;
  int rows_per_part_;
  qsizetype head_end_ = 0;
  // Where each row after the first starts, then where the table ends.
  std::vector<qsizetype> starts_;
};

class CReportViewDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kRowsPerPart = 200;

  // Shows the file at `path`; a file that cannot be read shows a text naming the path.
  explicit CReportViewDlg(const std::string& path, QWidget* parent = nullptr);

  QTextBrowser* Browser() const { return browser_; }
  // Hidden for a report shown whole.
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }
  // "Rows <first>-<last> of <count>".
  QLabel* partLabel() const { return part_label_; }

 private:
  void ShowPart(int index);

  QTextBrowser* browser_;
  QPushButton* previous_;
  QPushButton* next_;
  QLabel* part_label_;
  ReportParts parts_;
  int part_ = 0;
};

}  // namespace console

#endif  // QX_CONSOLE_LOGS_REPORT_VIEW_DLG_H_
