/*
 * Wraps Qt's save dialog in a callable that keeps its own copy of the filter for later calls.
 */
#include "console/logs/save_path.h"

#include <QFileDialog>

namespace console {

SavePathSeam SaveFileDialog(const QString& filter) {
  return [filter](QWidget* owner) {
    return QFileDialog::getSaveFileName(owner, QString(), QString(), filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  };
}

}  // namespace console
