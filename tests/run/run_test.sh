#!/usr/bin/env bash
# The installed product's start: the build installed into a scratch folder as the run
# command installs it, a second install over it keeping what the user changed, and the
# launcher started with and without a display and ended by each of its ways out. Every
# program it started must be gone when it has ended.
#
#   run_test.sh BUILD_DIR
build=$1
. "$(dirname "$0")/run_support.sh"

# --- the install, then a second one over it
install_build
for entry in Quolvanix quolvanix-web quolvanix-run regsvr setting Quolvanix.mdb Reports Tmp System site; do
  [ -e "$home/$entry" ] || fail "the install has no $entry"
done
[ "$(stat -c %a "$home/Quolvanix.mdb")" = 600 ] || fail "the database is readable by others"
grep -q "$home/" "$QUOLVANIX_REGISTRY" || fail "the registry does not name the install folder"
"$home/setting" --number WebPort 0 || fail "cannot set the web port"
sqlite3 "$home/Quolvanix.mdb" "insert into SYSLOG(SLLOGIN, SLEVENT) values ('test', 'kept')" ||
  fail "cannot change the database"
printf 'ShowTrayIcon=FALSE\n' >"$home/System/QuolvanixSetup"
install_build
[ "$(sqlite3 "$home/Quolvanix.mdb" "select count(*) from SYSLOG where SLEVENT='kept'")" = 1 ] ||
  fail "a second install replaced the database"
[ "$(cat "$home/System/QuolvanixSetup")" = "ShowTrayIcon=FALSE" ] ||
  fail "a second install changed the setup file"
grep -q WebPort "$QUOLVANIX_REGISTRY" || fail "a second install lost a registry setting"

# Starts the launcher with the environment given, its output in $scratch/out, and waits
# for the page host's address: sets launcher and address.
start() {
  rm -f "$scratch/out" "$scratch/pipe"
  mkfifo "$scratch/pipe"
  # A job of this script starts with Ctrl-C ignored; the launcher gets it as it would in
  # the foreground of a terminal.
  env "$@" python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$home/quolvanix-run" >"$scratch/pipe" 2>&1 &
  launcher=$!
  pids+=("$launcher")
  exec 3<"$scratch/pipe"
  address=
  while IFS= read -r line <&3; do
    echo "$line" >>"$scratch/out"
    case $line in
      "Quolvanix web console: "*) address=${line#Quolvanix web console: }; break ;;
    esac
  done
  [ -n "$address" ] || fail "the page host printed no address"
  cat <&3 >>"$scratch/out" &
  exec 3<&-
  curl -fsS -o /dev/null "$address" || fail "the web console does not answer at $address"
}

# Waits for the launcher; fails unless it ends with `expected` and every program in the
# rest of the arguments is gone.
ended() {
  local expected=$1
  shift
  wait "$launcher"
  local status=$?
  [ "$status" = "$expected" ] || fail "the launcher ended with $status, not $expected"
  for pid in "$@"; do
    kill -0 "$pid" 2>/dev/null && fail "program $pid ($(cat /proc/$pid/comm)) still runs"
  done
  curl -fsS -o /dev/null "$address" 2>/dev/null && fail "the web console still answers"
  return 0
}

children() { pgrep -P "$launcher" -d ' '; }

# --- with a display: both programs; SIGTERM to the launcher ends both
start QT_QPA_PLATFORM=offscreen
grep -q "Closing the desktop console or Ctrl-C stops both." "$scratch/out" ||
  fail "the launcher does not say how to stop"
read -r -a running <<<"$(children)"
[ "${#running[@]}" = 2 ] || fail "the launcher runs ${#running[@]} programs, not 2"
kill -TERM "$launcher"
ended 143 "${running[@]}"

# --- the desktop console's end (here by its own stop signal) ends the page host
start QT_QPA_PLATFORM=offscreen
read -r -a running <<<"$(children)"
console=$(pgrep -P "$launcher" -x Quolvanix) || fail "no desktop console runs"
kill -TERM "$console"
ended 0 "${running[@]}"

# --- Ctrl-C reaches the launcher and both programs alike
start QT_QPA_PLATFORM=offscreen
read -r -a running <<<"$(children)"
kill -INT "$launcher" "${running[@]}"
ended 130 "${running[@]}"

# --- without a display: the web console alone, in the foreground, ended by Ctrl-C
start
grep -q "No display: monitoring runs in the desktop console, which needs one." "$scratch/out" ||
  fail "the launcher does not say that the desktop console needs a display"
[ -z "$(children)" ] || fail "the launcher started a program without a display"
kill -INT "$launcher"
ended 0
echo "PASS"
