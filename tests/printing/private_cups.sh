#!/bin/sh
# A private CUPS scheduler for the printing tests, with virtual PDF printers (cups-pdf).
#
#   private_cups.sh start DIR [refuse-resume]
#                                        start cupsd on DIR/cups.sock, wait until it answers;
#                                        with refuse-resume it refuses to resume any printer to
#                                        everyone but the user lp, as a system's policy refuses
#                                        users outside its administrators' group
#   private_cups.sh add DIR QUEUE MODEL  add a 4x6 inch PDF queue whose make-and-model is MODEL;
#                                        its jobs land as PDF files in DIR/out/QUEUE
#   private_cups.sh add-state DIR QUEUE MODEL
#                                        add a queue on the test backend state_backend.sh that
#                                        plays printer states, steered by the word in the file
#                                        DIR/control/QUEUE (see the backend); a failed job is
#                                        aborted
#   private_cups.sh stop DIR             stop cupsd and remove what start and add created
#
# Clients reach the scheduler with CUPS_SERVER=DIR/cups.sock. Every DIR is independent, so
# tests can run side by side.
set -eu

command=$1
dir=$2
refuse=${3-}
sock=$dir/cups.sock
export CUPS_SERVER="$sock"

# cups-pdf reads its output folder from a file named after the device in the system's CUPS
# folder; the device name carries DIR's own tag so that runs never share one.
device_tag() {
    printf 'y4t%s' "$(printf '%s' "$dir" | cksum | cut -d' ' -f1)"
}

# The system's filters and backends, and the test backend beside them.
server_bin() {
    mkdir -p "$dir/bin/backend"
    for part in /usr/lib/cups/*; do
        [ "$part" = /usr/lib/cups/backend ] || ln -s "$part" "$dir/bin/"
    done
    for backend in /usr/lib/cups/backend/*; do
        ln -s "$backend" "$dir/bin/backend/"
    done
    cp "$(dirname "$0")/state_backend.sh" "$dir/bin/backend/y4state"
    # Owner-only: the scheduler runs it as root, so it may read the control files.
    chmod 0700 "$dir/bin/backend/y4state"
    mkdir -p "$dir/control"
}

resume_limit() {
    [ "$refuse" = refuse-resume ] || return 0
    printf '  <Limit Resume-Printer>\n    AuthType Default\n    Require user lp\n    Order deny,allow\n  </Limit>\n'
}

start() {
    mkdir -p "$dir/root/ppd" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/out"
    chmod 0755 "$dir" "$dir/out"
    cat >"$dir/root/cupsd.conf" <<CONF
Listen $sock
LogLevel warn
Browsing No
WebInterface No
DefaultShared No
JobRetryLimit 0
MaxJobTime 60
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
$(resume_limit)
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    cat >"$dir/root/cups-files.conf" <<CONF
ServerRoot $dir/root
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice No
Sandboxing Relaxed
ServerBin $dir/bin
CONF
    server_bin
    # A session of its own: whoever runs this script may end its process group afterwards.
    setsid cupsd -f -c "$dir/root/cupsd.conf" -s "$dir/root/cups-files.conf" \
        </dev/null >"$dir/log/cupsd.out" 2>&1 &
    echo $! >"$dir/cupsd.child"
    tries=0
    until [ -S "$sock" ] && timeout 5 lpstat -r >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$(cat "$dir/cupsd.child")" 2>/dev/null; then
            echo "cupsd did not start:" >&2
            cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
            exit 1
        fi
        sleep 0.1
    done
}

add() {
    queue=$1
    model=$2
    device="$(device_tag)-$(printf '%s' "$queue" | cksum | cut -d' ' -f1)"
    mkdir -p "$dir/out/$queue"
    chmod 0777 "$dir/out/$queue"
    printf 'Out %s\nLabel 0\nTitlePref 1\n' "$dir/out/$queue" >"/etc/cups/cups-pdf-$device.conf"
    sed -e "s|^\*NickName:.*|*NickName: \"$model\"|" \
        -e "s|^\*ModelName:.*|*ModelName: \"$model\"|" \
        -e "s|^\*ShortNickName:.*|*ShortNickName: \"$model\"|" \
        /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >"$dir/queue.ppd"
    timeout 20 lpadmin -p "$queue" -E -v "cups-pdf:/$device" -P "$dir/queue.ppd" \
        -o media=Custom.4x6in -o PageSize=Custom.4x6in
}

add_state() {
    queue=$1
    model=$2
    sed -e "s|^\*NickName:.*|*NickName: \"$model\"|" \
        -e "s|^\*ModelName:.*|*ModelName: \"$model\"|" \
        -e "s|^\*ShortNickName:.*|*ShortNickName: \"$model\"|" \
        /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >"$dir/queue.ppd"
    : >"$dir/control/$queue"
    timeout 20 lpadmin -p "$queue" -E -v "y4state:$dir/control/$queue" -P "$dir/queue.ppd" \
        -o media=Custom.4x6in -o PageSize=Custom.4x6in -o printer-error-policy=abort-job
}

stop() {
    if [ -f "$dir/cupsd.child" ]; then
        pid=$(cat "$dir/cupsd.child")
        kill "$pid" 2>/dev/null || true
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/cupsd.child"
    fi
    rm -f /etc/cups/cups-pdf-"$(device_tag)"-*.conf
}

case "$command" in
start) start ;;
add) add "$3" "$4" ;;
add-state) add_state "$3" "$4" ;;
stop) stop ;;
*) echo "usage: $0 start|add|add-state|stop DIR [QUEUE MODEL]" >&2; exit 2 ;;
esac
