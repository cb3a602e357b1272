#!/usr/bin/env bash
# The one-time rebuild of an older build's database, timed through the product: for each
# size, a database as an older build left it (no incremental auto-vacuum) holding a poll
# log of that many MB in the order the engine writes it, installed with the build; then
# the web console started on it, which rebuilds it before it serves. Prints the time of
# the README's backup of it, the time from the web console's start to its address line,
# and the same for a start on the rebuilt database.
#
#   database_rebuild_bench.sh BUILD_DIR [SIZE_MB ...]   (default sizes: 500 2048)
build=$1
shift
sizes=("$@")
[ $# -eq 0 ] && sizes=(500 2048)
. "$(dirname "$0")/../tests/run/run_support.sh"
install_build
"$home/setting" --number WebPort 0 || fail "cannot set the web port"
db=$home/Quolvanix.mdb
cp "$db" "$scratch/shipped.mdb"

now() { date +%s.%N; }
seconds() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.1f", to - from }'; }

# Starts the web console, waits for its address line (at most 30 minutes), stops it:
# prints the seconds from its start to the address line.
timed_start() {
  rm -f "$scratch/out"
  local began
  began=$(now)
  "$home/quolvanix-web" >"$scratch/out" 2>&1 &
  local web=$!
  pids+=("$web")
  for _ in $(seq 18000); do
    grep -q "Quolvanix web console: http" "$scratch/out" && break
    kill -0 "$web" 2>/dev/null || fail "the web console ended at its start"
    sleep 0.1
  done
  local served
  served=$(now)
  kill -TERM "$web"
  wait "$web"
  seconds "$began" "$served"
}

for size in "${sizes[@]}"; do
  rm -f "$db" "$db-wal" "$db-shm"
  cp "$scratch/shipped.mdb" "$db"
  sqlite3 "$db" "PRAGMA auto_vacuum=NONE" "VACUUM" >/dev/null || fail "cannot make an older database"
  target=$((size * 1024 * 1024))
  batch=0
  while [ "$(stat -c %s "$db")" -lt "$target" ]; do
    sqlite3 "$db" "with recursive n(i) as (select 1 union all select i + 1 from n where i < 500000)
      insert into POLLRSLT (SVRFNBR, PLTIME, MTRFNBR, SSRFNBR, PLVAL, PLACK)
      select i % 2000, strftime('%Y-%m-%d %H:%M:%S', 1600000000 + $batch * 500000 + i, 'unixepoch'),
             i % 7, 1, i % 1000, 0 from n" || fail "cannot fill the database"
    batch=$((batch + 1))
  done
  sqlite3 "$db" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
  mb=$(($(stat -c %s "$db") / 1024 / 1024))
  sync
  rm -f "$scratch/backup.mdb"
  began=$(now)
  (umask 077 && sqlite3 "$db" "VACUUM INTO '$scratch/backup.mdb'") || fail "the backup failed"
  backup=$(seconds "$began" "$(now)")
  start=$(timed_start)
  grep -q "is rebuilt" "$scratch/out" || fail "the $mb MB database was not rebuilt"
  [ "$(sqlite3 "$db" "PRAGMA auto_vacuum")" = 2 ] || fail "the $mb MB database is not in incremental mode"
  rebuilt=$(timed_start)
  echo "older database of $mb MB ($((batch * 500000)) poll-log rows): backup (VACUUM INTO)" \
    "$backup s; web console's start to serving $start s with the rebuild, $rebuilt s once rebuilt"
done
