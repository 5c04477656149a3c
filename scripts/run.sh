#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#   scripts/run.sh --demo       a demonstration call over SIP on loopback
#   scripts/run.sh [ARGS...]    quorlin with ARGS (default: --headless --line sim)
set -euo pipefail
cd "$(dirname "$0")/.."
# The programs only: the tests are built by scripts/test.sh.
bash scripts/build.sh quorlin quorlinctl quorlin-jobs quorlin-callee
if [ "${1:-}" = "--demo" ]; then
  exec bash scripts/demo.sh
fi
[ $# -gt 0 ] || set -- --headless --line sim
exec build/app/quorlin "$@"
