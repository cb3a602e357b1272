// CConsoleApp: the console's start-up, from its install folder to the shown frame: it
// prepares the folder and publishes it in the registry (value Path), checks that the
// five servers can be created (offering to register those that cannot, and saying why
// when the registry file or the database cannot be used), refuses a second copy, reads the setup
// file, signs the Administrator in and builds the frame. ExitCheck is the way out of a running
// console that a user asks for. User-interface thread only, with a ConsoleGlobals in place.
#ifndef QX_CONSOLE_CORE_CONSOLE_APP_H_
#define QX_CONSOLE_CORE_CONSOLE_APP_H_

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "console/core/main_frame.h"
#include "console/core/single_instance.h"

namespace console {

// The servers in the order the start-up tries them, by installed file name.
inline constexpr std::array<const char*, 5> kServerFiles = {"QXData.so", "QXLib.so", "QXAlert.so",
                                                            "QXMonitor.so", "QXReport.so"};

// The folder of the running program, ending in "/".
std::string ProgramFolder();

class CConsoleApp {
 public:
  // `install_folder` ends in "/". `tray_available` is handed to the frame.
  explicit CConsoleApp(std::string install_folder, CMainFrame::TrayProbe tray_available =
                                                       &QSystemTrayIcon::isSystemTrayAvailable);
  ~CConsoleApp();

  // Fills the frame before it is first shown (the main view); none leaves it empty.
  using ViewMaker = std::function<void(CMainFrame&)>;
  void SetViewMaker(ViewMaker make_view) { make_view_ = std::move(make_view); }

  // The whole start-up; false when the program is to end (nothing left to do).
  bool InitInstance();

  // 1 when every server could be created; otherwise asks, for each that could not,
  // whether to register it, and answers 0. A data server that fails because of its
  // database gets the database's box (ShowDatabaseFault) instead of the question.
  int CheckComServers();
  // Starts the install folder's regsvr on the server file (not waited for); false when
  // it could not start.
  bool RegisterComServer(const std::string& file_name);
  // False when another console runs (its frame was asked to come forward).
  bool CheckSingleInstance() { return instance_.Check(); }

  // The frame after a successful InitInstance, else null.
  CMainFrame* frame() const { return frame_.get(); }

 private:
  // False, after a box with the registry file's path and its first bad line, when the
  // registry cannot be read.
  bool CheckRegistry();
  // True, after a box with the database's path and what is wrong with it, when the
  // database file cannot be used.
  bool ShowDatabaseFault();

  std::string install_folder_;
  CMainFrame::TrayProbe tray_available_;
  SingleInstance instance_;
  ViewMaker make_view_;
  std::unique_ptr<CMainFrame> frame_;
  bool database_fault_ = false;  // the start-up ended on the database's box
};

// Whether the console may end now, asked by the frame's close and the Exit command:
// refused while locked, stopping or purging a log (with a message); while monitoring only after OK,
// which stops the engine first (the caller waits). When the answer is yes it ends with
// StopMonitoringAndLogExit.
bool ExitCheck(QWidget* caller);

// The exit without a question, for a console the session asks to end (a stop signal):
// stops monitoring when it runs or is stopping, waits for the engine and logs "Stop
// Monitor.", then logs "Exit Quolvanix Win Console". Every way out ends here, so each
// writes the same lines; the view's destruction afterwards writes none.
void StopMonitoringAndLogExit();

}  // namespace console

#endif  // QX_CONSOLE_CORE_CONSOLE_APP_H_
