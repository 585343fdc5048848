# Sourced by the shell tests (not run on its own): waiting for a state, never for a span.

# Waits up to $1 seconds for the command that follows to succeed, trying it again every
# $wait_for_step seconds (0.2 unless the caller sets it).
wait_for() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep "${wait_for_step:-0.2}"
  done
}
