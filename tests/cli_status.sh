#!/usr/bin/env bash
# Runs a command for a command-line test, passing its output through, and says so when it ends with another
# exit status than the one expected: the test's output check cannot see the status itself.
# usage: cli_status.sh expected-status command...
expected=$1
shift
"$@"
status=$?
[ "$status" -eq "$expected" ] || echo "cli_status: exit status $status, expected $expected"
exit 0
