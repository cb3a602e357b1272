// The path a page or dialog saves a file to (CSV exports, chart images), asked through a
// seam that tests replace: the program's seam is a save dialog that does not ask before
// overwriting. User-interface thread only.
#ifndef QX_CONSOLE_LOGS_SAVE_PATH_H_
#define QX_CONSOLE_LOGS_SAVE_PATH_H_

#include <QString>
#include <QWidget>
#include <functional>

namespace console {

// Answers the chosen path, empty for Cancel.
using SavePathSeam = std::function<QString(QWidget* owner)>;

// A save dialog offering the files of `filter` ("CSV File(*.csv)").
SavePathSeam SaveFileDialog(const QString& filter);

}  // namespace console

#endif  // QX_CONSOLE_LOGS_SAVE_PATH_H_
