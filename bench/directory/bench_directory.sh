#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The directory server under load, each figure measured side by side in one run:
# - /feedlist.xml with 500 feeds against Debian's nginx serving the same bytes as a static
#   file (ab, HTTP/1.0, a connection per request as the reader makes them);
# - /feedlist.xml for one client alone and while 50 others flood /feedlist.php;
# - /feedlist.xml asked by one host name and by 20 rotating ones;
# - suggestions on SQLite and on PostgreSQL (wrk), each answered one looked up afterwards;
# - /feedlist.xml while PostgreSQL is stopped (SIGSTOP), and how a suggestion is answered;
# - the CPU time of a list build with 500 and with 300,000 listed feeds;
# - 1100 idle connections against a server limited to 1024 descriptors: its CPU and a
#   normal client's wait.
# Given a second build folder (the build before a change), the suggestions and the host names
# are measured on it too, in the same run, side by side.
# Serves on 127.0.0.230 to 127.0.0.236 port 80, so run it as root.
# Usage: bench/directory/bench_directory.sh [BUILD_FOLDER [BUILD_FOLDER_BEFORE]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
directory=$build/wirelark-directory
before=""
[[ -z ${2-} ]] || before=$(cd "$2" && pwd)/wirelark-directory
requests=${WIRELARK_BENCH_REQUESTS:-20000}
seconds=${WIRELARK_BENCH_SECONDS:-10}
span=${WIRELARK_BENCH_SPAN:-5} # each side of a side-by-side figure
large=${WIRELARK_BENCH_LARGE:-300000}

