#!/usr/bin/env bash
# Makes a throwaway Debian 12 root of a kind: "plain" (the default), which package_install
# installs the package into, with the package's dependencies; "booted", which package_booted
# boots with its own systemd, with the extras of support.sh too; "machine", which
# package_machine boots as a virtual machine, with the machine's extras, kept as a disk image
# (disk.img, an ext4 file system made from the root without mounting anything) beside the
# root's kernel and initial RAM disk (vmlinuz, initrd.img). mmdebstrap makes it once and
# it is kept in a cache between runs: a root that is already there is used as it is, so only
# the first run (or one after the packages changed) downloads and installs packages.
# Usage: debian_root.sh [plain|booted|machine]
source "$(dirname "$0")/support.sh"
[ "$(id -u)" -eq 0 ] || skip "making a Debian root with mmdebstrap and chroot needs root"
command -v mmdebstrap >/dev/null || fail "mmdebstrap is missing: run scripts/install-deps.sh"

kind=${1:-plain}
# The machine's root serves package_machine alone, which runs only when asked for.
if [ "$kind" = machine ] && [ -z "${Y4_MACHINE_ACCEL:-}" ]; then
  skip "the machine root is made when Y4_MACHINE_ACCEL is kvm or tcg (see package_machine.sh)"
fi
root=$(debian_root "$kind")
mkdir -p "$debian_root_cache" "$(dirname "$root")"
# One maker at a time; a second run waits and then finds the root made.
exec 9>"$debian_root_cache/lock"
flock 9
if [ -d "$root" ]; then
  echo "the Debian root is cached: $root"
  exit 0
fi

# Roots of this kind made for other package lists are old: they go.
find "$(dirname "$root")" -mindepth 1 -maxdepth 1 -name 'debian12-*' -type d -exec rm -rf {} +
making="$debian_root_cache/making-$kind-$$"
on_exit 'rm -rf "$making"'
includes=$(root_packages "$kind" | sort -u | paste -sd, -)
echo "making a Debian 12 root with: $includes"
start=$SECONDS
# A mount namespace of its own: whatever mmdebstrap mounts in the root goes when it ends.
unshare --mount mmdebstrap --quiet --mode=root --variant=apt --include="$includes" \
  --dpkgopt=force-unsafe-io --aptopt='Acquire::Retries "3"' \
  bookworm "$making" "${debian_sources[@]}" >"$scratch/mmdebstrap.log" 2>&1 || {
  cat "$scratch/mmdebstrap.log" >&2
  fail "mmdebstrap could not make the Debian root"
}
if [ "$kind" = machine ]; then
  command -v mkfs.ext4 >/dev/null || fail "mkfs.ext4 is missing: run scripts/install-deps.sh"
  tree="$making.tree"
  on_exit 'rm -rf "$tree"'
  mv "$making" "$tree"
  mkdir "$making"
  # The machine's own settings: its name, its root file system, and no unit that waits for a
  # network it does not have.
  echo booth >"$tree/etc/hostname"
  printf '/dev/vda / ext4 rw,errors=remount-ro 0 1\n' >"$tree/etc/fstab"
  # What a booth does without and the emulated machine pays for dearly: GNOME's USB protection,
  # which crashes again and again until the shell's screen saver is up, and man-db's index,
  # made anew after each install.
  ln -s /dev/null "$tree/etc/systemd/user/org.gnome.SettingsDaemon.UsbProtection.service"
  rm -f "$tree/var/lib/man-db/auto-update"
  cp -L "$tree/vmlinuz" "$making/vmlinuz"
  cp -L "$tree/initrd.img" "$making/initrd.img"
  # Room for the package, the user's files and a journal beside what is installed.
  size_mib=$(($(du -sm "$tree" | cut -f1) * 5 / 4 + 1024))
  mkfs.ext4 -q -F -L booth -d "$tree" "$making/disk.img" "${size_mib}M" ||
    fail "mkfs.ext4 could not make the machine's disk from the root"
  rm -rf "$tree"
fi
# The rename marks the root complete.
mv "$making" "$root"
echo "made the Debian root in $((SECONDS - start)) s: $root"
