#!/bin/sh
# Creates the unprivileged account that tests run programs of the system as when they run
# as root (the server refuses administrator rights). Run by ctest as the set-up of every test
# program; does nothing when the account exists or when the tests do not run as root.
#   create_test_account.sh <account name>
# Ends successfully even when the account cannot be made: the tests that need it then fail
# with a message that says so, and the others still run.
set -u
name=$1

[ "$(id -u)" -eq 0 ] || exit 0
getent passwd "$name" > /dev/null && exit 0

# Another test run may be creating it at the same moment; useradd then finds the account
# database locked or the name taken.
for attempt in 1 2 3 4 5; do
  if output=$(useradd --system --user-group --no-create-home --home-dir /nonexistent \
                --shell /usr/sbin/nologin --comment "NorvexDB tests" "$name" 2>&1); then
    echo "created the test account \"$name\""
    exit 0
  fi
  getent passwd "$name" > /dev/null && exit 0
  sleep 1
done
echo "could not create the test account \"$name\": $output" >&2
exit 0
