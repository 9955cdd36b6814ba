#!/usr/bin/env bash
# The stand-in engine against curl, both fetching from a local nginx over the
# loopback interface, alternating run by run:
#   - 100 files of 10 MiB, 3 and 10 at a time (curl --parallel --parallel-max N);
#   - one file of 1 GiB, with the engine's peak memory meanwhile;
#   - the API's answer times idle and under 3 full-speed downloads, for the two
#     calls of the program's list refresh: statusDownloads, and getPackageInfo
#     for each package; beside them the floor of this machine, a second nginx
#     answering a tiny file under the same load;
#   - deletePackages with 200,000 ids that name nothing, against the 2 s the
#     program waits for an answer;
#   - the bytes fetched again when the 1 GiB file is stopped at about 50 % and
#     started again: the engine's stopDownloads and restartFile, beside curl
#     ended and run again with -C -.
# Every downloaded file's sha256 is checked. Prints medians and ratios.
#
#   benchmarks/engine-vs-curl.sh [runs]     (default 5)
#
# The engine is $BUILD_DIR/pyload-dist/pyLoadCore (BUILD_DIR defaults to build);
# ENGINE=<path> measures another one. nginx and curl are installed with apt-get
# when missing (through sudo unless run as root).
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/${BUILD_DIR:-build}
engine=${ENGINE:-$build/pyload-dist/pyLoadCore}
runs=${1:-5}
api_calls=500
small_files=100

conf_template=$root/src/qml/templates/pyload.conf
db_template=$build/src/qml/templates/files.db
password_file=$build/src/qml/templates/default-engine-password

install_missing() {
    local missing=()
    command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
    command -v curl >/dev/null || missing+=(curl)
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}" >&2 ||
        { $sudo apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}" >&2; }
}

for file in "$engine" "$db_template" "$password_file"; do
    [ -e "$file" ] || { echo "missing $file: build first (cmake --build ${BUILD_DIR:-build})" >&2; exit 1; }
done
install_missing
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
password=$(cat "$password_file")

