#!/usr/bin/env bash
# Builds the Windows executable (scripts/build.sh windows) and runs its tests under Wine: the
# suites of the portable parts and of the Windows layer (tests/windows), the suites that start
# the real executable, built for Linux in build/ and run against the .exe, each booth in a Wine
# prefix of its own, and the page's light-transport check against it. Prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
root=$PWD
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export WINEDEBUG=-all

scripts/install-deps.sh
scripts/build.sh windows
cmake --build build-windows --target y4_windows_tests y4_powershell_standin \
  y4_edge_kiosk_windows_tests y4_edge_standin

# The process suites are Linux programs of the Linux build.
if [ ! -f build/build.ninja ]; then
  scripts/build.sh release
fi
cmake --build build --target y4_booth_tests y4_admin_process_tests y4_gallery_booth_tests \
  y4_print_booth_tests y4_wine_kiosk_tests y4_power_cut_booth_tests

# The page's light-transport check needs the page tests' npm packages.
tests/page/install-modules.sh

# One template prefix, made once (wineboot takes a while) and kept for the next run. Wine
# links the user's folders to the Linux home; here they are folders of their own, so that
# the booth's files stay inside the prefix.
template=build-windows/wine-template
wine_version=$(wine --version)
if [ "$(cat "$template/.y4-wine" 2>/dev/null)" != "$wine_version" ]; then
  rm -rf "$template"
  boot_home=$(mktemp -d)
  HOME=$boot_home WINEPREFIX=$root/$template WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i
  HOME=$boot_home WINEPREFIX=$root/$template wineserver -w
  rm -rf "$boot_home"
  for link in "$template"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm "$link"
      mkdir "$link"
    fi
  done
  echo "$wine_version" >"$template/.y4-wine"
fi

# The in-process suites share one prefix, fresh for each run.
tests_prefix=$root/build-windows/wine-tests
rm -rf "$tests_prefix"
cp -a "$template" "$tests_prefix"
status=0
(cd build-windows && ctest --output-on-failure -j "$(nproc)" --timeout 900) || status=$?
WINEPREFIX=$tests_prefix wineserver -k 2>/dev/null || true
rm -rf "$tests_prefix"

echo "Windows stage: $(( $(date +%s) - started )) s"
exit "$status"
