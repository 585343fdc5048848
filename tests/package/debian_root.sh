#!/usr/bin/env bash
# Makes the throwaway Debian 12 root that package_install installs the package into: mmdebstrap
# with the package's dependencies, kept in a cache between runs. A root that is already there is
# used as it is, so only the first run (or one after the dependencies changed) downloads and
# installs packages.
source "$(dirname "$0")/support.sh"
[ "$(id -u)" -eq 0 ] || skip "making a Debian root with mmdebstrap and chroot needs root"
command -v mmdebstrap >/dev/null || fail "mmdebstrap is missing: run scripts/install-deps.sh"

root=$(debian_root)
mkdir -p "$debian_root_cache"
# One maker at a time; a second run waits and then finds the root made.
exec 9>"$debian_root_cache/lock"
flock 9
if [ -d "$root" ]; then
  echo "the Debian root is cached: $root"
  exit 0
fi

# Roots of other dependency lists are old: they go.
find "$debian_root_cache" -mindepth 1 -maxdepth 1 -name 'debian12-*' -type d -exec rm -rf {} +
making="$debian_root_cache/making-$$"
on_exit 'rm -rf "$making"'
includes=$(dependency_names | paste -sd, -)
echo "making a Debian 12 root with: $includes"
start=$SECONDS
# A mount namespace of its own: whatever mmdebstrap mounts in the root goes when it ends.
unshare --mount mmdebstrap --quiet --mode=root --variant=apt --include="$includes" \
  --dpkgopt=force-unsafe-io --aptopt='Acquire::Retries "3"' \
  bookworm "$making" "${debian_sources[@]}" >"$scratch/mmdebstrap.log" 2>&1 || {
  cat "$scratch/mmdebstrap.log" >&2
  fail "mmdebstrap could not make the Debian root"
}
# The rename marks the root complete.
mv "$making" "$root"
echo "made the Debian root in $((SECONDS - start)) s: $root"
