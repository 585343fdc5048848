#!/usr/bin/env bash
# Installs every Debian package the booth needs to build, run and test.
# Idempotent and non-interactive: packages already present are skipped.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format ccache
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libturbojpeg0-dev libjpeg62-turbo-dev
  libsystemd-dev
  # the sheet's frame check (the Windows build compiles both from Debian's sources,
  # scripts/build-png-windows.sh)
  libspng-dev zlib1g-dev
  # sharing to phones: the links' HMAC (libcrypto) and the QR codes
  libssl-dev libqrencode-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxtst-dev libxrandr-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # run time
  cups-client cups-ipp-utils chromium gstreamer1.0-plugins-good
  # the page tests drive the headless build of chromium through playwright-core
  chromium-headless-shell
  # tests and benchmarks
  cups printer-driver-cups-pdf poppler-utils
  # the printed sheet's text is read back by OCR (tests/page/sheet_native.test.mjs)
  tesseract-ocr tesseract-ocr-swe
  dbus python3-dbusmock python3-dbus
  xvfb xauth x11-utils dbus-x11
  nginx-light wrk libvips-tools webp imagemagick
  procps psmisc curl iproute2 util-linux
  # the power-cut file system of the tests (tests/support/power_cut_fs)
  libfuse3-dev fuse3
  # the share tests read QR codes back from screenshots and drawn SVG files
  zbar-tools
  # the Debian package (scripts/package.sh) and its tests (tests/package)
  dpkg-dev librsvg2-bin lintian desktop-file-utils man-db systemd mmdebstrap
  # the booted Debian root of the unattended-booth test: nspawn, and what reads and clicks its screen
  systemd-container xdotool tesseract-ocr tesseract-ocr-swe
  # the virtual machine of the whole-computer test (tests/package/package_machine.sh): qemu,
  # its disk overlays, and the agent's and monitor's client
  qemu-system-x86 qemu-utils python3
  # fuzzing (scripts/fuzz.sh): libFuzzer and the sanitizers of clang 16
  clang-16 libclang-rt-16-dev
  # the Windows build (scripts/build.sh windows) and its tests under Wine
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

# The Windows build compiles libjpeg-turbo, libspng and zlib from Debian's own source packages
# (scripts/build-jpeg-windows.sh, scripts/build-png-windows.sh), which apt fetches only where a
# deb-src entry exists.
source_list=/etc/apt/sources.list.d/y4-sources.sources
need_sources=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  need_sources=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "$need_sources" -eq 1 ]; then
  # sudo resets the environment: the variable goes on the command line so apt still sees it.
  sudo_cmd=(env DEBIAN_FRONTEND=noninteractive)
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo DEBIAN_FRONTEND=noninteractive)
  if [ "$need_sources" -eq 1 ]; then
    # The same archives the machine takes its packages from, for source packages too.
    for file in /etc/apt/sources.list.d/*.sources; do
      if [ -f "$file" ]; then sed -E 's/^Types:.*/Types: deb-src/' "$file"; echo; fi
    done | "${sudo_cmd[@]}" tee "$source_list" >/dev/null
    one_line=$(grep -hsE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list || true)
    if [ -n "$one_line" ]; then
      sed 's/^deb /deb-src /' <<<"$one_line" | "${sudo_cmd[@]}" tee "${source_list%.sources}.list" >/dev/null
    fi
  fi
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update
  if [ ${#missing[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
  fi
fi
