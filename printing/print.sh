# Print script of the booth on Linux, run as `sh -c <this text>` with
#   Y4_MODE   "list", "status", "resume" (any letter case) or "print"
#   Y4_QUEUE  the queue to print on, report or resume (empty in list mode)
#   Y4_PHOTO  the JPEG file to print (print mode)
# List mode writes the candidate queues as one compact JSON array. Print mode prints the picture
# once, covering the page, exits 0 only when CUPS has taken the job into the queue and then
# writes "job ID" with the job's number. Status mode writes the queue's state in lines:
#   queue STATE ACCEPTING   STATE idle, printing or stopped; ACCEPTING accepting or rejecting
#   reason KEYWORD SEVERITY each state reason (media-empty, paused ...), SEVERITY error,
#                           warning or report ("none" is not written)
#   job ID STATE            the newest 20 jobs of the queue, oldest first; STATE pending, held,
#                           processing, stopped, canceled, aborted or completed
# or the one line "queue missing" when no such queue is installed. Resume mode enables a
# stopped queue so that its waiting jobs print.
set -eu
export LC_ALL=C.UTF-8
# cupsenable lives in /usr/sbin, which a desktop user's PATH often lacks.
export PATH="$PATH:/usr/sbin:/sbin"

fail() {
    printf '%s\n' "$1" >&2
    exit 1
}

scheduler_answers() {
    [ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ]
}

# Every error of the print system stops the script; a scheduler that is not running would
# otherwise look like a system without printers.
scheduler_answers || fail "Print system unavailable"

# The queues installed on this system, one name a line, in the scheduler's order. Printers
# that are only seen on the network are not queues of this system. Queue names hold no white
# space, so each "device for NAME: URI" line names its queue plainly.
installed_queues() {
    if ! report=$(lpstat -v 2>&1); then
        # lpstat fails with this message on a system without any queue.
        [ "$report" = "lpstat: No destinations added." ] || fail "Print queues unreadable"
        return 0
    fi
    printf '%s\n' "$report" | sed -n 's/^device for \([^ ]*\): .*/\1/p'
}

# The options line of a queue, as `lpoptions` shows it; empty when the scheduler does not
# know the queue (lpoptions then still succeeds).
queue_options() {
    lpoptions -p "$1" 2>/dev/null || true
}

# The make-and-model inside an options line. lpoptions quotes a value that holds spaces but
# does not escape quotes inside it, so the line cannot be split into options in general.
# Options are sorted by name: the description and the location come before the
# make-and-model and the options after it hold no spaces, so the last
# " printer-make-and-model=" starts the real one.
make_and_model() {
    printf '%s\n' "$1" |
        sed -n 's/.* printer-make-and-model=\(.*\) printer-\(mandatory-job-attributes\|state\)=.*/\1/p' |
        sed "s/^'\\(.*\\)'\$/\\1/"
}

# Whether the queue's name, one space and its make-and-model name an RX1.
names_an_rx1() {
    printf '%s %s\n' "$1" "$(make_and_model "$2")" | grep -Eiq 'RX[ -]?1'
}

# Queues whose name, one space and make-and-model name an RX1, in the scheduler's order. A
# queue removed while the list is read is left out; a scheduler that stops answering
# meanwhile fails the run, since the list would be cut short.
candidates() {
    queues=$(installed_queues) || exit 1
    while IFS= read -r name; do
        [ -n "$name" ] || continue
        options=$(queue_options "$name")
        if [ -z "$options" ]; then
            scheduler_answers || fail "Print system unavailable"
            continue
        fi
        if names_an_rx1 "$name" "$options"; then
            printf '%s\n' "$name"
        fi
    done <<QUEUES
$queues
QUEUES
}

# Whether the queue is enabled and accepts jobs, from the first line of lpstat's answers. They
# start with the queue's name, which holds no spaces, so no description or reason text (on
# the lines after) can stand in for them.
queue_takes_jobs() {
    state=$(lpstat -p "$1" 2>/dev/null) || return 1
    accepting=$(lpstat -a "$1" 2>/dev/null) || return 1
    case "$state" in
    "printer $1 is idle. "* | "printer $1 now printing "*) ;;
    *) return 1 ;;
    esac
    case "$accepting" in
    "$1 accepting requests "*) return 0 ;;
    *) return 1 ;;
    esac
}

json_list() {
    separator=""
    printf '['
    while IFS= read -r name; do
        escaped=$(printf '%s' "$name" | sed 's/\\/\\\\/g; s/"/\\"/g; s/	/\\t/g')
        printf '%s"%s"' "$separator" "$escaped"
        separator=","
    done
    printf ']\n'
}

# Reads one unsigned byte at offset $2 of file $1; nothing at the end of the file.
byte_at() {
    od -An -tu1 -v -j "$2" -N 1 "$1" | tr -d ' \n'
}

