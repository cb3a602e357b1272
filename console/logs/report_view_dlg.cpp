/*
 * Splits a long HTML report by byte offsets and shows it one slice at a time in a text browser.
 * ReportParts scans the markup once, picks the closed table with the most rows of its own and
 * records where its body rows start. The dialog reads the file in its constructor and looks at
 * Count() first: 0 hands the file to the browser whole, otherwise ShowPart() builds the page asked
 * for from the head, a run of rows and the tail. Part() relies on an index from 0 to below
 * Count().
 */
#include "console/logs/report_view_dlg.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <utility>

namespace console {
namespace {

// The browser's distance from the dialog's edges.
constexpr int kMargin = 7;

// Whether the tag at `at` (its "<") is `name` ("table", "/table", "tr"), in any case.
bool IsTag(const QByteArray& html, qsizetype at, const char* name) {
  // The character after the name decides, so "<track>" is not taken for "tr". The bounds test
  // keeps that character inside the text; a tag cut off at the end of the file is no match.
  const qsizetype length = static_cast<qsizetype>(std::strlen(name));
  if (at + 1 + length >= html.size()) return false;
  if (qstrnicmp(html.constData() + at + 1, name, length) != 0) return false;
  const char next = html[at + 1 + length];
  return next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/';
}

// Whether the text from `from` to `to` shows anything besides tags, blanks and "&nbsp;".
bool HoldsText(const QByteArray& html, qsizetype from, qsizetype to) {
  static const QByteArray kBlank = "&nbsp;";
  for (qsizetype at = from; at < to;) {
    const char c = html[at];
    if (c == '<') {
      const qsizetype end = html.indexOf('>', at);
      // A tag that does not close inside the range shows nothing, so the row counts as empty.
      if (end < 0 || end >= to) return false;
      at = end + 1;
    } else if (c == '&' && html.mid(at, kBlank.size()).compare(kBlank, Qt::CaseInsensitive) == 0) {
      at += kBlank.size();
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

ReportParts::ReportParts(QByteArray html, int rows_per_part)
    : html_(std::move(html)), rows_per_part_(std::max(rows_per_part, 1)) {
  // Each open table's own rows; the largest closed table's rows and end.
  std::vector<std::vector<qsizetype>> open;
  std::vector<qsizetype> largest;
  qsizetype largest_end = 0;
  for (qsizetype at = html_.indexOf('<'); at >= 0; at = html_.indexOf('<', at + 1)) {
    if (IsTag(html_, at, "table")) {
      open.emplace_back();
    } else if (IsTag(html_, at, "tr")) {
      // A row belongs to the innermost open table, so a nested table's rows never add to the outer
      // one's count.
      if (!open.empty()) open.back().push_back(at);
    } else if (IsTag(html_, at, "/table") && !open.empty()) {
      // Of two tables with equally many rows, the one that closes first wins. A table that is
      // never closed is not considered.
      if (open.back().size() > largest.size()) {
        largest = std::move(open.back());
        largest_end = at;
      }
      open.pop_back();
    }
  }
  // The head: the first row (the column titles) and the empty rows after it, such as the
  // spacer row under a report's titles; the rows counted start at the first with text.
  size_t first = 1;
  while (first < largest.size() &&
         !HoldsText(html_, largest[first],
                    first + 1 < largest.size() ? largest[first + 1] : largest_end))
    ++first;
  // With 203 rows, the second an empty spacer, `first` is 2 and 201 rows remain, so at 200 a part
  // the report is split. The min() keeps the unsigned subtraction from wrapping when no table was
  // found and the size is 0.
  if (largest.size() - std::min(first, largest.size()) <= static_cast<size_t>(rows_per_part_))
    return;  // shown whole
  head_end_ = largest[first];
  starts_.assign(largest.begin() + static_cast<qsizetype>(first), largest.end());
  // The table's end closes the list, so the last row has an end as well and RowCount() is one less
  // than the size.
  starts_.push_back(largest_end);
}

int ReportParts::Count() const {
  // Rounds up: 450 rows at 200 a part give 649 / 200 = 3.
  return RowCount() == 0 ? 0 : (RowCount() + rows_per_part_ - 1) / rows_per_part_;
}

QByteArray ReportParts::Part(int index) const {
  const size_t first = static_cast<size_t>(index) * rows_per_part_;
  // Index 2 of 450 rows gives `first` 400 and `end` 450, and entry 450 is the table's end. Each
  // cut falls on a "<", so no UTF-8 character is split.
  const size_t end = std::min(first + rows_per_part_, static_cast<size_t>(RowCount()));
  QByteArray part = html_.left(head_end_);
  part += html_.mid(starts_[first], starts_[end] - starts_[first]);
  part += html_.mid(starts_.back());
  return part;
}

CReportViewDlg::CReportViewDlg(const std::string& path, QWidget* parent)
    : QDialog(parent),
      browser_(new QTextBrowser(this)),
      previous_(new QPushButton(QStringLiteral("Previous"), this)),
      next_(new QPushButton(QStringLiteral("Next"), this)),
      part_label_(new QLabel(this)),
      parts_({}, kRowsPerPart) {
  setWindowTitle(QStringLiteral("Quolvanix Report View"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(677, 411);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(browser_);
  auto* parts_bar = new QHBoxLayout;
  parts_bar->addWidget(previous_);
  parts_bar->addWidget(part_label_);
  parts_bar->addWidget(next_);
  parts_bar->addStretch();
  layout->addLayout(parts_bar);
  for (QWidget* control : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(next_),
                           static_cast<QWidget*>(part_label_)})
    control->hide();
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then turn the
  // page.
  for (QPushButton* button : {previous_, next_}) button->setAutoDefault(false);
  connect(previous_, &QPushButton::clicked, this, [this] { ShowPart(part_ - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { ShowPart(part_ + 1); });
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  const QString file = QString::fromStdString(path);
  const QFileInfo info(file);
  QFile report(file);
  if (!info.isFile() || !info.isReadable() || !report.open(QIODevice::ReadOnly)) {
    browser_->setPlainText(QStringLiteral("The report file %1 cannot be read.").arg(file));
    return;
  }
  parts_ = ReportParts(report.readAll(), kRowsPerPart);
  if (parts_.Count() == 0) {
    browser_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    return;
  }
  // Text passed to setHtml() has no location of its own; the base URL lets relative references
  // resolve against the report's file.
  browser_->document()->setBaseUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
  for (QWidget* control : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(next_),
                           static_cast<QWidget*>(part_label_)})
    control->show();
  ShowPart(0);
}

void CReportViewDlg::ShowPart(int index) {
  // Ends the step before the first part or past the last, whatever the buttons' state.
  if (index < 0 || index >= parts_.Count()) return;
  part_ = index;
  browser_->setHtml(QString::fromUtf8(parts_.Part(index)));
  // Counted from 1, with the same kRowsPerPart that parts_ was built with: index 2 of 450 rows
  // shows 401 to 450.
  const int first = index * kRowsPerPart + 1;
  const int last = std::min(first + kRowsPerPart - 1, parts_.RowCount());
  part_label_->setText(
      QStringLiteral("Rows %1-%2 of %3").arg(first).arg(last).arg(parts_.RowCount()));
  previous_->setEnabled(index > 0);
  next_->setEnabled(index + 1 < parts_.Count());
}

}  // namespace console