work=$(mktemp -d "${TMPDIR:-/tmp}/engine-vs-curl.XXXXXX")
engine_pid=""
cleanup() {
    [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null || true
    local server
    for server in nginx floor; do
        [ -f "$work/$server.pid" ] && kill "$(cat "$work/$server.pid")" 2>/dev/null || true
    done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

now() { echo "$EPOCHREALTIME"; }
between() { awk -v start="$1" -v end="$2" 'BEGIN { printf "%.4f\n", end - start }'; }
elapsed() { between "$1" "$(now)"; }

# A port below the range the system hands out to outgoing connections, which
# nothing listens on.
free_port() {
    local lowest port
    lowest=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
    while :; do
        port=$((10000 + RANDOM % (lowest - 10000)))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
}

# Percent-encodes what a URL holds, as the program does for a form value.
encode() { printf '%s' "$1" | sed -e 's/%/%25/g' -e 's/:/%3A/g' -e 's#/#%2F#g' -e 's/?/%3F/g' -e 's/=/%3D/g' -e 's/&/%26/g'; }

# --- what is served --------------------------------------------------------
echo "preparing $small_files files of 10 MiB and one of 1 GiB in $work" >&2
chmod 755 "$work"
mkdir -p "$work/www/small"
for i in $(seq -f '%03g' 1 $small_files); do
    head -c $((10 << 20)) /dev/urandom >"$work/www/small/f$i.bin"
done
head -c $((1 << 30)) /dev/urandom >"$work/www/big.bin"
# The load under which the API is timed: downloads that outlast the timing
# (a sparse file takes no disk space; what the engine writes of it is deleted).
truncate -s 16G "$work/www/load.bin"
echo "[]" >"$work/www/tiny.json"
chmod -R a+rX "$work/www"
(cd "$work/www/small" && sha256sum -- *.bin) >"$work/small.sha256"
big_sum=$(sha256sum "$work/www/big.bin" | cut -d' ' -f1)

# An nginx of its own, as a daemon that cleanup() ends.
start_nginx() { # name workers port
    local user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    cat >"$work/$1.conf" <<CONF
$user_line
worker_processes $2;
daemon on;
pid $work/$1.pid;
error_log $work/$1-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 10000;
    client_body_temp_path $work/$1-body;
    proxy_temp_path $work/$1-proxy;
    fastcgi_temp_path $work/$1-fastcgi;
    uwsgi_temp_path $work/$1-uwsgi;
    scgi_temp_path $work/$1-scgi;
    types { application/octet-stream bin; application/json json; }
    log_format sent '\$body_bytes_sent';
    server {
        listen 127.0.0.1:$3;
        root $work/www;
        # What is sent below /resume/ is counted, also for an answer cut short.
        location /resume/ { alias $work/www/; access_log $work/$1-resume.log sent; }
        # Any name below /load/ is the one load file, so that downloads under load
        # have names of their own.
        location /load/ { try_files /load.bin =404; }
    }
}
CONF
    "$nginx_bin" -c "$work/$1.conf" -p "$work" >/dev/null
}

nginx_port=$(free_port)
start_nginx nginx 2 "$nginx_port"
served=http://127.0.0.1:$nginx_port
# The floor the machine sets for an answer over the loopback interface: a second
# nginx, which takes no part in the downloads, answers a tiny file the same way
# the engine answers (over a connection kept open from call to call), idle and
# under the same load.
floor_port=$(free_port)
start_nginx floor 1 "$floor_port"
floor_url=http://127.0.0.1:$floor_port/tiny.json

# --- the engine --------------------------------------------------------------
api_port=""
session=""
api() { curl -s --max-time 10 --data-raw "session=$session${2:-}" "http://127.0.0.1:$api_port/api/$1"; }

set_option() { # option value file
    sed -i -E "s/^(\t[^ ]+ $1 : \"[^\"]*\" = ).*\r\$/\1$2\r/" "$3"
}

start_engine() { # max_downloads
    local folder=$work/engine
    rm -rf "$folder" "$work/downloads"
    mkdir -p "$folder" "$work/downloads"
    cp "$conf_template" "$folder/pyload.conf"
    cp "$db_template" "$folder/files.db"
    chmod u+w "$folder/pyload.conf" "$folder/files.db"
    api_port=$(free_port)
    sed -i -E "s/^(\tint port : \"Port\" = )52513\r\$/\1$api_port\r/" "$folder/pyload.conf"
    set_option max_downloads "$1" "$folder/pyload.conf"
    set_option min_free_space 0 "$folder/pyload.conf"
    set_option download_folder "${work//\//\\/}\/downloads" "$folder/pyload.conf"
    "$engine" --configdir="$folder" >"$work/engine.log" 2>&1 &
    engine_pid=$!
    until [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$api_port/")" = 200 ]; do
        sleep 0.05
        kill -0 "$engine_pid" 2>/dev/null || { cat "$work/engine.log" >&2; echo "the engine did not start" >&2; exit 1; }
    done
    session=""
    session=$(curl -s --data-raw "username=Vesperfly" --data-urlencode "password=$password" \
        "http://127.0.0.1:$api_port/api/login" | tr -d '"')
    [ "$session" != false ] && [ -n "$session" ] || { echo "login failed" >&2; exit 1; }
}

# kill takes the session; an engine that does not end by it ends by SIGTERM,
# which it takes as its kill.
stop_engine() {
    [ "$(api kill)" = true ] || kill "$engine_pid" 2>/dev/null || true
    wait "$engine_pid" 2>/dev/null || true
    engine_pid=""
}

# The fields of an addPackage call, made before a clock starts.
package_fields() { # name url...
    local name=$1 links="" url
    shift
    for url in "$@"; do links+=${links:+,}\"$(encode "$url")\"; done
    echo "&name=\"$name\"&links=[$links]"
}

# Waits without starting a process, so that the waiting costs the measured
# programs nothing.
mkfifo "$work/pause"
exec {pause_fd}<>"$work/pause"
pause() { read -rt "$1" -u "$pause_fd" || true; }

# Runs the check every 5 ms until it holds; ends the benchmark when it still
# does not after that many seconds.
wait_until() { # seconds failure check...
    local deadline=$((EPOCHSECONDS + $1)) failure=$2
    shift 2
    until "$@"; do
        [ "$EPOCHSECONDS" -lt "$deadline" ] || { echo "$failure" >&2; exit 1; }
        pause 0.005
    done
}

has_files() { local files=("$1"/*.bin); [ ${#files[@]} -ge "$2" ]; } # folder count
links_done() { [ "$(api getPackageInfo "&pid=$1" | grep -o '"linksdone":[0-9]*' | cut -d: -f2)" = "$2" ]; } # pid count

# Waits until the package's files are all in place (a file gets its name once it
# is complete) and says when; then the engine must report the package done.
wait_for_package() { # pid links folder → seconds since the epoch
    shopt -s nullglob
    wait_until 600 "package $1 did not finish" has_files "$3" "$2"
    now
    wait_until 600 "package $1 did not finish" links_done "$1" "$2"
}

verified=0
check_small() { # folder
    (cd "$1" && sha256sum --quiet -c "$work/small.sha256") || { echo "checksum mismatch in $1" >&2; exit 1; }
    verified=$((verified + small_files))
}
check_big() { # file
    [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$big_sum" ] || { echo "checksum mismatch: $1" >&2; exit 1; }
    verified=$((verified + 1))
}

small_urls() { for i in $(seq -f '%03g' 1 $small_files); do echo "$served/small/f$i.bin"; done; }

# --- the measurements ----------------------------------------------------------
engine_many() { # parallel → seconds
    start_engine "$1"
    local start pid finished fields
    mapfile -t urls < <(small_urls)
    fields=$(package_fields many "${urls[@]}")
    start=$(now)
    pid=$(api addPackage "$fields")
    finished=$(wait_for_package "$pid" $small_files "$work/downloads/many")
    stop_engine
    check_small "$work/downloads/many"
    between "$start" "$finished"
}

curl_many() { # parallel → seconds
    rm -rf "$work/curl" && mkdir -p "$work/curl"
    local start seconds
    mapfile -t urls < <(small_urls)
    start=$(now)
    curl -s --no-progress-meter --fail --parallel --parallel-max "$1" --output-dir "$work/curl" --remote-name-all "${urls[@]}"
    seconds=$(elapsed "$start")
    check_small "$work/curl"
    echo "$seconds"
}

engine_big() { # → "seconds peak-KiB"
    start_engine 3
    local start pid finished peak fields
    fields=$(package_fields big "$served/big.bin")
    start=$(now)
    pid=$(api addPackage "$fields")
    finished=$(wait_for_package "$pid" 1 "$work/downloads/big")
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$engine_pid/status")
    stop_engine
    check_big "$work/downloads/big/big.bin"
    rm -f "$work/downloads/big/big.bin"
    echo "$(between "$start" "$finished") $peak"
}

curl_big() {
    rm -rf "$work/curl" && mkdir -p "$work/curl"
    local start seconds
    start=$(now)
    curl -s --fail -o "$work/curl/big.bin" "$served/big.bin"
    seconds=$(elapsed "$start")
    check_big "$work/curl/big.bin"
    rm -f "$work/curl/big.bin"
    echo "$seconds"
}

# Answer times in ms of one request, made $api_calls times, one per line, from
# one curl process.
answer_times() { # url curl-config-line
    local config=$work/calls.curl
    : >"$config"
    for call in $(seq $api_calls); do
        [ "$call" -eq 1 ] || echo next >>"$config"
        printf 'url = "%s"\n%s\noutput = "/dev/null"\nwrite-out = "%%{time_total}\\n"\n' "$1" "$2" >>"$config"
    done
    curl -s -K "$config" | awk '{ printf "%.4f\n", $1 * 1000 }'
}

api_times() { # method fields
    answer_times "http://127.0.0.1:$api_port/api/$1" "data-raw = \"session=$session$2\""
}

# The two calls of the program's list refresh: statusDownloads, and getPackageInfo
# for each package, and the floor; appends their times to <name>-<state>.ms.
refresh_times() { # state pid
    api_times statusDownloads "" >>"$work/statusDownloads-$1.ms"
    api_times getPackageInfo "&pid=$2" >>"$work/getPackageInfo-$1.ms"
    answer_times "$floor_url" "" >>"$work/floor-$1.ms"
}

# Seconds the engine takes to answer one call with 200,000 unknown ids.
long_list_time() {
    [ -f "$work/ids" ] || { printf '['; seq -s, 1000 200999 | tr -d '\n'; printf ']'; } >"$work/ids"
    { printf 'session=%s&pids=' "$session"; cat "$work/ids"; } |
        curl -s -o /dev/null -w '%{time_total}\n' --max-time 60 --data-binary @- \
            "http://127.0.0.1:$api_port/api/deletePackages"
}

# Bytes sent below /resume/ beyond one whole file, once the server has logged
# the answers it sent.
fetched_again() { # answers → bytes
    wait_until 10 "nginx did not log the answers" logged "$1"
    awk -v whole=$((1 << 30)) '{ sent += $1 } END { print sent - whole }' "$work/nginx-resume.log"
}
logged() { [ "$(wc -l <"$work/nginx-resume.log")" -ge "$1" ]; } # answers
half_there() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge $((1 << 29)) ]; } # file

engine_resume() { # → bytes fetched again
    start_engine 3
    : >"$work/nginx-resume.log"
    local pid fid folder=$work/downloads/resume
    pid=$(api addPackage "$(package_fields resume "$served/resume/big.bin")")
    fid=$(api getPackageInfo "&pid=$pid" | grep -o '"fids":\[[0-9]*' | grep -o '[0-9]*$')
    wait_until 600 "the download did not reach half" half_there "$folder/big.bin.part"
    api stopDownloads "&fids=[$fid]" >/dev/null
    api restartFile "&fid=$fid" >/dev/null
    wait_for_package "$pid" 1 "$folder" >/dev/null
    stop_engine
    check_big "$folder/big.bin"
    rm -f "$folder/big.bin"
    fetched_again 2
}

curl_resume() { # → bytes fetched again
    rm -rf "$work/curl" && mkdir -p "$work/curl"
    : >"$work/nginx-resume.log"
    local file=$work/curl/big.bin curl_pid
    curl -s -o "$file" "$served/resume/big.bin" &
    curl_pid=$!
    wait_until 600 "curl did not reach half" half_there "$file"
    kill "$curl_pid"
    wait "$curl_pid" || true
    curl -s --fail -C - -o "$file" "$served/resume/big.bin"
    check_big "$file"
    rm -f "$file"
    fetched_again 2
}

downloading() { [ "$(api statusDownloads | grep -o '"status":12' | wc -l)" -eq "$1" ]; } # count

# The same package, first while nothing runs, then while its three links download.
api_idle_and_loaded() {
    start_engine 0
    local urls=() pid
    for i in 1 2 3; do urls+=("$served/load/$i.bin"); done
    pid=$(api addPackage "$(package_fields load "${urls[@]}")")
    refresh_times idle "$pid"
    long_list_time >>"$work/long-list.s"
    api setConfigValue '&category="download"&option="max_downloads"&value="3"' >/dev/null
    wait_until 10 "the downloads did not start" downloading 3
    refresh_times loaded "$pid"
    downloading 3 || echo "warning: the load ended before the API calls did" >&2
    api deletePackages "&pids=[$pid]" >/dev/null
    stop_engine
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
percentile() { sort -g | awk -v p="$1" '{ v[NR] = $1 } END { i = int(p * NR + 0.999999); if (i < 1) i = 1; print v[i] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
compare() { # label engine-seconds curl-seconds goal
    printf '%-32s engine %7.3f s   curl %7.3f s   ratio %s   (goal <= %s)\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"
}

for run in $(seq "$runs"); do
    echo "run $run of $runs" >&2
    engine_many 3 >>"$work/engine-3.s"
    curl_many 3 >>"$work/curl-3.s"
    curl_many 10 >>"$work/curl-10.s"
    engine_many 10 >>"$work/engine-10.s"
    engine_big >>"$work/engine-big.s"
    curl_big >>"$work/curl-big.s"
    api_idle_and_loaded
    engine_resume >>"$work/engine-resume.bytes"
    curl_resume >>"$work/curl-resume.bytes"
done

peak=$(cut -d' ' -f2 "$work/engine-big.s" | sort -n | tail -1)

echo "engine: $engine; $runs runs each, medians; $verified files checked by sha256"
compare "100 x 10 MiB, 3 at a time" "$(median <"$work/engine-3.s")" "$(median <"$work/curl-3.s")" 1.00
compare "100 x 10 MiB, 10 at a time" "$(median <"$work/engine-10.s")" "$(median <"$work/curl-10.s")" 1.00
compare "1 GiB file" "$(cut -d' ' -f1 "$work/engine-big.s" | median)" "$(median <"$work/curl-big.s")" 0.85
for method in statusDownloads getPackageInfo floor; do
    for level in 50 99; do
        idle=$(percentile "0.$level" <"$work/$method-idle.ms")
        loaded=$(percentile "0.$level" <"$work/$method-loaded.ms")
        goal=""
        [ "$level" = 99 ] && [ "$method" != floor ] && goal="   (goal <= 1.30)"
        label="API p$level ($method)"
        [ "$method" = floor ] && label="floor p$level (nginx, tiny file)"
        printf '%-32s idle %.3f ms   3 downloads %.3f ms   ratio %s%s\n' \
            "$label" "$idle" "$loaded" "$(ratio "$loaded" "$idle")" "$goal"
    done
done
printf '%-32s engine %7.3f s   (the program waits 2 s)\n' \
    "deletePackages, 200,000 ids" "$(median <"$work/long-list.s")"
printf '%-32s engine %.2f MiB   curl -C - %.2f MiB\n' "fetched again, stop at 50 %" \
    "$(median <"$work/engine-resume.bytes" | awk '{ print $1 / 1048576 }')" \
    "$(median <"$work/curl-resume.bytes" | awk '{ print $1 / 1048576 }')"
printf '%-32s %.1f MiB   (goal <= 40)\n' "engine peak memory, 1 GiB file" "$(awk -v kib="$peak" 'BEGIN { print kib / 1024 }')"
