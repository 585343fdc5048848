# Print script of the booth on Linux, run as `sh -c <this text>` with
#   Y4_MODE   "list" (any letter case) or "print"
#   Y4_QUEUE  the queue to print on (print mode)
#   Y4_PHOTO  the JPEG file to print (print mode)
# List mode writes the candidate queues as one compact JSON array. Print mode prints the picture
# once, covering the page, and exits 0 only when CUPS has taken the job into the queue.
set -eu
export LC_ALL=C.UTF-8

fail() {
    printf '%s\n' "$1" >&2
    exit 1
}

# Every error of the print system stops the script; a scheduler that is not running would
# otherwise look like a system without printers.
[ "$(lpstat -r 2>/dev/null)" = "scheduler is running" ] || fail "Print system unavailable"

# The options line of a queue, as `lpoptions` shows it.
queue_options() {
    lpoptions -p "$1" 2>/dev/null
}

# The make-and-model inside an options line. Its value is quoted when it holds spaces and
# is followed by the options that sort after it.
make_and_model() {
    printf '%s\n' "$1" |
        sed -n 's/.* printer-make-and-model=\(.*\) printer-\(mandatory-job-attributes\|state\)=.*/\1/p' |
        sed "s/^'\\(.*\\)'\$/\\1/"
}

# The options line without the make-and-model, so that its text cannot pose as an option.
other_options() {
    printf '%s\n' "$1" |
        sed 's/ printer-make-and-model=.* printer-\(mandatory-job-attributes\|state\)=/ printer-\1=/'
}

# Queues whose name, one space and make-and-model name an RX1, in the scheduler's order.
# Instances ("queue/instance") are settings of a queue, not queues of their own.
candidates() {
    lpstat -e 2>/dev/null | while IFS= read -r name; do
        case "$name" in */*) continue ;; esac
        options=$(queue_options "$name") || fail "Queue $name unreadable"
        if printf '%s %s\n' "$name" "$(make_and_model "$options")" | grep -Eiq 'RX[ -]?1'; then
            printf '%s\n' "$name"
        fi
    done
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
# orientation says so (4: turned counter-clockwise, 5: clockwise).
page_orientation() {
    case " $(other_options "$1") " in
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
    all=$(candidates) || exit 1
    chosen=$(printf '%s\n' "$all" | grep -ixF -m 1 -- "$queue") || fail "RX1 queue unavailable"
    options=$(queue_options "$chosen") || fail "RX1 queue unavailable"
    case " $(other_options "$options") " in
    *" printer-state=5 "* | *" printer-is-accepting-jobs=false "*) fail "RX1 queue unavailable" ;;
    esac
    [ -f "$photo" ] && [ -r "$photo" ] || fail "Picture unreadable"
    size=$(jpeg_size "$photo") || fail "Picture unreadable"
    width=${size% *}
    height=${size#* }
    [ "$width" -gt 0 ] && [ "$height" -gt 0 ] || fail "Picture unreadable"
    landscape=no
    [ "$width" -gt "$height" ] && landscape=yes
    orientation=$(orientation_for "$(page_orientation "$options")" $landscape)
    lp -d "$chosen" -t "Y4 Ruzuvar" -n 1 -o print-scaling=fill \
        -o orientation-requested="$orientation" "$photo" || fail "Printing failed"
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
*) print_photo ;;
esac
