/*
 * Runs the main window between three states: shown, minimised and hidden in the tray. Minimising
 * reaches changeEvent, which may show the tray icon and hide the frame; OnShowMainWindow and
 * BringForward bring it back. Its size comes from OnSheetSize through ApplySize, and closing
 * depends on ExitCheck.
 */
#include "console/core/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "console/core/about_dialog.h"
#include "console/core/console_app.h"
#include "console/core/console_state.h"
#include "console/core/program_art.h"

namespace console {

CMainFrame::CMainFrame(TrayProbe tray_available)
    : tray_available_(std::move(tray_available)),
      file_menu_(menuBar()->addMenu("&File")),
      help_menu_(menuBar()->addMenu("&Help")),
      tray_menu_(new QMenu("Tray", this)),
      always_on_top_(new QAction("Always On Top", this)),
      tray_icon_(new QSystemTrayIcon(ProgramIcon(), this)),
      listener_(new InstanceListener(this)) {
  setWindowTitle("Quolvanix");
  setWindowIcon(ProgramIcon());
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);

  always_on_top_->setCheckable(true);
  // Connected to triggered, not toggled: OnAlwaysOnTop calls setChecked, which emits toggled and
  // would otherwise start it again.
  connect(always_on_top_, &QAction::triggered, this, &CMainFrame::OnAlwaysOnTop);
  file_menu_->addAction(always_on_top_);
  help_menu_->addAction("&About...", this, &CMainFrame::OnAbout);

  tray_menu_->addAction("Show Quolvanix Window", this, &CMainFrame::OnShowMainWindow);
  // The same action sits in both menus, so they share one check mark.
  tray_menu_->addAction(always_on_top_);
  tray_menu_->addSeparator();
  tray_menu_->addAction("About Quolvanix...", this, &CMainFrame::OnAbout);
  tray_icon_->setToolTip("Quolvanix");
  tray_icon_->setContextMenu(tray_menu_);
  connect(tray_icon_, &QSystemTrayIcon::activated, this, &CMainFrame::OnTrayActivated);
  connect(listener_, &InstanceListener::raiseRequested, this, &CMainFrame::BringForward);

  ApplySize();
}

CMainFrame::~CMainFrame() { tray_icon_->hide(); }

bool CMainFrame::ListenForOtherCopies(const SingleInstance& instance) {
  return listener_->Listen(instance);
}

void CMainFrame::ApplySize() {
  setFixedSize(std::max(frame_width_, kMinFrameWidth), std::max(frame_height_, kMinFrameHeight));
}

// With a menu bar 22 high, a sheet of 700 by 600 gives 708 by 633; ApplySize then raises the width
// to 796.
void CMainFrame::OnSheetSize(int width, int bottom) {
  frame_width_ = width + 8;
  frame_height_ = bottom + menuBar()->sizeHint().height() + 11;
  ApplySize();
}

void CMainFrame::OnAlwaysOnTop() {
  const QPoint position = pos();
  const bool visible = isVisible();
  topmost_ = !topmost_;
  setWindowFlag(Qt::WindowStaysOnTopHint, topmost_);  // hides the window
  ApplySize();
  move(position);
  // show() delivers showEvent before it returns, so the flag need only be set around this call to
  // keep the frame from being centred again.
  keep_position_ = true;
  // A frame hidden in the tray stays there and only takes on the new flag.
  if (visible) show();
  keep_position_ = false;
  always_on_top_->setChecked(topmost_);
}

void CMainFrame::OnShowMainWindow() {
  showNormal();
  tray_icon_->hide();
  raise();
  activateWindow();
}

void CMainFrame::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick) OnShowMainWindow();
}

void CMainFrame::BringForward() {
  if (isMinimized() || isHidden()) showNormal();
  raise();
  activateWindow();
  // A modal dialog blocks input to the frame, so it is raised and activated last.
  if (QWidget* dialog = QApplication::activeModalWidget()) {
    dialog->raise();
    dialog->activateWindow();
  }
}

void CMainFrame::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // Without the setting or a tray, the frame is minimised in the ordinary way.
  if (State().ShowTrayIcon == 0 || !tray_available_()) return;
  tray_icon_->show();
  // Hidden once the state change is done, so the window system sees it minimised first.
  QTimer::singleShot(0, this, [this] {
    // Checked again because the frame may have been restored before the timer fired.
    if (isMinimized()) hide();
  });
}

void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Apart from the "Always On Top" case, a show centres the frame, also on its return from the
  // tray.
  if (keep_position_ || screen() == nullptr) return;
  // Uses the geometry with title bar and borders, because move() places that outer corner.
  QRect frame = frameGeometry();
  frame.moveCenter(screen()->availableGeometry().center());
  move(frame.topLeft());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A refusal leaves the window and its tray icon as they were.
  if (ExitCheck(this)) {
    event->accept();
    tray_icon_->hide();
    emit exited();
  } else {
    event->ignore();
  }
}

}  // namespace console
