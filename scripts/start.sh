#!/usr/bin/env bash
# Installs what is missing, builds and starts the booth.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
exec build/y4-ruzuvar "$@"
