#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The directory as a web site: searches of the page over many listed feeds (wrk, rotating
# queries, p99), and the page and the OPML list of 500 feeds against nginx serving the same
# bytes from files (ab, 50 clients, a connection per request, best of three rounds), plain and,
# for clients that take gzip, compressed (nginx's gzip_static serving the directory's own
# compressed bytes).
# Serves on 127.0.0.228 and 127.0.0.229 port 80, so run it as root.
# Usage: bench/directory/bench_web.sh [BUILD_FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
directory=$build/wirelark-directory
large=${WIRELARK_BENCH_LARGE:-300000}
requests=${WIRELARK_BENCH_REQUESTS:-20000}
span=${WIRELARK_BENCH_SPAN:-10}
# The nginx pairs run back to back this many times, and each figure is the best of them: on
# a shared machine a single run mostly measures what else ran at the time.
rounds=${WIRELARK_BENCH_ROUNDS:-3}

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
note() { echo "$(date +%T) $*" >&2; }
wait_port() {
    for _ in $(seq 900); do
        (exec 3<>"/dev/tcp/$1/80") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing listens on $1:80" >&2
    exit 1
}

# Feeds named from a small vocabulary, so words repeat across feeds as they do in real lists.
opml() {
    python3 - "$1" <<'PY'
import random, sys
random.seed(7)
words = ("harbour ships tide lighthouse north sea news river quay lamps moon weekly daily "
         "notes science culture music café société école market garden city radio podcast "
         "history travel food sport local world").split()
print('<?xml version="1.0"?><opml version="2.0"><head><title>bench</title></head><body>')
for i in range(int(sys.argv[1])):
    title = " ".join(random.sample(words, 3)).title() + f" number {i}"
    text = " ".join(random.sample(words, 6))
    print(f'<outline type="rss" text="{title}" description="A bench feed about {text}." '
          f'xmlUrl="https://feeds{i % 977}.example/{i}/rss.xml"/>')
print('</body></opml>')
PY
}

note "listing $large feeds"
opml "$large" >"$work/large.opml"
start=$(date +%s.%N)
"$directory" import "$work/large.opml" --database "sqlite:$work/large.db" >/dev/null
import_s=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
"$directory" serve --listen 127.0.0.228 --port 80 --hourly-limit 0 \
    --database "sqlite:$work/large.db" 2>>"$work/large.log" &
pids+=("$!")
wait_port 127.0.0.228
build_ms=$(sed -n 's/.*search index of [0-9]* feeds in \([0-9]*\) ms.*/\1/p' "$work/large.log" | tail -n1)
note "searching"
wrk -t 1 -c 10 -d "${span}s" --timeout 2s --latency -s "$here/search.lua" \
    http://127.0.0.228/ >"$work/search.txt" 2>&1 || true
search_rps=$(awk '/^Requests\/sec/ {print $2}' "$work/search.txt")
search_p50=$(awk '$1 == "50%" {print $2; exit}' "$work/search.txt")
search_p99=$(awk '$1 == "99%" {print $2; exit}' "$work/search.txt")
search_bad=$(awk '/Non-2xx/ {print $NF}' "$work/search.txt")
one=$(curl -s -o /dev/null -w '%{time_total}' 'http://127.0.0.228/?q=harbour+ships')
opml_first=$(curl -s -o /dev/null -w '%{time_total} %{size_download}' http://127.0.0.228/feeds.opml)
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true
pids=()

note "500 feeds against nginx"
opml 500 >"$work/small.opml"
"$directory" import "$work/small.opml" --database "sqlite:$work/small.db" >/dev/null
"$directory" serve --listen 127.0.0.228 --port 80 --database "sqlite:$work/small.db" \
    2>>"$work/small.log" &
pids+=("$!")
wait_port 127.0.0.228
sleep 1.5
mkdir -p "$work/www"
curl -s http://127.0.0.228/ >"$work/www/index.html"
curl -s http://127.0.0.228/feeds.opml >"$work/www/feeds.opml"
curl -s -H 'Accept-Encoding: gzip' http://127.0.0.228/ >"$work/www/index.html.gz"
curl -s -H 'Accept-Encoding: gzip' http://127.0.0.228/feeds.opml >"$work/www/feeds.opml.gz"
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
daemon off;
events { worker_connections 1024; }
http {
    access_log $work/nginx-access.log;
    types { text/html html; text/x-opml opml; }
    server { listen 127.0.0.229:80; root $work/www; gzip_static on; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=("$!")
wait_port 127.0.0.229
ab_rps() {
    timeout 120 ab -q -s 10 -n "$requests" -c 50 "${@:2}" "$1" >"$work/ab.txt" 2>&1 || true
    echo "$(awk '/^Requests per second/ {print $4}' "$work/ab.txt") $(awk '$1 == "99%" {print $2}' "$work/ab.txt")"
}
# The better of two "req/s p99" figures.
best() { if [ -z "$1" ] || awk -v a="${1%% *}" -v b="${2%% *}" 'BEGIN {exit !(b > a)}'; then echo "$2"; else echo "$1"; fi; }
gz=(-H 'Accept-Encoding: gzip')
page_dir='' page_nginx='' opml_dir='' opml_nginx=''
page_dir_gz='' page_nginx_gz='' opml_dir_gz='' opml_nginx_gz=''
for _ in $(seq "$rounds"); do
    page_dir=$(best "$page_dir" "$(ab_rps http://127.0.0.228/)")
    page_nginx=$(best "$page_nginx" "$(ab_rps http://127.0.0.229/index.html)")
    opml_dir=$(best "$opml_dir" "$(ab_rps http://127.0.0.228/feeds.opml)")
    opml_nginx=$(best "$opml_nginx" "$(ab_rps http://127.0.0.229/feeds.opml)")
    page_dir_gz=$(best "$page_dir_gz" "$(ab_rps http://127.0.0.228/ "${gz[@]}")")
    page_nginx_gz=$(best "$page_nginx_gz" "$(ab_rps http://127.0.0.229/index.html "${gz[@]}")")
    opml_dir_gz=$(best "$opml_dir_gz" "$(ab_rps http://127.0.0.228/feeds.opml "${gz[@]}")")
    opml_nginx_gz=$(best "$opml_nginx_gz" "$(ab_rps http://127.0.0.229/feeds.opml "${gz[@]}")")
done

echo
echo "| figure | value |"
echo "|---|---|"
echo "| import of $large feeds (s) | $import_s |"
echo "| page, lists and search index of $large feeds built at start (ms) | ${build_ms:-under 1000} |"
echo "| search over $large feeds, wrk 10 connections: req/s, p50, p99 (non-2xx) | $search_rps, $search_p50, $search_p99 (${search_bad:-0}) |"
echo "| one search, \"harbour ships\" (s, curl) | $one |"
echo "| first /feeds.opml after start with $large feeds (s, bytes) | $opml_first |"
echo "| / with 500 feeds, directory / nginx (req/s, p99 ms) | $page_dir / $page_nginx |"
echo "| /feeds.opml with 500 feeds, directory / nginx (req/s, p99 ms) | $opml_dir / $opml_nginx |"
echo "| the same with gzip: / | $page_dir_gz / $page_nginx_gz |"
echo "| the same with gzip: /feeds.opml | $opml_dir_gz / $opml_nginx_gz |"
