// CFeedbackDlg: the feedback form. The administrator rates the product, answers three
// open questions and leaves contact details; OK writes the answers to Feedback.txt in
// the install folder. A dialog of the user-interface thread, opened through
// RunFeedbackDialog (dialog_launcher.h).
#ifndef QX_CONSOLE_CORE_FEEDBACK_DLG_H_
#define QX_CONSOLE_CORE_FEEDBACK_DLG_H_

#include <QDialog>
#include <QString>
#include <array>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace console {

class CFeedbackDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kAnswers = 15;

  explicit CFeedbackDlg(QWidget* parent = nullptr);

  // The fifteen answers in the order of the file.
  std::array<QString, kAnswers> Answers() const;

  // The file's text: the heading, then each label with its answer on a line, every line
  // ending in CR LF (also the line breaks inside an answer).
  static QByteArray BuildText(const std::array<QString, kAnswers>& answers);

 public slots:
  void accept() override;

 private:
  std::array<QComboBox*, 8> ratings_{};
  std::array<QPlainTextEdit*, 3> opinions_{};
  std::array<QLineEdit*, 4> contacts_{};  // name, company, e-mail, telephone
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_FEEDBACK_DLG_H_
