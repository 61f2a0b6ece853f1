# Polling with a bound, shared by the end-to-end tests (through lib.sh) and
# the desktop check. Only defines functions: safe to source anywhere.
#   source "$(dirname "$0")/poll.sh"
# shellcheck shell=bash

# Polls a command until it succeeds, for at most $1 seconds, stretched
# fourfold (TARVOK_WAIT_SCALE): the bound is only reached when the event
# never comes, and a machine whose cores are all busy may be that much slower.
within() {
  local seconds=$(($1 * ${TARVOK_WAIT_SCALE:-4})); shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
