#!/usr/bin/env bash
# The backup of a running install that the README gives, run beside a writer of about
# 1,000 rows a second (as the engine writes its poll rows): it finishes, makes one file
# readable by its owner only, that file passes SQLite's integrity check, and it holds every
# row committed before the backup began (and none that was not committed by its end).
#
#   backup_test.sh BUILD_DIR
build=$1
. "$(dirname "$0")/run_support.sh"
mkdir -p "$home"
db=$home/Quolvanix.mdb
backup=$scratch/backups/Quolvanix-backup.mdb
mkdir -p "$scratch/backups"
cp "$build/Quolvanix.mdb" "$db" || fail "no shipped database in $build"
chmod 600 "$db"

# A history of 400,000 poll-log rows (about 40 MB), so that the backup takes long
# enough for many of the writer's commits to come while it runs.
sqlite3 "$db" "with recursive n(i) as (select 1 union all select i + 1 from n where i < 400000)
  insert into POLLRSLT (SVRFNBR, PLTIME, MTRFNBR, SSRFNBR, PLVAL, PLACK)
  select i % 500, strftime('%Y-%m-%d %H:%M:%S', 1600000000 + i, 'unixepoch'), 0, 1, i % 1000, 0
  from n" || fail "cannot fill the database"

# The writer: one committed row a commit, about 1,000 a second, until its input (fd 6)
# closes or 120 s have passed; it writes how many rows it committed and its longest wait.
mkfifo "$scratch/writer.in"
python3 -c 'import sqlite3, sys, threading, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=60)
db.execute("pragma synchronous=normal")
ended = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), ended.set()), daemon=True).start()
start = time.monotonic()
n, longest = 0, 0.0
while not ended.is_set() and time.monotonic() - start < 120:
    began = time.monotonic()
    db.execute("insert into POLLRSLT (SVRFNBR, PLTIME, MTRFNBR, SSRFNBR, PLVAL, PLACK) "
               "values (9999, datetime(), 0, 1, ?, 0)", (n,))
    longest = max(longest, time.monotonic() - began)
    n += 1
    if n == 1:
        print("writing", flush=True)
    pause = start + n / 1000.0 - time.monotonic()
    if pause > 0:
        time.sleep(pause)
print("wrote %d %.3f" % (n, longest), flush=True)' "$db" <"$scratch/writer.in" >"$scratch/out" 2>&1 &
writer=$!
pids+=("$writer")
exec 6>"$scratch/writer.in"
for _ in $(seq 600); do
  grep -qx writing "$scratch/out" && break
  sleep 0.1
done
grep -qx writing "$scratch/out" || fail "the writer did not start within 60 s"

rows() { sqlite3 "$1" "select count(*) from POLLRSLT where SVRFNBR = 9999"; }
before=$(rows "$db")
# The README's command (umask 077 in a subshell, then sqlite3's VACUUM INTO), from the
# install folder's parent as a user would run it; bounded by 120 s.
(cd "$scratch" && umask 077 &&
  timeout 120 sqlite3 home/Quolvanix.mdb "VACUUM INTO 'backups/Quolvanix-backup.mdb'") ||
  fail "the backup failed or did not finish within 120 s (status $?)"
after=$(rows "$db")
exec 6>&-
wait "$writer"
read -r _ wrote longest < <(grep "^wrote " "$scratch/out")

[ "$after" -gt "$before" ] ||
  fail "no row was committed while the backup ran ($before before, $after after); the case proves nothing"
[ "$(stat -c %a "$backup")" = 600 ] || fail "the backup has mode $(stat -c %a "$backup"), not 600"
for end in -wal -shm -journal; do
  [ -e "$backup$end" ] && fail "the backup is not one file: $backup$end is beside it"
done
[ "$(sqlite3 "$backup" "PRAGMA integrity_check")" = ok ] || fail "the backup fails its integrity check"
copied=$(rows "$backup")
[ "$copied" -ge "$before" ] && [ "$copied" -le "$after" ] ||
  fail "the backup holds $copied of the writer's rows; $before were committed before it began, $after by its end"
[ "$(sqlite3 "$backup" "select count(*) from POLLRSLT where SVRFNBR <> 9999")" = 400000 ] ||
  fail "the backup lacks rows of the history"
awk -v a="$longest" 'BEGIN { exit !(a <= 1) }' || fail "a write waited $longest s beside the backup"
echo "backup: $copied of the writer's rows ($before before it began, $after at its end, $wrote in all); longest write $longest s"
echo "PASS"
