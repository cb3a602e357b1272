/*
 * Each constructor writes its input files into a temporary folder of its own before anything reads
 * them. The bus and the service manager then start a child process and block on its first output
 * line, so a test goes on only after the child has reported or the wait has failed. A PrivateBus
 * must therefore be built first: the manager joins it by its printed address, and the ssh script
 * by its socket path.
 */
#include "tests/support/private_bus.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace qxtest {

PrivateBus::PrivateBus() {
  std::string config = dir_.File("bus.conf");
  WriteFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <listen>unix:path=" +
                socket_path() +
                "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow user=\"*\"/>\n"
                "    <allow own=\"*\"/>\n"
                "    <allow send_destination=\"*\"/>\n"
                "    <allow receive_sender=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
  // Without forking, the daemon stays the direct child that PeerProcess kills and waits for. Since
  // daemon_ is declared after dir_, it ends before the folder holding its socket goes.
  daemon_ = std::make_unique<PeerProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork",
                               "--nopidfile", "--print-address"});
  // The daemon prints its address once it listens.
  std::optional<std::string> line = daemon_->ReadLine();
  // A timeout, ended output and a blank line all count as failure and leave address_ empty.
  if (!line || line->empty()) {
    ADD_FAILURE() << "dbus-daemon did not start";
    return;
  }
  address_ = *line;
}

ServiceManagerStandIn::ServiceManagerStandIn(const PrivateBus& bus,
                                             const std::vector<StandInUnit>& units) {
  std::string table;
  for (const StandInUnit& u : units) {
    // The column order differs from the field order of StandInUnit: load_state comes before
    // active_state, and freezer_state is last, so an empty one leaves the line ending in a tab.
    table += u.name + "\t" + u.description + "\t" + u.load_state + "\t" + u.active_state + "\t" +
             u.sub_state + "\t" + u.freezer_state + "\n";
  }
  std::string table_file = dir_.File("units.tsv");
  WriteFile(table_file, table);
  process_ = std::make_unique<PeerProcess>(std::vector<std::string>{
      "/usr/bin/python3", SourceDir() + "/tests/support/systemd_manager_standin.py", bus.address(),
      table_file});
  std::optional<std::string> line = process_->ReadLine();
  // An absent line compares unequal to "ready", so a timeout or an early exit is reported too.
  if (line != "ready") ADD_FAILURE() << "the service manager stand-in did not start";
}

namespace {

// The given folder goes first so that its programs win the search: "/tmp/a" with PATH "/usr/bin"
// gives "/tmp/a:/usr/bin".
std::string PathWith(const std::string& folder) {
  const char* path = std::getenv("PATH");
  return folder + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace

SshStandIn::SshStandIn(const PrivateBus& bus)
    : path_("PATH", PathWith(dir_.path())),
      folder_("QXTEST_SSH_FOLDER", dir_.path()),
      socket_("QXTEST_BUS_SOCKET", bus.socket_path()) {
  // Relays the connection's bytes between standard input and output and the bus socket.
  WriteScript(dir_.File("ssh"),
              "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" > \"$QXTEST_SSH_FOLDER/arguments\"\n"
              "echo $$ > \"$QXTEST_SSH_FOLDER/pid\"\n"
              "exec /usr/bin/python3 -c '\n"
              "import os, socket, sys, threading\n"
              "bus = socket.socket(socket.AF_UNIX)\n"
              "bus.connect(sys.argv[1])\n"
              "os.set_blocking(0, True)\n"
              "os.set_blocking(1, True)\n"
              "def up():\n"
              "    while data := os.read(0, 65536):\n"
              "        bus.sendall(data)\n"
              "    bus.shutdown(socket.SHUT_WR)\n"
              "threading.Thread(target=up, daemon=True).start()\n"
              "while data := bus.recv(65536):\n"
              "    while data:\n"
              "        data = data[os.write(1, data):]\n"
              "' \"$QXTEST_BUS_SOCKET\"\n");
}

// The script writes its shell's process id and then uses exec, which keeps that id, so this is the
// id of the Python relay.
pid_t SshStandIn::Pid() const { return std::atoi(ReadFile(dir_.File("pid")).c_str()); }

}  // namespace qxtest
