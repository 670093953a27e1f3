#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The directory server under 50 concurrent clients: /feedlist.xml with 500 feeds against
# Debian's nginx serving the same bytes as a static file (ab, HTTP/1.0, a connection per
# request as the reader makes them), suggestions on SQLite and on PostgreSQL (wrk), and the
# server's resident memory idle and under load. Serves on 127.0.0.95 to 127.0.0.97 port 80,
# so run it as root. Usage: bench/directory/bench_directory.sh [BUILD_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
directory=$build/wirelark-directory
requests=${WIRELARK_BENCH_REQUESTS:-20000}
seconds=${WIRELARK_BENCH_SECONDS:-10}

work=$(mktemp -d)
chmod 755 "$work" # nginx's workers read the page as www-data
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits (bounded) until something answers on port 80 of the address.
wait_port() {
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/$1/80") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing listens on $1:80" >&2
    exit 1
}

rss() { awk -v key="$2:" '$1 == key {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# 500 feeds, listed.
{
    echo '<?xml version="1.0"?><opml version="2.0"><head><title>bench</title></head><body>'
    for i in $(seq 500); do
        echo "<outline type=\"rss\" text=\"Bench feed number $i about harbours and ships\"" \
             "description=\"A feed of the bench, with a description of ordinary length.\"" \
             "xmlUrl=\"http://feeds.example/$i/rss.xml\"/>"
    done
    echo '</body></opml>'
} >"$work/feeds.opml"
sqlite="sqlite:$work/directory.db"
"$directory" import "$work/feeds.opml" --database "$sqlite" >/dev/null

"$directory" serve --listen 127.0.0.95 --port 80 --hourly-limit 0 --database "$sqlite" \
    2>"$work/directory.log" &
server=$!
pids+=("$server")
wait_port 127.0.0.95

# nginx with the same bytes: what ab gets from the directory, asked as ab asks.
mkdir -p "$work/www"
exec 3<>/dev/tcp/127.0.0.95/80
printf 'GET /feedlist.xml HTTP/1.0\r\nHost: 127.0.0.95\r\n\r\n' >&3
sed '1,/^\r$/d' <&3 >"$work/www/feedlist.xml"
exec 3<&-
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
daemon off;
events { worker_connections 1024; }
http {
    access_log $work/nginx-access.log;
    server {
        listen 127.0.0.96:80;
        root $work/www;
        default_type application/rss+xml;
    }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=("$!")
wait_port 127.0.0.96
cmp -s <(curl -s http://127.0.0.96/feedlist.xml) <(curl -s http://127.0.0.95/feedlist.xml) ||
    { echo "nginx and the directory do not serve the same bytes" >&2; exit 1; }

idle=$(rss "$server" VmRSS)

# ab: requests per second and the 99th percentile, best of three runs each, alternating.
ab_run() {
    ab -q -n "$requests" -c 50 "http://$1/feedlist.xml" >"$work/ab.txt" 2>&1
    local rps p99 failed
    rps=$(awk '/^Requests per second/ {print $4}' "$work/ab.txt")
    p99=$(awk '$1 == "99%" {print $2}' "$work/ab.txt")
    failed=$(awk '/^Failed requests/ {print $3}' "$work/ab.txt")
    echo "$rps $p99 $failed"
}
best_directory="0 0 0"
best_nginx="0 0 0"
for _ in 1 2 3; do
    run=$(ab_run 127.0.0.95)
    awk -v a="$run" -v b="$best_directory" 'BEGIN {split(a, x); split(b, y); exit !(x[1] > y[1])}' &&
        best_directory=$run
    run=$(ab_run 127.0.0.96)
    awk -v a="$run" -v b="$best_nginx" 'BEGIN {split(a, x); split(b, y); exit !(x[1] > y[1])}' &&
        best_nginx=$run
done
loaded=$(rss "$server" VmHWM)
size=$(stat -c %s "$work/www/feedlist.xml")

# Suggestions: wrk, every request a feed of its own; afterwards each accepted one is looked
# for in the database.
suggest_run() {
    local address=$1 database=$2
    wrk -t 2 -c 50 -d "${seconds}s" -s "$here/suggest.lua" "http://$address" >"$work/wrk.txt" 2>&1
    local rps accepted p99 stored missing
    rps=$(awk '/^Requests\/sec/ {print $2}' "$work/wrk.txt")
    accepted=$(awk '/^accepted/ {print $2}' "$work/wrk.txt")
    p99=$(awk '/^p99/ {print $2}' "$work/wrk.txt")
    "$directory" suggestions --database "$database" | cut -f6 | sort >"$work/stored.txt"
    stored=$(wc -l <"$work/stored.txt")
    # Every answered suggestion is there: at least as many rows as 200s (requests cut
    # short by the end of the run may be stored without wrk counting their answer).
    missing=$((accepted > stored ? accepted - stored : 0))
    echo "$rps $p99 $accepted $stored $missing"
}
sqlite_suggestions=$(suggest_run 127.0.0.95 "$sqlite")
loaded_suggestions=$(rss "$server" VmHWM)

# The same on PostgreSQL from Debian's package, in the temporary folder.
postgres_suggestions="- - - - -"
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1 || true)
if [[ -x $bin/initdb ]]; then
    as_user=()
    if [[ $(id -u) -eq 0 ]]; then
        mkdir -p "$work/pg" && chown nobody:nogroup "$work/pg"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    else
        mkdir -p "$work/pg"
    fi
    "${as_user[@]}" "$bin/initdb" -D "$work/pg/data" -U wirelark --auth=trust \
        --encoding=UTF8 --no-locale >/dev/null
    "${as_user[@]}" "$bin/postgres" -D "$work/pg/data" -k "$work/pg" \
        -c listen_addresses= -c max_connections=100 >"$work/pg/log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 100); do [[ -S $work/pg/.s.PGSQL.5432 ]] && break; sleep 0.1; done
    sleep 0.5
    postgresql="postgresql:///postgres?host=$work/pg&user=wirelark"
    "$directory" serve --listen 127.0.0.97 --port 80 --hourly-limit 0 --database "$postgresql" \
        2>"$work/directory-pg.log" &
    pids+=("$!")
    wait_port 127.0.0.97
    postgres_suggestions=$(suggest_run 127.0.0.97 "$postgresql")
fi

read -r d_rps d_p99 d_failed <<<"$best_directory"
read -r n_rps n_p99 n_failed <<<"$best_nginx"
echo "/feedlist.xml, $size bytes, 500 feeds; ab -n $requests -c 50 (HTTP/1.0), best of 3:"
printf '| %-24s | %9s | %8s | %6s |\n' "server" "req/s" "p99 ms" "failed"
printf '|%s|%s|%s|%s|\n' "--------------------------" "----------:" "---------:" "-------:"
printf '| %-24s | %9s | %8s | %6s |\n' "wirelark-directory" "$d_rps" "$d_p99" "$d_failed"
printf '| %-24s | %9s | %8s | %6s |\n' "nginx (static file)" "$n_rps" "$n_p99" "$n_failed"
echo
echo "Suggestions, wrk -t 2 -c 50 -d ${seconds}s, a new feed per request:"
printf '| %-10s | %9s | %8s | %8s | %8s | %7s |\n' "storage" "req/s" "p99 ms" "200s" "stored" "missing"
printf '|%s|%s|%s|%s|%s|%s|\n' "------------" "----------:" "---------:" "---------:" "---------:" "--------:"
read -r s_rps s_p99 s_acc s_stored s_missing <<<"$sqlite_suggestions"
printf '| %-10s | %9s | %8s | %8s | %8s | %7s |\n' "SQLite" "$s_rps" "$s_p99" "$s_acc" "$s_stored" "$s_missing"
read -r p_rps p_p99 p_acc p_stored p_missing <<<"$postgres_suggestions"
printf '| %-10s | %9s | %8s | %8s | %8s | %7s |\n' "PostgreSQL" "$p_rps" "$p_p99" "$p_acc" "$p_stored" "$p_missing"
echo
echo "Resident memory of the server (SQLite), MB: idle $idle (VmRSS), peak under the list" \
     "load $loaded, peak after the suggestions $loaded_suggestions (VmHWM)"

status=0
awk -v d="$d_rps" -v n="$n_rps" 'BEGIN {exit !(d >= n / 2)}' ||
    { echo "aim missed: under half of nginx's requests per second" >&2; status=2; }
[[ $s_missing == 0 && ($p_missing == 0 || $p_missing == -) ]] ||
    { echo "accepted suggestions missing from the database" >&2; status=2; }
exit "$status"
