# Sourced by the package tests (not run on its own).
# CTest passes the package folder and the project's version:
# Y4_PACKAGE_DIR, Y4_VERSION, and Y4_SOURCE_DIR for the README.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Exit status 77 is a skipped test (SKIP_RETURN_CODE in tests/package/CMakeLists.txt).
skip() {
  echo "SKIP: $*"
  exit 77
}

: "${Y4_PACKAGE_DIR:?}" "${Y4_VERSION:?}" "${Y4_SOURCE_DIR:?}"
arch=$(dpkg --print-architecture)
package="$Y4_PACKAGE_DIR/y4-ruzuvar_${Y4_VERSION}_${arch}.deb"
[ -f "$package" ] || fail "no package $package (scripts/package.sh makes it)"

# What listens on the booth's port here, for a failure's message.
port_holders() {
  printf '\nlistening on the port: %s' "$(ss -ltnpH 'sport = :41876' 2>&1)"
}

# Work that the test must undo, also when it fails: run in reverse order at exit.
cleanups=()
on_exit() {
  cleanups+=("$1")
}
run_cleanups() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do
    eval "${cleanups[i]}" || true
  done
}
trap run_cleanups EXIT

scratch=$(mktemp -d "${TMPDIR:-/tmp}/y4-package-test.XXXXXX")
on_exit 'rm -rf "$scratch"'

# The package's files, unpacked into a folder of the scratch folder.
unpack_package() {
  local into="$scratch/unpacked"
  if [ ! -d "$into" ]; then
    mkdir -p "$into"
    dpkg-deb -x "$package" "$into"
  fi
  echo "$into"
}

# The names of the packages the package depends on (the first of alternatives, no versions).
dependency_names() {
  dpkg-deb -f "$package" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/:any//; s/ //g' |
    grep -v '^$' | sort -u
}

# The root's packages come from mmdebstrap's own default sources for bookworm (the Debian
# mirror with its updates and security archives), unless Y4_DEBIAN_MIRROR names another mirror.
debian_sources=()
[ -z "${Y4_DEBIAN_MIRROR:-}" ] || debian_sources=("$Y4_DEBIAN_MIRROR")

# What the booted root holds beside the package's dependencies: a system and user manager with
# logind and a user bus, an X server to stand in for the graphical session, and what the
# operator's guide installs (the print scheduler with a virtual printer, BlueZ).
booted_root_extras=(systemd systemd-sysv libpam-systemd dbus dbus-user-session xvfb procps
  cups printer-driver-cups-pdf bluez)

# What the virtual machine's root holds beside those: its own kernel, the display manager with a
# GNOME session on a real X server (the modesetting driver of xserver-xorg-core drives qemu's
# display), the guest agent the test drives the machine through, xdotool to click, and BlueZ's
# virtual controller (btvirt).
machine_root_extras=(linux-image-amd64 gdm3 gnome-session xserver-xorg-core
  xserver-xorg-input-libinput libgl1-mesa-dri qemu-guest-agent xdotool bluez-test-tools)

# Counts the changes to how debian_root.sh sets the machine's root up beyond its packages:
# a new count makes a new root.
machine_root_recipe=2

# The names of the packages a root of the given kind is made with: the package's dependencies
# ("plain", for package_install), for "booted" also the extras above, and for "machine" the
# booted extras and the machine's.
root_packages() {
  dependency_names
  case "${1:-plain}" in
  booted) printf '%s\n' "${booted_root_extras[@]}" ;;
  machine) printf '%s\n' "${booted_root_extras[@]}" "${machine_root_extras[@]}" ;;
  esac
}

# The cached Debian 12 root of a kind (plain, booted or machine) with those packages installed (not the
# package). Its name carries a digest of the packages and sources, so a package that needs
# other packages gets a new root. Y4_PACKAGE_TEST_CACHE moves the cache.
cache_home=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}
debian_root_cache=${Y4_PACKAGE_TEST_CACHE:-${cache_home:-/var/cache}/y4-ruzuvar/package-test}
debian_root() {
  local kind=${1:-plain} key
  key=$( (root_packages "$kind" | sort -u && printf '%s\n' "${debian_sources[@]}" &&
    if [ "$kind" = machine ]; then echo "recipe $machine_root_recipe"; fi) | sha256sum |
    cut -c1-16)
  if [ "$kind" != plain ]; then
    echo "$debian_root_cache/$kind/debian12-$key"
  else
    echo "$debian_root_cache/debian12-$key"
  fi
}
