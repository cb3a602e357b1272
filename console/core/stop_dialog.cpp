/*
 * Moves the bar by a timer and not by any real progress. OnInitDialog starts the cycle, OnTimer
 * turns the step count into a position, and CompleteStopProgress ends the cycle with a full bar.
 */
#include "console/core/stop_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace console {

namespace {

constexpr int kStepMs = 1000;
constexpr int kCloseAfterCompleteMs = 100;

}  // namespace

CStopDlg::CStopDlg(QWidget* parent) : QDialog(parent), progress_(new QProgressBar(this)) {
  setWindowTitle(QStringLiteral("Quolvanix Stop"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Quolvanix Stop Monitoring"), this));
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setMinimumWidth(260);
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, &CStopDlg::OnTimer);
  // Accepting and rejecting both emit finished, so the timer does not tick on behind a closed
  // dialog.
  connect(this, &QDialog::finished, &timer_, &QTimer::stop);
}

void CStopDlg::OnInitDialog() {
  step_ = 0;
  progress_->setValue(0);
  timer_.start();
}

void CStopDlg::OnTimer() {
  // The tenth tick gives 100; the eleventh makes the step 11, which wraps to 0 and empties the
  // bar.
  if (++step_ > 10) step_ = 0;
  progress_->setValue(step_ * 10);
}

void CStopDlg::CompleteStopProgress() {
  timer_.stop();
  progress_->setValue(100);
  // If the dialog is destroyed within the delay, its role as context object cancels the call.
  if (isVisible()) QTimer::singleShot(kCloseAfterCompleteMs, this, &QDialog::accept);
}

int CStopDlg::position() const { return progress_->value(); }

}  // namespace console
