#!/bin/sh
# Compiler launcher: runs the compiler named first instead of the one CMake
# configured (which comes second).
set -eu
compiler=$1
shift 2
exec "$compiler" "$@"
