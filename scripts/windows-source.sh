# Sourced by scripts/build-*-windows.sh: what each build of a library from Debian's source for
# the Windows build does alike. Each script sets `prefix` (where the library goes) first.

# True when $prefix already holds the build named by $1 (the Debian versions) with library $2.
prefix_holds() {
  [ -f "$prefix/debian-version" ] && [ "$(cat "$prefix/debian-version")" = "$1" ] &&
    [ -f "$prefix/lib/$2" ]
}

# Starts a build afresh: no old library in $prefix, an empty work folder beside it ($work).
start_fresh() {
  work="$prefix.work"
  rm -rf "$work" "$prefix"
  mkdir -p "$work"
}

# Unpacks Debian's source package $1 at version $2 into $work/$3.
unpack_source() {
  (cd "$work" && apt-get source --download-only "$1=$2" >/dev/null &&
    dpkg-source --no-check -x "$1"_*.dsc "$3" >/dev/null)
}

# Records that $prefix holds the build named by $1 and removes the work folder.
finish() {
  echo "$1" >"$prefix/debian-version"
  rm -rf "$work"
}