# "WIDTH HEIGHT" of a JPEG from its frame header; the image data is not read.
jpeg_size() {
    file=$1
    [ "$(byte_at "$file" 0)" = 255 ] && [ "$(byte_at "$file" 1)" = 216 ] || return 1
    at=2
    segments=0
    while [ $segments -lt 10000 ]; do
        segments=$((segments + 1))
        [ "$(byte_at "$file" $at)" = 255 ] || return 1
        marker=$(byte_at "$file" $((at + 1)))
        [ -n "$marker" ] || return 1
        case $marker in
        255) at=$((at + 1)); continue ;;         # fill byte
        1 | 208 | 209 | 210 | 211 | 212 | 213 | 214 | 215) at=$((at + 2)); continue ;;
        217 | 218) return 1 ;;                   # end of image or scan before any frame
        esac
        high=$(byte_at "$file" $((at + 2)))
        low=$(byte_at "$file" $((at + 3)))
        [ -n "$high" ] && [ -n "$low" ] || return 1
        length=$((high * 256 + low))
        [ $length -ge 2 ] || return 1
        case $marker in
        192 | 193 | 194 | 195 | 197 | 198 | 199 | 201 | 202 | 203 | 205 | 206 | 207)
            h1=$(byte_at "$file" $((at + 5))); h2=$(byte_at "$file" $((at + 6)))
            w1=$(byte_at "$file" $((at + 7))); w2=$(byte_at "$file" $((at + 8)))
            [ -n "$h1" ] && [ -n "$h2" ] && [ -n "$w1" ] && [ -n "$w2" ] || return 1
            printf '%s %s\n' $((w1 * 256 + w2)) $((h1 * 256 + h2))
            return 0
            ;;
        esac
        at=$((at + 2 + length))
    done
    return 1
}

# CUPS describes paper upright; a queue prints on landscape pages only when its default
# orientation says so (4: turned counter-clockwise, 5: clockwise). The option sorts before
# every "printer-" option, so only the part of the line before them is read: the description,
# the location and the make-and-model come after.
page_orientation() {
    case " ${1%% printer-*} " in
    *" orientation-requested=4 "*) echo 4 ;;
    *" orientation-requested=5 "*) echo 5 ;;
    *) echo 3 ;;
    esac
}

# The orientation to ask for: the page's own, or the picture turned 90 degrees clockwise on
# it when the picture is landscape and the page is not, or the reverse.
orientation_for() {
    page=$1
    picture_landscape=$2
    case "$page:$picture_landscape" in
    3:yes) echo 5 ;;   # turned clockwise onto the upright page
    3:no) echo 3 ;;    # upright; keeps CUPS from turning it by itself
    4:yes) echo 4 ;;
    4:no) echo 3 ;;    # counter-clockwise page, turned back clockwise
    5:yes) echo 5 ;;
    5:no) echo 6 ;;    # clockwise page, turned clockwise once more
    esac
}

print_photo() {
    queue=${Y4_QUEUE-}
    photo=${Y4_PHOTO-}
    case "$queue" in "" | *"
"*) fail "RX1 queue unavailable" ;; esac
    queues=$(installed_queues) || exit 1
    chosen=$(printf '%s\n' "$queues" | grep -ixF -m 1 -- "$queue") || fail "RX1 queue unavailable"
    options=$(queue_options "$chosen")
    [ -n "$options" ] && names_an_rx1 "$chosen" "$options" || fail "RX1 queue unavailable"
    queue_takes_jobs "$chosen" || fail "RX1 queue unavailable"
    [ -f "$photo" ] && [ -r "$photo" ] || fail "Picture unreadable"
    size=$(jpeg_size "$photo") || fail "Picture unreadable"
    width=${size% *}
    height=${size#* }
    [ "$width" -gt 0 ] && [ "$height" -gt 0 ] || fail "Picture unreadable"
    landscape=no
    [ "$width" -gt "$height" ] && landscape=yes
    orientation=$(orientation_for "$(page_orientation "$options")" $landscape)
    request=$(lp -d "$chosen" -t "Y4 Ruzuvar" -n 1 -o print-scaling=fill \
        -o orientation-requested="$orientation" "$photo") || fail "Printing failed"
    # "request id is QUEUE-NUMBER (1 file(s))": the number is the job's id on the scheduler.
    id=$(printf '%s\n' "$request" | sed -n 's/^request id is .*-\([0-9][0-9]*\) .*/\1/p' | head -n 1)
    [ -z "$id" ] || printf 'job %s\n' "$id"
}

# The installed queue named in Y4_QUEUE (in any letter case); empty when there is none.
named_queue() {
    case "${Y4_QUEUE-}" in "" | *"
"*) return 0 ;; esac
    queues=$(installed_queues) || exit 1
    printf '%s\n' "$queues" | grep -ixF -m 1 -- "$Y4_QUEUE" || true
}

# A text with every byte but letters, digits and "-._~" written as %XX, for a URI.
uri_encoded() {
    printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' '\n\n' | while IFS= read -r byte; do
        case "$byte" in
        "") ;;
        2d | 2e | 5f | 7e | 3[0-9] | 4[1-9a-f] | 5[0-9a] | 6[1-9a-f] | 7[0-9a])
            printf "\\$(printf '%03o' "0x$byte")" ;;
        *) printf '%%%s' "$(printf '%s' "$byte" | tr '[:lower:]' '[:upper:]')" ;;
        esac
    done
}

