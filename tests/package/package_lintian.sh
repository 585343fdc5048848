#!/usr/bin/env bash
# lintian finds no error in the package, and every warning it still gives is explained in the
# README (its operator section names the tag).
source "$(dirname "$0")/support.sh"
command -v lintian >/dev/null || fail "lintian is missing: run scripts/install-deps.sh"
report=$(lintian --fail-on error --display-level '>=warning' "$package" 2>&1) || {
  echo "$report" >&2
  fail "lintian reports errors"
}
[ -n "$report" ] && echo "$report"
for tag in $(sed -n 's/^W: y4-ruzuvar[^:]*: \([a-z0-9-]*\).*/\1/p' <<<"$report" | sort -u); do
  grep -q -F "\`$tag\`" "$Y4_SOURCE_DIR/README.md" ||
    fail "lintian warns with $tag, which the README does not explain"
done
echo "lintian: no errors; every warning is explained in the README"
