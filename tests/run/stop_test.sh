#!/usr/bin/env bash
# The database file alone is the whole database after the product stops: the build
# installed into a scratch folder, each program (desktop console offscreen, page host,
# launcher) started, rows committed beside it by another connection (which the journal
# holds while the program keeps the database open), then the program ended by Ctrl-C,
# SIGTERM or SIGHUP. A copy of Quolvanix.mdb alone must then hold every row, both while
# the other connection is still open (the program folded the journal as it ended) and
# after it closed first (the program closed its own connections cleanly, leaving no page
# in the journal).
#
#   stop_test.sh BUILD_DIR
build=$1
. "$(dirname "$0")/run_support.sh"
db=$home/Quolvanix.mdb
export QT_QPA_PLATFORM=offscreen
install_build
"$home/setting" --number WebPort 0 || fail "cannot set the web port"

# Whether process $1 has the database open.
holds_database() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$db" ] && return 0
  done
  return 1
}

# Starts the program named $1 (console, web or run), its output in $scratch/out, and
# waits until it is up: sets program (its process) and console (the desktop console's
# process, when one runs).
start() {
  rm -f "$scratch/out" "$scratch/pipe"
  mkfifo "$scratch/pipe"
  # A job of this script starts with Ctrl-C ignored; the program gets it as it would in
  # the foreground of a terminal.
  local file
  case $1 in
    console) file=Quolvanix ;;
    web) file=quolvanix-web ;;
    run) file=quolvanix-run ;;
  esac
  python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$home/$file" >"$scratch/pipe" 2>&1 &
  program=$!
  pids+=("$program")
  exec 3<"$scratch/pipe"
  cat <&3 >>"$scratch/out" &
  exec 3<&-
  console=
  case $1 in
    console) console=$program ;;
    run)
      for _ in $(seq 600); do
        console=$(pgrep -P "$program" -x Quolvanix) && break
        sleep 0.1
      done
      [ -n "$console" ] || fail "the launcher started no desktop console"
      ;;
  esac
  for _ in $(seq 600); do
    if [ -n "$console" ]; then
      holds_database "$console" && break
    else
      grep -q "Quolvanix web console: " "$scratch/out" && break
    fi
    kill -0 "$program" 2>/dev/null || fail "$1 ended at its start"
    sleep 0.1
  done
  if [ -n "$console" ]; then
    holds_database "$console" || fail "the desktop console never opened the database"
  fi
}

# Commits 300 system-log rows of the event "stop <case> <n>" on a connection of its own,
# which it keeps until its input closes.
hold() {
  coproc HOLDER {
    python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)
db.execute("begin immediate")
for n in range(300):
    db.execute("insert into SYSLOG(SLLOGIN, SLEVENT) values (?, ?)",
               ("test", "stop %s %d" % (sys.argv[2], n)))
db.execute("commit")
print("written", flush=True)
sys.stdin.read()
db.close()' "$db" "$1"
  }
  holder=$HOLDER_PID
  pids+=("$holder")
  local line
  read -r line <&"${HOLDER[0]}"
  [ "$line" = written ] || fail "the rows of $1 were not written"
}

release() {
  eval "exec ${HOLDER[1]}>&-"
  wait "$holder"
}

# The rows of case $1 in a copy of the database file alone.
rows_in_copy() {
  rm -f "$scratch/copy.mdb"
  cp "$db" "$scratch/copy.mdb"
  sqlite3 "$scratch/copy.mdb" "select count(*) from SYSLOG where SLEVENT like 'stop $1 %'"
}

# program, signal, whether the other connection stays open through the stop, and the
# status the program ends with.
while read -r name signal other_open status; do
  case=$name-$signal-$other_open
  start "$name"
  hold "$case"
  [ "$(rows_in_copy "$case")" = 0 ] ||
    fail "$case: the rows went into the file before the stop; the case proves nothing"
  [ "$other_open" = open ] || release
  if [ "$signal" = INT ] && [ "$name" = run ]; then
    # Ctrl-C in a terminal reaches the launcher and both its programs.
    kill -INT "$program" $(pgrep -P "$program")
  else
    kill -"$signal" "$program"
  fi
  wait "$program"
  ended=$?
  [ "$ended" = "$status" ] || fail "$case: the program ended with $ended, not $status"
  [ -n "$console" ] && kill -0 "$console" 2>/dev/null && fail "$case: the desktop console still runs"
  [ "$(rows_in_copy "$case")" = 300 ] ||
    fail "$case: a copy of the file alone holds $(rows_in_copy "$case") of the 300 rows"
  if [ "$other_open" = open ]; then
    release
  else
    # Programs that end at the same moment (Ctrl-C reaches both of the launcher's) may
    # each see the other still open as they close and leave the journal file in place;
    # folded in as they ended, it is empty.
    [ -s "$db-wal" ] && fail "$case: the journal $db-wal holds pages after the last program ended"
  fi
  echo "$case: the file alone holds every row"
done <<'EOF'
console INT closed 0
console TERM open 0
console HUP closed 0
web INT open 0
web TERM closed 0
web HUP open 0
run INT closed 130
run TERM open 143
run HUP closed 143
EOF
echo "PASS"
