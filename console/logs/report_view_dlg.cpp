#include "console/logs/report_view_dlg.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace console {
namespace {

// The browser's distance from the dialog's edges.
constexpr int kMargin = 7;

}  // namespace

CReportViewDlg::CReportViewDlg(const std::string& path, QWidget* parent)
    : QDialog(parent), browser_(new QTextBrowser(this)) {
  setWindowTitle(QStringLiteral("Quolvanix Report View"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(677, 411);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(browser_);
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  const QString file = QString::fromStdString(path);
  const QFileInfo info(file);
  if (info.isFile() && info.isReadable()) {
    browser_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
  } else {
    browser_->setPlainText(QStringLiteral("The report file %1 cannot be read.").arg(file));
  }
}

void RunReportViewDialog(const std::string& path, QWidget* owner) {
  CReportViewDlg dialog(path, owner);
  dialog.exec();
}

}  // namespace console
