#!/bin/sh
# Installs the page tests' npm packages (playwright-core, axe-core) from the lock file when they
# are missing or older than it. The browser itself is Debian's chromium: nothing is downloaded.
set -eu
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
