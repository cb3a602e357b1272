#!/usr/bin/env bash
# The database file alone is the whole database after the product stops: the build
# installed into a scratch folder, each program (desktop console offscreen, page host,
# launcher) started, rows committed beside it by another connection (which the journal
# holds while the program keeps the database open), then the program ended by Ctrl-C,
# SIGTERM or SIGHUP. A copy of Quolvanix.mdb alone must then hold every row, both while
# the other connection is still open (the program folded the journal as it ended) and
# after it closed first (the program closed its own connections cleanly, leaving no page
# in the journal). And with another program holding a read from before those rows and a
# third writing through the stop: the stop ends within 10.5 s, the writer never waits more
# than 1 s for a write, and once every program has ended a copy of the file alone holds
# every row of both.
#
#   stop_test.sh BUILD_DIR
build=$1
. "$(dirname "$0")/run_support.sh"
db=$home/Quolvanix.mdb
export QT_QPA_PLATFORM=offscreen
install_build
"$home/setting" --number WebPort 0 || fail "cannot set the web port"

# Whether process $1 has the database open through at least $2 descriptors (one a
# connection).
holds_database() {
  local fd held=0
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$db" ] && held=$((held + 1))
  done
  [ "$held" -ge "$2" ]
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
  # The desktop console keeps a connection open from its start; a second one is its data
  # layer's, open once it has reached its sign-in.
  for _ in $(seq 600); do
    if [ -n "$console" ]; then
      holds_database "$console" 2 && break
    else
      grep -q "Quolvanix web console: " "$scratch/out" && break
    fi
    kill -0 "$program" 2>/dev/null || fail "$1 ended at its start"
    sleep 0.1
  done
  if [ -n "$console" ]; then
    holds_database "$console" 2 || fail "the desktop console's data layer never opened the database"
  fi
}

# Commits 300 system-log rows of the event "stop <case> <n>" on a connection of its own,
# which it keeps until its input closes.
hold() {
  coproc HOLDER {
    exec python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)
db.execute("begin immediate")
for n in range(300):
    db.execute("insert into SYSLOG(SLLOGIN, SLEVENT) values (?, ?)",
               ("test", "stop %s %d" % (sys.argv[2], n)))
db.execute("commit")
print("written", flush=True)
sys.stdin.read()
db.close()' "$db" "$1" 5>&- 6>&-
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

# Waits (at most 60 s) for the line $2 in the file $1.
await_line() {
  for _ in $(seq 600); do
    grep -qx "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line \"$2\" in $1 within 60 s: $(cat "$1" 2>/dev/null)"
}

# Another program that holds a read of the database, begun now, until its input (fd 5)
# closes: the pages written from now on cannot go into the file meanwhile. The programs
# started later are given neither this input nor the writer's (fd 6), so that closing it
# reaches the end.
start_reading() {
  rm -f "$scratch/reader.in" "$scratch/reader.out"
  mkfifo "$scratch/reader.in"
  python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)
db.execute("begin")
db.execute("select count(*) from SYSLOG").fetchall()
print("reading", flush=True)
sys.stdin.read()
db.close()' "$db" <"$scratch/reader.in" >"$scratch/reader.out" 2>&1 &
  reader=$!
  pids+=("$reader")
  exec 5>"$scratch/reader.in"
  await_line "$scratch/reader.out" reading
}

# A third program that commits a system-log row of the event "stop <case> w<n>" every
# 5 ms until its input (fd 6) closes, then writes the number of its rows and its longest
# wait for a write in seconds.
start_writing() {
  rm -f "$scratch/writer.in" "$scratch/writer.out"
  mkfifo "$scratch/writer.in"
  python3 -c 'import sqlite3, sys, threading, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)
ended = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), ended.set()), daemon=True).start()
n, longest = 0, 0.0
while not ended.is_set():
    began = time.monotonic()
    db.execute("insert into SYSLOG(SLLOGIN, SLEVENT) values (?, ?)",
               ("test", "stop %s w%d" % (sys.argv[2], n)))
    longest = max(longest, time.monotonic() - began)
    n += 1
    if n == 1:
        print("writing", flush=True)
    time.sleep(0.005)
db.close()
print("wrote %d %.3f" % (n, longest), flush=True)' "$db" "$1" <"$scratch/writer.in" >"$scratch/writer.out" 2>&1 5>&- &
  writer=$!
  pids+=("$writer")
  exec 6>"$scratch/writer.in"
  await_line "$scratch/writer.out" writing
}

# Whether the number $1 is at most $2.
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

# The rows of case $1 in a copy of the database file alone.
rows_in_copy() {
  rm -f "$scratch/copy.mdb"
  cp "$db" "$scratch/copy.mdb"
  sqlite3 "$scratch/copy.mdb" "select count(*) from SYSLOG where SLEVENT like 'stop $1 %'"
}

# program, signal, what the others do through the stop (the other connection stays open
# or has closed; or it stays open while another program holds a read from before its rows
# and a third writes), and the status the program ends with.
while read -r name signal others status; do
  case=$name-$signal-$others
  start "$name"
  [ "$others" = reading ] && start_reading
  hold "$case"
  [ "$(rows_in_copy "$case")" = 0 ] ||
    fail "$case: the rows went into the file before the stop; the case proves nothing"
  [ "$others" = closed ] && release
  [ "$others" = reading ] && start_writing "$case"
  began=$(date +%s.%N)
  if [ "$signal" = INT ] && [ "$name" = run ]; then
    # Ctrl-C in a terminal reaches the launcher and both its programs.
    kill -INT "$program" $(pgrep -P "$program")
  else
    kill -"$signal" "$program"
  fi
  wait "$program"
  ended=$?
  took=$(awk -v from="$began" -v to="$(date +%s.%N)" 'BEGIN { printf "%.2f", to - from }')
  [ "$ended" = "$status" ] || fail "$case: the program ended with $ended, not $status"
  [ -n "$console" ] && kill -0 "$console" 2>/dev/null && fail "$case: the desktop console still runs"
  at_most "$took" 10.5 || fail "$case: the stop took $took s, not at most 10.5 s"
  if [ "$others" = reading ]; then
    # The reader keeps the rows out of the file; the last program to close folds them in.
    exec 6>&-
    wait "$writer"
    await_line "$scratch/writer.out" "wrote .*"
    read -r _ wrote longest < <(grep "^wrote " "$scratch/writer.out")
    at_most "$longest" 1 ||
      fail "$case: a write of the third program waited $longest s during the stop"
    exec 5>&-
    wait "$reader"
    release
    expected=$((300 + wrote))
    [ "$(rows_in_copy "$case")" = "$expected" ] ||
      fail "$case: after every program ended, a copy of the file alone holds" \
        "$(rows_in_copy "$case") of the $expected rows"
    [ -s "$db-wal" ] && fail "$case: the journal $db-wal holds pages after the last program ended"
    echo "$case: stopped in $took s, the longest write beside it $longest s; the file alone holds every row"
    continue
  fi
  [ "$(rows_in_copy "$case")" = 300 ] ||
    fail "$case: a copy of the file alone holds $(rows_in_copy "$case") of the 300 rows"
  if [ "$others" = open ]; then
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
console INT reading 0
console TERM reading 0
console HUP reading 0
web INT reading 0
web TERM reading 0
web HUP reading 0
run INT reading 130
run TERM reading 143
run HUP reading 143
EOF
echo "PASS"
