#!/bin/sh
# A CUPS backend for the printing tests that plays a printer's states the way real backends
# report them: state reasons as "STATE: +REASON" lines on standard error, then the exit status
# that tells the scheduler what to do with the queue and the job. Its device URI names a
# control file ("y4state:/PATH"); the file's one word says what the printer does:
#   ok                 takes the job, clears the problems it reported before, exits 0
#   hold               keeps the job printing until the word changes
#   fail               fails the job (exit 1; the queue's error policy decides the rest)
#   warn:REASON        reports REASON (a warning such as marker-supply-low-warning), prints
#   wait:REASON        reports REASON and keeps the job until the word changes, as a backend
#                      does while its printer does not answer (offline-report)
#   REASON             reports REASON (media-empty-error ...) and stops the queue (exit 4)
# No word (no file) counts as "ok". Once it has written what a word asks for, the backend puts
# that word into PATH.reported, so that a test can wait for the report instead of guessing.
if [ $# -eq 0 ]; then
    echo 'direct y4state "Unknown" "Y4 test printer"'
    exit 0
fi
control=${DEVICE_URI#y4state:}
problems=media-empty-error,media-jam-error,marker-supply-empty-error,door-open-error,offline-report

# The filters before the backend write their messages to the scheduler on the same stream as
# the backend's reports. A report written while a filter's line is half out joins that line
# and is lost, so the job's data, which the filters write until they end, is taken first.
take_job() {
    [ -n "${taken-}" ] || cat >/dev/null
    taken=yes
}

reported() {
    printf '%s\n' "$word" >"$control.reported.next"
    mv -f "$control.reported.next" "$control.reported"
}

while :; do
    word=$(cat "$control" 2>/dev/null || true)
    case "$word" in
    "" | ok)
        take_job
        echo "STATE: -$problems,marker-supply-low-warning" >&2
        reported
        exit 0
        ;;
    hold)
        sleep 0.1
        ;;
    fail)
        take_job
        echo "ERROR: the printer refused the job" >&2
        reported
        exit 1
        ;;
    wait:*)
        if [ -z "${said-}" ]; then
            take_job
            echo "STATE: +${word#wait:}" >&2
            said=yes
            reported
        fi
        sleep 0.1
        ;;
    warn:*)
        take_job
        echo "STATE: +${word#warn:}" >&2
        reported
        exit 0
        ;;
    *)
        take_job
        echo "STATE: +$word" >&2
        echo "ERROR: the printer reports $word" >&2
        reported
        exit 4
        ;;
    esac
done
