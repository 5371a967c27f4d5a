# Directory server for the demo: slapd on a loopback port serving an LDIF,
# with the schema and configuration template in demo/ldap/.
# Source this file; it changes nothing in the caller's environment.
#
#   uri=$(kvr_slapd_start <ldif> <workdir>)   # prints ldap://127.0.0.1:PORT/
#   kvr_slapd_stop <workdir>

KVR_SLAPD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

kvr_slapd_start() {
    local ldif=$1 work=$2 slapd=${KVR_SLAPD:-/usr/sbin/slapd} slapadd=${KVR_SLAPADD:-/usr/sbin/slapadd}
    local suffix port uri attempt
    if [ ! -r "$ldif" ] || [ -z "$work" ]; then
        echo "kvr_slapd_start: usage: kvr_slapd_start <readable ldif> <workdir>" >&2
        return 1
    fi
    kvr_slapd_stop "$work"
    mkdir -p "$work" && work=$(cd "$work" && pwd) || return 1
    rm -rf "$work/db" && mkdir "$work/db" || return 1
    suffix=$(sed -n 's/^dn: *//p' "$ldif" | head -n 1)
    if [ -z "$suffix" ]; then
        echo "kvr_slapd_start: no entry in $ldif" >&2
        return 1
    fi
    printf 'dn:\nconfigurationNamingContext: CN=Configuration,%s\ndefaultNamingContext: %s\n' \
        "$suffix" "$suffix" >"$work/rootdse.ldif"
    sed -e "s|@SCHEMADIR@|$KVR_SLAPD_ROOT/demo/ldap|g" -e "s|@WORKDIR@|$work|g" -e "s|@SUFFIX@|$suffix|g" \
        "$KVR_SLAPD_ROOT/demo/ldap/slapd.conf.in" >"$work/slapd.conf" || return 1
    if ! "$slapadd" -q -f "$work/slapd.conf" -l "$ldif" >"$work/slapadd.log" 2>&1; then
        echo "kvr_slapd_start: loading $ldif failed:" >&2
        cat "$work/slapadd.log" >&2
        return 1
    fi
    # A random port can be taken meanwhile; slapd then fails and we try another.
    for attempt in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            continue
        fi
        uri="ldap://127.0.0.1:$port/"
        # slapd detaches once it listens and leaves its pid in the work folder.
        if "$slapd" -f "$work/slapd.conf" -h "$uri" >>"$work/slapd.log" 2>&1; then
            for _ in $(seq 50); do
                if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
                    echo "$uri"
                    return 0
                fi
                sleep 0.1
            done
            kvr_slapd_stop "$work"
        fi
    done
    echo "kvr_slapd_start: slapd did not start, see $work/slapd.log" >&2
    return 1
}

kvr_slapd_stop() {
    local work=$1 pid
    [ -r "$work/slapd.pid" ] || return 0
    pid=$(cat "$work/slapd.pid")
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    rm -f "$work/slapd.pid"
}
