// CMainFrame: the console's main window "Quolvanix": a fixed-size frame (at least
// 796 x 581) around the view, with the File and Help menus, the tray icon shown while
// the frame is minimised into the tray, "Always On Top", the single-instance listener
// and the exit check on close. The view (set with setCentralWidget) tells the frame the
// size it needs through OnSheetSize. User-interface thread only.
//
// Later parts add their menu items to fileMenu(), helpMenu() and trayMenu().
#ifndef QX_CONSOLE_CORE_MAIN_FRAME_H_
#define QX_CONSOLE_CORE_MAIN_FRAME_H_

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>

#include "console/core/single_instance.h"

namespace console {

inline constexpr int kMinFrameWidth = 796;
inline constexpr int kMinFrameHeight = 581;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // Whether the desktop offers a system tray; without one, minimising never hides the
  // frame (nothing could bring it back).
  using TrayProbe = std::function<bool()>;
  explicit CMainFrame(TrayProbe tray_available = &QSystemTrayIcon::isSystemTrayAvailable);
  ~CMainFrame() override;

  QMenu* fileMenu() const { return file_menu_; }
  QMenu* helpMenu() const { return help_menu_; }
  QMenu* trayMenu() const { return tray_menu_; }
  QSystemTrayIcon* trayIcon() const { return tray_icon_; }
  QAction* alwaysOnTopAction() const { return always_on_top_; }
  bool topmost() const { return topmost_; }

  // Starts listening for other copies of the console, which `instance`'s lock keeps
  // from running; false when it cannot.
  bool ListenForOtherCopies(const SingleInstance& instance);

  // "Always On Top": toggles the topmost state, keeping position and size.
  void OnAlwaysOnTop();
  // Double click on the tray icon and "Show Quolvanix Window": the frame back from the
  // tray, raised; the tray icon goes.
  void OnShowMainWindow();
  // The view's page area: `width` of its client area, `bottom` edge of its pages.
  void OnSheetSize(int width, int bottom);
  // Another copy of the console was started: the frame comes forward (restored when
  // minimised, shown when in the tray, whose icon stays), with its open dialog on top.
  void BringForward();
  // "&About..." and "About Quolvanix...".
  void OnAbout();

 signals:
  // The exit check let the frame close: the program ends.
  void exited();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
  void ApplySize();

  TrayProbe tray_available_;
  QMenu* file_menu_;
  QMenu* help_menu_;
  QMenu* tray_menu_;
  QAction* always_on_top_;
  QSystemTrayIcon* tray_icon_;
  InstanceListener* listener_;
  bool topmost_ = false;
  bool keep_position_ = false;  // set while "Always On Top" shows the frame again
  int frame_width_ = kMinFrameWidth;
  int frame_height_ = kMinFrameHeight;
};

}  // namespace console

#endif  // QX_CONSOLE_CORE_MAIN_FRAME_H_