# The queue's address on the scheduler lpstat talks to: a local socket's path goes into the
# host part of the URI with its slashes encoded.
queue_uri() {
    server=$(lpstat -H) || fail "Print system unavailable"
    case "$server" in
    /*) server=$(printf '%s' "$server" | sed 's|/|%2F|g') ;;
    esac
    printf 'ipp://%s/printers/%s\n' "$server" "$(uri_encoded "$1")"
}

# Asks the scheduler with ipptool; the request is read from standard input. Writes the
# comma-separated values of the DISPLAY lines, one record a line after a header line.
ipp_ask() {
    ipptool -c "$1" /dev/stdin 2>&1
}

printer_attributes() {
    ipp_ask "$1" <<'REQUEST'
{
OPERATION Get-Printer-Attributes
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR keyword requested-attributes printer-state,printer-is-accepting-jobs,printer-state-reasons
STATUS successful-ok
DISPLAY printer-state
DISPLAY printer-is-accepting-jobs
DISPLAY printer-state-reasons
}
REQUEST
}

queue_jobs() {
    ipp_ask "$1" <<'REQUEST'
{
OPERATION Get-Jobs
GROUP operation-attributes-tag
ATTR charset attributes-charset utf-8
ATTR naturalLanguage attributes-natural-language en
ATTR uri printer-uri $uri
ATTR keyword which-jobs all
ATTR keyword requested-attributes job-id,job-state
STATUS successful-ok
DISPLAY job-id
DISPLAY job-state
}
REQUEST
}

# "reason KEYWORD SEVERITY" for each state reason, the severity taken from the keyword's
# suffix (a keyword without one is an error).
reason_lines() {
    printf '%s\n' "$1" | tr ',' '\n' | while IFS= read -r reason; do
        case "$reason" in
        "" | none) ;;
        *-error) printf 'reason %s error\n' "${reason%-error}" ;;
        *-warning) printf 'reason %s warning\n' "${reason%-warning}" ;;
        *-report) printf 'reason %s report\n' "${reason%-report}" ;;
        *) printf 'reason %s error\n' "$reason" ;;
        esac
    done
}

queue_status() {
    chosen=$(named_queue)
    if [ -z "$chosen" ]; then
        printf 'queue missing\n'
        return 0
    fi
    uri=$(queue_uri "$chosen")
    # The jobs first, the queue's state after them: a reader of the lines learns why a job
    # waits or ended from the reasons, so these must be at least as new as the jobs' states.
    # Asked the other way round, a reason the scheduler set between the two questions (the
    # one that stopped the queue and put the job back to pending) would be missing.
    jobs=$(queue_jobs "$uri") || fail "Queue jobs unreadable"
    attributes=$(printer_attributes "$uri") || fail "Queue state unreadable"
    # The header line first, then one record: STATE,ACCEPTING,REASONS where the reasons of
    # more than one are quoted and separated by commas.
    record=$(printf '%s\n' "$attributes" | sed -n 2p | tr -d '"')
    state=${record%%,*}
    rest=${record#*,}
    accepting=${rest%%,*}
    reasons=${rest#*,}
    case "$state" in
    idle) ;;
    processing) state=printing ;;
    stopped) ;;
    *) fail "Queue state unreadable" ;;
    esac
    case "$accepting" in
    true) accepting=accepting ;;
    false) accepting=rejecting ;;
    *) fail "Queue state unreadable" ;;
    esac
    printf 'queue %s %s\n' "$state" "$accepting"
    reason_lines "$reasons"
    printf '%s\n' "$jobs" | sed -n '2,$p' | tail -n 20 | while IFS=, read -r id job_state; do
        case "$id:$job_state" in
        *[!0-9]*:* | :*) ;;
        *:pending | *:held | *:processing | *:stopped | *:canceled | *:aborted | *:completed)
            printf 'job %s %s\n' "$id" "$job_state" ;;
        esac
    done
}

# Enables the queue again. The scheduler refuses users who may not administer printers; on
# Debian that is whoever is not in the lpadmin group.
resume_queue() {
    chosen=$(named_queue)
    [ -n "$chosen" ] || fail "RX1 queue unavailable"
    if ! answer=$(cupsenable "$chosen" 2>&1); then
        printf '%s\n' "$answer" >&2
        case "$answer" in
        *Forbidden* | *orbidden* | *nauthorized* | *"not authorized"* | *"Not allowed"*)
            fail "Resume forbidden" ;;
        *) fail "Resume failed" ;;
        esac
    fi
}

# The whole list first: a failure while it is collected must fail the run, not cut it short.
list_queues() {
    names=$(candidates) || exit 1
    if [ -z "$names" ]; then
        printf '[]\n'
    else
        printf '%s\n' "$names" | json_list
    fi
}

case "$(printf '%s' "${Y4_MODE-}" | tr '[:upper:]' '[:lower:]')" in
list) list_queues ;;
status) queue_status ;;
resume) resume_queue ;;
*) print_photo ;;
esac
