#!/bin/sh
# The remote configuration over HTTPS: servicetool rc-serve on 127.0.0.1 with a CA made
# for the run, a fetch that activates its entries, a rerun answered from the cache without
# the server, a failing status and a throttling one.
# Usage: rc_https.sh SERVICETOOL WORK_DIR
set -eu
tool=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf '{"entries":{"inter_ads_cd":"2"}}' > fixture.json
printf '+1 rc-fetch\n+0 rc inter_ads_cd\n' > script.txt
fixed="--utc-start 2026-01-01T00:00:00Z --dt 0.02"

fail() { echo "rc_https: $*" >&2; exit 1; }

# serve NAME ARGS...: starts rc-serve for one request and writes NAME.json for the client.
serve() {
    name=$1
    shift
    "$tool" rc-serve fixture.json --requests 1 "$@" > "$name.serve" 2>&1 &
    server=$!
    i=0
    while ! grep -q '^rc-serve: url=' "$name.serve" 2>/dev/null; do
        i=$((i + 1))
        [ $i -gt 200 ] && { kill $server 2>/dev/null; fail "$name: rc-serve did not start"; }
        sleep 0.05
    done
    url=$(sed -n 's/^rc-serve: url=\([^ ]*\) ca=.*$/\1/p' "$name.serve")
    ca=$(sed -n 's/^rc-serve: url=[^ ]* ca=\(.*\)$/\1/p' "$name.serve")
    case "$url" in https://127.0.0.1:*/rc) ;; *) fail "$name: unexpected url $url" ;; esac
    printf '{"remote_config":{"url":"%s","ca_file":"%s","timeout_ms":5000}}' "$url" "$ca" > "$name.json"
}

run() {
    name=$1
    data=$2
    "$tool" --data-dir "$data" --sdk-sim "$name.json" $fixed run script.txt > "$name.out" 2>&1 || true
}

expect() {
    grep -qF -- "$2" "$1.out" || { cat "$1.out" >&2; fail "$1: expected \"$2\""; }
}

serve ok
run ok D
wait $server || fail "ok: rc-serve failed"
expect ok "rc-fetch: Success"
expect ok "rc: inter_ads_cd source=Remote value=2"

# The server is gone; within the cache expiry the same values come back, without a request.
cp ok.json again.json
run again D
expect again "rc-fetch: Success"
expect again "rc: inter_ads_cd source=Remote value=2"
if grep -q 'Net: GET' again.out; then fail "again: a request was made"; fi

serve status500 --status 500
run status500 D500
wait $server || fail "status500: rc-serve failed"
expect status500 "rc-fetch: Failure"
expect status500 "Fetch failed for unknown reason"
expect status500 "rc: inter_ads_cd source=None value="
[ ! -e D500/RemoteConfig/fetched.json ] || fail "status500: a failed fetch left a cache"

serve throttled --status 429 --retry-after 60
run throttled D429
wait $server || fail "throttled: rc-serve failed"
expect throttled "rc-fetch: Failure"
expect throttled "Fetch throttled until 01/01/2026 00:01:00"
echo "rc_https: ok"
