#!/usr/bin/env bash
# Installs the package with apt into a copy of the cached Debian 12 root (an overlay, so the
# cache stays as it is), starts the installed booth there headless as an ordinary user and
# fetches its page, ends it with SIGTERM, and purges the package: afterwards the root holds
# exactly the files it held before.
if [ -z "${Y4_IN_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: installing into a chroot needs root"; exit 77; }
  # Mount and process namespaces of their own: the overlay, /proc and every process started
  # here end with this test, whichever way it ends. A network of its own too: the booth's
  # fixed port is free there whatever else on this machine holds it.
  Y4_IN_NAMESPACE=1 exec "$(dirname "$0")/../support/private-network.sh" \
    unshare --mount --pid --fork --kill-child "$0" "$@"
fi
source "$(dirname "$0")/support.sh"

cached=$(debian_root)
[ -d "$cached" ] || fail "no Debian root at $cached (package_debian_root makes it)"
root="$scratch/root"
mkdir -p "$scratch/upper" "$scratch/work" "$root"
mount -t overlay overlay \
  -o "lowerdir=$cached,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
on_exit 'umount -R "$root"'
mount -t proc proc "$root/proc"
in_root() { chroot "$root" "$@"; }

# Every path of the root apart from the kernel's file systems, temporary files, the booth
# user's home and the records of dpkg and apt (dpkg's are checked below).
listing() {
  (cd "$root" && find . \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./home -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache/apt \
    -o -path ./var/log -o -path ./var/cache/ldconfig \) -prune -o -print | sort)
}
listing >"$scratch/before"

echo "root ready after $SECONDS s"
cp "$package" "$root/tmp/"
# As the README has operators install it; the root has no package lists, so apt must find every
# dependency installed already (the kiosk browser, only recommended, is left out).
in_root apt-get install -y --no-install-recommends "/tmp/$(basename "$package")" \
  >"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  fail "apt could not install the package into the Debian 12 root"
}
[ "$(in_root dpkg-query -W -f='${Status} ${Version}' y4-ruzuvar)" = \
  "install ok installed $Y4_VERSION" ] || fail "dpkg does not list y4-ruzuvar $Y4_VERSION"
changed=$(in_root dpkg --verify y4-ruzuvar) || true
[ -z "$changed" ] || fail "installed files differ from the package: $changed"
missing=$(in_root sh -c 'ldd /usr/bin/y4-ruzuvar | grep "not found"') || true
[ -z "$missing" ] || fail "the installed booth lacks libraries: $missing"

echo "installed after $SECONDS s"
# The booth, as an ordinary user with a home of its own, without a display.
home=/home/booth
mkdir -p "$root$home"
chown 1000:1000 "$root$home"
chroot --userspec=1000:1000 "$root" env -i HOME=$home PATH=/usr/bin:/bin LANG=C.UTF-8 \
  Y4_DISPLAY=none /usr/bin/y4-ruzuvar >"$scratch/booth.out" 2>"$scratch/booth.err" &
booth=$!
on_exit 'kill -KILL $booth 2>/dev/null'

# The booth names its page address once it serves; waiting ends with that line or its end.
address=""
for _ in $(seq 600); do
  address=$(head -n1 "$scratch/booth.out")
  [ -n "$address" ] && break
  kill -0 $booth 2>/dev/null ||
    fail "the installed booth ended at start: $(cat "$scratch/booth.err")"
  sleep 0.1
done
[[ "$address" == "http://127.0.0.1:41876/#"* ]] ||
  fail "the installed booth named no page address: '$address' $(cat "$scratch/booth.err")"
page=$(curl -fsS --max-time 20 "${address%%#*}") || fail "the installed booth serves no page"
grep -q '<title>Y4 Ruzodir</title>' <<<"$page" || fail "the page is not the booth's: $page"
config=$(curl -fsS --max-time 20 http://127.0.0.1:41876/booth-config.js) ||
  fail "the installed booth serves no /booth-config.js"
[[ "$config" == "window.Y4Native=true;"* ]] || fail "/booth-config.js is not the service's: $config"

kill -TERM $booth
status=0
wait $booth || status=$?
[ "$status" -eq 0 ] || fail "the installed booth ended with status $status after SIGTERM"

echo "the booth served and ended after $SECONDS s"
in_root apt-get purge -y y4-ruzuvar >>"$scratch/apt.log" 2>&1 || {
  cat "$scratch/apt.log" >&2
  fail "apt could not purge the package"
}
if in_root dpkg-query -W y4-ruzuvar >/dev/null 2>&1; then
  fail "dpkg still knows y4-ruzuvar after the purge"
fi
leftover=$(compgen -G "$root/var/lib/dpkg/info/y4-ruzuvar.*") || true
[ -z "$leftover" ] || fail "dpkg keeps records of the package: $leftover"
listing >"$scratch/after"
if ! diff "$scratch/before" "$scratch/after" >"$scratch/diff"; then
  cat "$scratch/diff" >&2
  fail "the root differs after installing and purging the package (< before, > after)"
fi
echo "installed into Debian 12, served the page, ended with status 0, purged without a trace"
