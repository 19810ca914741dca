#!/bin/sh
# A compiler launcher that runs a step with another compiler driver than the
# one the project was configured with: the first argument names that driver,
# the configured one (CMake's next argument) is dropped.
set -eu
driver=$1
shift 2
exec "$driver" "$@"