work=$(mktemp -d)
chmod 755 "$work" # nginx's workers read the page as www-data
pids=()
stopped=()
cleanup() {
    # A stopped PostgreSQL would keep its signals pending until it runs again.
    for pid in "${stopped[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_process "${pids[i]}"; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Ends a process it started: TERM, up to 5 s to go, then KILL.
stop_process() {
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Waits (bounded) until something answers on port 80 of the address.
wait_port() {
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/$1/80") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing listens on $1:80" >&2
    exit 1
}

# What it is doing, on stderr, so a slow step shows where it is.
note() { echo "$(date +%T) $*" >&2; }

rss() { awk -v key="$2:" '$1 == key {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# Starts PROGRAM on ADDRESS with DATABASE, more options after; its pid in $started.
serve_program() {
    local program=$1 address=$2 database=$3
    shift 3
    "$program" serve --listen "$address" --port 80 --hourly-limit 0 --database "$database" \
        "$@" 2>>"$work/directory-$address.log" &
    started=$!
    pids+=("$started")
    wait_port "$address"
}
serve() { serve_program "$directory" "$@"; }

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

serve 127.0.0.230 "$sqlite"
server=$started
# The build before, on a database of its own making (its schema may be older).
if [[ -n $before ]]; then
    sqlite_before="sqlite:$work/before.db"
    "$before" import "$work/feeds.opml" --database "$sqlite_before" >/dev/null
    serve_program "$before" 127.0.0.235 "$sqlite_before"
fi

# nginx with the same bytes: what ab gets from the directory, asked as ab asks.
mkdir -p "$work/www"
exec 3<>/dev/tcp/127.0.0.230/80
printf 'GET /feedlist.xml HTTP/1.0\r\nHost: 127.0.0.230\r\n\r\n' >&3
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
        listen 127.0.0.231:80;
        root $work/www;
        default_type application/rss+xml;
    }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=("$!")
wait_port 127.0.0.231
cmp -s <(curl -s --max-time 10 http://127.0.0.231/feedlist.xml) \
    <(curl -s --max-time 10 http://127.0.0.230/feedlist.xml) ||
    { echo "nginx and the directory do not serve the same bytes" >&2; exit 1; }

idle=$(rss "$server" VmRSS)

# ab: requests per second and the 99th percentile, best of three runs each, alternating.
ab_run() {
    timeout 120 ab -q -s 10 -n "$requests" -c 50 "http://$1/feedlist.xml" >"$work/ab.txt" 2>&1 ||
        true
    local rps p99 failed
    rps=$(awk '/^Requests per second/ {print $4}' "$work/ab.txt")
    p99=$(awk '$1 == "99%" {print $2}' "$work/ab.txt")
    failed=$(awk '/^Failed requests/ {print $3}' "$work/ab.txt")
    echo "${rps:-0} ${p99:--} ${failed:--}"
}
note "the list against nginx"
best_directory="0 0 0"
best_nginx="0 0 0"
for _ in 1 2 3; do
    run=$(ab_run 127.0.0.230)
    awk -v a="$run" -v b="$best_directory" 'BEGIN {split(a, x); split(b, y); exit !(x[1] > y[1])}' &&
        best_directory=$run
    run=$(ab_run 127.0.0.231)
    awk -v a="$run" -v b="$best_nginx" 'BEGIN {split(a, x); split(b, y); exit !(x[1] > y[1])}' &&
        best_nginx=$run
done
loaded=$(rss "$server" VmHWM)
size=$(stat -c %s "$work/www/feedlist.xml")

# wrk for SECONDS on URL with CONNECTIONS, more options after: requests per second, the 99th
# percentile in ms ("-" when nothing was answered), and the requests not answered 2xx in
# time (errors and time-outs).
wrk_run() {
    local url=$1 duration=$2 connections=$3 out
    shift 3
    out=$(mktemp -p "$work")
    timeout $((duration + 30)) wrk -t 1 -c "$connections" -d "${duration}s" --timeout 2s \
        --latency "$@" "$url" >"$out" 2>&1 || true
    awk '
        function ms(text) {
            if (text ~ /us$/) return text / 1000
            if (text ~ /ms$/) return text + 0
            if (text ~ /m$/) return text * 60000
            return text * 1000
        }
        /^Requests\/sec/ { rps = $2 }
        $1 == "99%" && !p99 { p99 = sprintf("%.1f", ms($2)) }
        /requests in/ { answered = $1 }
        /Socket errors/ { for (i = 4; i <= NF; i += 2) failed += $i }
        /Non-2xx/ { failed += $NF }
        END {
            if (answered == failed) p99 = "-"
            printf "%s %s %d\n", rps ? rps : 0, p99 ? p99 : "-", failed
        }' "$out"
}

field() { awk -v n="$2" '{print $n}' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }

# One client's list while 50 others ask for visits: each pausing PAUSE ms between them (50:
# at most 1000 visits a second, a flood the database has to keep up with), or not at all
# (then the two share the CPU). Prints the list's figures; the flood's are left in flood.txt.
flooded_list() {
    local pause=$1 flood
    timeout $((span + 30)) wrk -t 1 -c 50 -d "$((span + 2))s" --timeout 2s \
        -s "$here/visits.lua" http://127.0.0.230/feedlist.php -- "$pause" \
        >"$work/flood.txt" 2>&1 &
    flood=$!
    pids+=("$flood")
    sleep 1
    wrk_run http://127.0.0.230/feedlist.xml "$span" 1
    wait "$flood" || true
}
note "the list under a flood of visits"
list_alone=$(wrk_run http://127.0.0.230/feedlist.xml "$span" 1)
list_flooded=$(flooded_list 50)
visits=$(awk '/^Requests\/sec/ {print $2}' "$work/flood.txt")
list_overrun=$(flooded_list 0)
overrun=$(awk '/^Requests\/sec/ {print $2}' "$work/flood.txt")

# The list by one host name, then by 20 in turn; best of two each, alternating.
note "the list by rotating host names"
best_of() { sort -k1,1 -g -r | head -n1; }
for _ in 1 2; do
    wrk_run http://127.0.0.230/feedlist.xml "$span" 10 >>"$work/one-host.txt"
    wrk_run http://127.0.0.230/feedlist.xml "$span" 10 -s "$here/hosts.lua" >>"$work/hosts.txt"
    [[ -n $before ]] || continue
    wrk_run http://127.0.0.235/feedlist.xml "$span" 10 >>"$work/one-host-before.txt"
    wrk_run http://127.0.0.235/feedlist.xml "$span" 10 -s "$here/hosts.lua" \
        >>"$work/hosts-before.txt"
done
one_host=$(best_of <"$work/one-host.txt")
many_hosts=$(best_of <"$work/hosts.txt")
one_host_before="- - -"
many_hosts_before="- - -"
if [[ -n $before ]]; then
    one_host_before=$(best_of <"$work/one-host-before.txt")
    many_hosts_before=$(best_of <"$work/hosts-before.txt")
fi

# Suggestions: wrk, every request a feed of its own; afterwards each accepted one is looked
# for in the database (by PROGRAM, the directory's build by default).
suggest_run() {
    local address=$1 database=$2 program=${3:-$directory}
    timeout $((seconds + 30)) wrk -t 2 -c 50 -d "${seconds}s" -s "$here/suggest.lua" \
        "http://$address" >"$work/wrk.txt" 2>&1 || true
    local rps accepted p99 stored missing
    rps=$(awk '/^Requests\/sec/ {print $2}' "$work/wrk.txt")
    accepted=$(awk '/^accepted/ {print $2}' "$work/wrk.txt")
    p99=$(awk '/^p99/ {print $2}' "$work/wrk.txt")
    timeout 60 "$program" suggestions --database "$database" | cut -f6 | sort >"$work/stored.txt"
    stored=$(wc -l <"$work/stored.txt")
    # Every answered suggestion is there: at least as many rows as 200s (requests cut
    # short by the end of the run may be stored without wrk counting their answer).
    missing=$((accepted > stored ? accepted - stored : 0))
    echo "$rps $p99 $accepted $stored $missing"
}
note "suggestions"
sqlite_suggestions=$(suggest_run 127.0.0.230 "$sqlite")
loaded_suggestions=$(rss "$server" VmHWM)
sqlite_suggestions_before="- - - - -"
[[ -z $before ]] || sqlite_suggestions_before=$(suggest_run 127.0.0.235 "$sqlite_before" "$before")

# PostgreSQL from Debian's package, in the temporary folder; its postmaster's pid in $postgres.
start_postgres() {
    local bin=$1 as_user=()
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
    postgres=$!
    pids+=("$postgres")
    for _ in $(seq 100); do
        "$bin/pg_isready" -q -h "$work/pg" -U wirelark -d postgres && return 0
        sleep 0.1
    done
    echo "PostgreSQL did not start" >&2
    exit 1
}

# /feedlist.xml and one suggestion while every PostgreSQL process is stopped, into
# $postgres_halted: the list's figures, the suggestion's status and seconds, then those of
# one more list request. wrk leaves requests still waiting at its end out of its figures, so
# that last request shows a list that stopped answering.
postgres_stopped() {
    mapfile -t stopped < <(pgrep -P "$postgres" || true)
    stopped=("$postgres" "${stopped[@]}")
    kill -STOP "${stopped[@]}"
    curl -s -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 20 \
        'http://127.0.0.232/feedadd.php?T=Stalled&D=&L=http%3A%2F%2Fstalled.example%2Frss.xml' \
        >"$work/stalled.txt" &
    local suggestion=$!
    wrk_run http://127.0.0.232/feedlist.xml "$span" 10 >"$work/stopped-list.txt"
    curl -s -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 5 \
        http://127.0.0.232/feedlist.xml >"$work/stopped-probe.txt" || true
    wait "$suggestion" || true
    kill -CONT "${stopped[@]}"
    stopped=()
    postgres_halted=$(cat "$work/stopped-list.txt" "$work/stalled.txt" "$work/stopped-probe.txt" |
        tr '\n' ' ')
}

postgres_suggestions="- - - - -"
postgres_suggestions_before="- - - - -"
postgres_running="- - -"
postgres_halted="- - - - - - -"
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1 || true)
if [[ -x $bin/initdb ]]; then
    note "PostgreSQL"
    start_postgres "$bin"
    postgresql="postgresql:///postgres?host=$work/pg&user=wirelark"
    timeout 60 "$directory" import "$work/feeds.opml" --database "$postgresql" >/dev/null
    serve 127.0.0.232 "$postgresql"
    postgres_suggestions=$(suggest_run 127.0.0.232 "$postgresql")
    if [[ -n $before ]]; then
        "$bin/createdb" -h "$work/pg" -U wirelark before
        postgresql_before="postgresql:///before?host=$work/pg&user=wirelark"
        timeout 60 "$before" import "$work/feeds.opml" --database "$postgresql_before" >/dev/null
        serve_program "$before" 127.0.0.236 "$postgresql_before"
        postgres_suggestions_before=$(suggest_run 127.0.0.236 "$postgresql_before" "$before")
        stop_process "$started"
    fi
    postgres_running=$(wrk_run http://127.0.0.232/feedlist.xml "$span" 10)
    postgres_stopped
fi

# What building the list costs: the server's CPU time (every thread's, in ns from /proc)
# from a change until the list shows it, less the same without a change. Either way the
# list is asked for 1.5 s later (the server looks for changes once a second) and until it
# shows the change; nothing else asks this server meanwhile. Median of three, in ms.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
fetch_list() { curl -s --max-time 30 -o "$work/list.xml" http://127.0.0.233/feedlist.xml || true; }
# Asks for the list until it holds TEXT, for at most a minute.
shows() {
    local start
    start=$(now_ms)
    while (($(now_ms) - start < 60000)); do
        fetch_list
        grep -qF -- "$1" "$work/list.xml" && return 0
        sleep 0.005
    done
    echo "the list never showed $1" >&2
    exit 1
}
# The web's page, lists and search index are built by a thread of their own (db-web) and
# measured by bench_web.sh; this figure is the reader's list.
cpu_ns() {
    local task
    for task in "/proc/$1/task/"*; do
        [[ $(cat "$task/comm" 2>/dev/null) == db-web ]] || cat "$task/schedstat" 2>/dev/null
    done | awk '{sum += $1} END {printf "%.0f\n", sum}'
}
# The server's CPU time in ns while COMMAND runs and the list then shows TEXT.
cpu_until_shown() {
    local pid=$1 text=$2 before
    shift 2
    before=$(cpu_ns "$pid")
    "$@" >/dev/null
    sleep 1.5
    shows "$text"
    echo $(($(cpu_ns "$pid") - before))
}
change_cost() {
    local database=$1 marker=$2 plain changed
    plain=$(cpu_until_shown "$builder" "<channel>" true)
    changed=$(cpu_until_shown "$builder" ">+Aaa marker $marker<" timeout 60 "$directory" add \
        "http://marker.example/$marker.xml" --title "Aaa marker $marker" --database "$database")
    awk -v a="$changed" -v b="$plain" 'BEGIN {printf "%.1f\n", (a - b) / 1e6}'
}
build_time() {
    local database=$1 marker=$2
    for i in 1 2 3; do change_cost "$database" "$marker$i"; done | sort -g | sed -n 2p
}

# The 500 feeds above, then as many more as make $large, written by SQLite's own tool. The
# titles are ASCII, so their sort key is their lower case; a database of the first schema
# has no sort key.
fill() {
    local more=$(($2 - 500)) key="" keyed
    keyed=$(timeout 60 sqlite3 -cmd ".timeout 10000" "$1" \
        "SELECT count(*) FROM pragma_table_info('feeds') WHERE name = 'title_key'")
    [[ $keyed == 0 ]] || key=", title_key"
    timeout 120 sqlite3 "$1" >/dev/null <<SQL
PRAGMA busy_timeout = 10000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $more)
INSERT INTO feeds (address, title, description, listed, votes, first_seen, last_seen,
                   approved_at$key)
SELECT 'http://bulk.example/' || i || '/rss.xml', title,
       'A feed of the bench, with a description of ordinary length.', 1, 0,
       1700000000000 + i, 1700000000000 + i, 1700000000000 + i${key:+, lower(title)}
FROM (SELECT i, 'Ahead feed ' || (i * 7919 % $more) || ' about harbours and ships' AS title
      FROM n);
UPDATE list_version SET version = version + 1;
COMMIT;
SQL
}

note "the list's build time"
build_database="$work/build.db"
timeout 60 "$directory" import "$work/feeds.opml" --database "sqlite:$build_database" >/dev/null
serve 127.0.0.233 "sqlite:$build_database"
builder=$started
shows "+Bench feed"
small_build=$(build_time "sqlite:$build_database" small)
fill "$build_database" "$large"
shows "+Ahead feed"
large_build=$(build_time "sqlite:$build_database" large)
large_peak=$(rss "$builder" VmHWM)
stop_process "$builder"

# 1100 idle connections against a server that may open 1024 descriptors (soft and hard
# limit, so it cannot raise its own), each replaced by a fresh one every 5 s (before the
# server's idle time-out would free it), held for at most a minute: the server's CPU over
# 10 s (from /proc) and the slowest of three normal requests from another client address
# made meanwhile.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hold_idle() {
    timeout 60 bash -c '
        ulimit -n 4096
        fds=()
        while :; do
            for i in $(seq 0 1099); do
                if [[ -n ${fds[i]-} ]]; then fd=${fds[i]}; exec {fd}>&-; fi
                exec {fd}<>/dev/tcp/127.0.0.234/80 || exit 1
                fds[i]=$fd
            done
            [[ -e $1 ]] || echo held >"$1"
            sleep 5
        done' _ "$work/held" 2>/dev/null &
    pids+=("$!")
    for _ in $(seq 300); do
        [[ -e $work/held ]] && return 0
        sleep 0.1
    done
    echo "could not open 1100 connections" >&2
    exit 1
}
descriptors() {
    local limited first last start took
    slowest=0
    (ulimit -n 1024 && exec "$directory" serve --listen 127.0.0.234 --port 80 --hourly-limit 0 \
        --database "$sqlite" 2>>"$work/directory-127.0.0.234.log") &
    limited=$!
    pids+=("$limited")
    wait_port 127.0.0.234
    hold_idle
    sleep 1
    start=$(now_ms)
    first=$(cpu_ticks "$limited")
    for _ in 1 2 3; do
        sleep 2
        took=$(curl -s -o /dev/null -w '%{time_total}' --max-time 20 --interface 127.0.0.2 \
            http://127.0.0.234/feedlist.xml || true)
        slowest=$(awk -v a="$took" -v b="$slowest" 'BEGIN {print (a > b) ? a : b}')
    done
    while (($(now_ms) - start < 10000)); do sleep 0.1; done
    last=$(cpu_ticks "$limited")
    cpu=$(awk -v t="$(getconf CLK_TCK)" -v d="$((last - first))" -v ms="$(($(now_ms) - start))" \
        'BEGIN {printf "%.1f", 100 * d / t / (ms / 1000)}')
}
note "idle connections"
descriptors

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
if [[ -n $before ]]; then
    echo "Before and after, measured side by side in this run (req/s, p99 ms; 200s stored):"
    compare() { printf '| %-34s | %22s | %22s |\n' "$@"; }
    pair() { awk '{printf "%s, p99 %s", $1, $2} NF > 4 {printf "; %d missing", $5}' <<<"$1"; }
    compare "figure" "before" "after"
    printf '|%s|%s|%s|\n' "------------------------------------" "-----------------------:" \
        "-----------------------:"
    compare "suggestions, SQLite" "$(pair "$sqlite_suggestions_before")" \
        "$(pair "$sqlite_suggestions")"
    compare "suggestions, PostgreSQL" "$(pair "$postgres_suggestions_before")" \
        "$(pair "$postgres_suggestions")"
    compare "list by one host name" "$(pair "$one_host_before")" "$(pair "$one_host")"
    compare "list by 20 host names" "$(pair "$many_hosts_before")" "$(pair "$many_hosts")"
    compare "20 host names / one" \
        "$(ratio "$(field "$many_hosts_before" 1)" "$(field "$one_host_before" 1)")" \
        "$(ratio "$(field "$many_hosts" 1)" "$(field "$one_host" 1)")"
    echo
fi
echo "Resident memory of the server (SQLite), MB: idle $idle (VmRSS), peak under the list" \
     "load $loaded, peak after the suggestions $loaded_suggestions (VmHWM)"
echo

# The figures under load: each a pair measured in this run, the ratio and its aim.
row() { printf '| %-44s | %18s | %18s | %6s | %-8s |\n' "$@"; }
nginx_ratio=$(ratio "$d_rps" "$n_rps")
flood_ratio=$(ratio "$(field "$list_flooded" 1)" "$(field "$list_alone" 1)")
hosts_ratio=$(ratio "$(field "$many_hosts" 1)" "$(field "$one_host" 1)")
build_ratio=$(ratio "$large_build" "$small_build")
read -r h_rps h_p99 h_failed h_status h_seconds l_status l_seconds <<<"$postgres_halted"
echo "Under load (wrk -t 1 --timeout 2s for ${span}s a side; req/s, p99 ms, not answered):"
row "figure" "first" "second" "ratio" "aim"
printf '|%s|%s|%s|%s|%s|\n' "----------------------------------------------" \
    "--------------------:" "--------------------:" "-------:" "----------"
row "directory / nginx, ab -c 50 (req/s)" "$d_rps" "$n_rps" "$nginx_ratio" ">= 0.80"
row "list, 1 client: 50 visiting / alone" "$list_flooded" "$list_alone" "$flood_ratio" ">= 0.90"
row "list, 1 client: 50 visiting unpaused / alone" "$list_overrun" "$list_alone" \
    "$(ratio "$(field "$list_overrun" 1)" "$(field "$list_alone" 1)")" ""
row "list, -c 10: 20 host names / one" "$many_hosts" "$one_host" "$hosts_ratio" ">= 0.90"
row "list, -c 10: PostgreSQL stopped / running" "$h_rps $h_p99 $h_failed" "$postgres_running" \
    "" "p99 < 50"
secs() { awk -v s="$1" 'BEGIN {printf "%.3f s", s}'; }
answer="$h_status in $(secs "$h_seconds")"
[[ $h_status != 000 ]] || answer="none in $(secs "$h_seconds")"
row "suggestion with PostgreSQL stopped" "$answer" "" "" "503"
row "the list once more, PostgreSQL still stopped" "$l_status in $(secs "$l_seconds")" "" "" "200"
row "list build, server CPU ms: $large / 500" "$large_build" "$small_build" "$build_ratio" \
    "<= 2.00"
row "1100 idle connections at 1024 descriptors" "CPU ${cpu} %" "slowest $(secs "$slowest")" "" \
    "< 5 %, < 1 s"
echo
echo "Visits answered a second: ${visits:-0} by 50 clients pausing 50 ms, ${overrun:-0} unpaused." \
     "Peak resident memory with $large listed feeds: $large_peak MB (VmHWM)." \
     "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."

status=0
miss() { echo "aim missed: $1" >&2; status=2; }
awk -v r="$nginx_ratio" 'BEGIN {exit !(r >= 0.8)}' ||
    miss "under 0.8 of nginx's requests per second"
[[ $s_missing == 0 && ($p_missing == 0 || $p_missing == -) ]] ||
    miss "accepted suggestions missing from the database"
# Writes grouped into one commit keep SQLite's synced rollback journal ahead of the load.
awk -v r="$s_rps" -v p="$s_p99" -v q="$p_rps" \
    'BEGIN {exit !(r >= 300 && p <= 100 && (q == "-" || r >= q))}' ||
    miss "suggestions on SQLite: under 300 a second, p99 over 100 ms or slower than PostgreSQL"
awk -v r="$flood_ratio" 'BEGIN {exit !(r >= 0.9)}' || miss "the list under a flood of visits"
awk -v r="$hosts_ratio" 'BEGIN {exit !(r >= 0.9)}' || miss "the list by rotating host names"
[[ $h_status == - ]] || awk -v p="$h_p99" 'BEGIN {exit !(p != "-" && p < 50)}' ||
    miss "the list while PostgreSQL is stopped"
[[ $h_status == - || $h_status == 503 ]] || miss "a suggestion while PostgreSQL is stopped"
[[ $l_status == - || $l_status == 200 ]] || miss "the list stopped answering with PostgreSQL"
awk -v r="$build_ratio" 'BEGIN {exit !(r <= 2)}' || miss "the list's build time with $large feeds"
awk -v c="$cpu" -v s="$slowest" 'BEGIN {exit !(c < 5 && s < 1)}' || miss "idle connections"
# The web page, its search and its lists.
"$here/bench_web.sh" "$build" || status=1
exit "$status"
