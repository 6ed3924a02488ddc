#!/usr/bin/env bash
# package.sh: builds the Debian package of the game, lesvorlane_<version>_<arch>.deb, and its
# debug symbols, lesvorlane-dbgsym_<version>_<arch>.deb, in build/package/.
# Usage: package.sh [--out DIR] [--work DIR] [--buildd]; the package is built from a copy of the
# source in the work folder (default: DIR/work), so that the source tree stays clean.
# --buildd: as a buildd in a root that holds the Build-Depends alone (scripts/root.sh make SUITE
# DIR --for package): installs nothing, builds the source package too, and fails on any lintian
# error or warning about the source or the packages.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build/package
work=
buildd=
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --buildd) buildd=1; shift ;;
    *) echo "usage: $0 [--out DIR] [--work DIR] [--buildd]" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=${work:-$out/work}

[ -n "$buildd" ] || "$top/scripts/deps.sh" package

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
# The package's times are the last commit's, so that a later build of the same commit is the
# same file; without git, dpkg-buildpackage takes the changelog's date. Qt's resource compiler
# takes this time too, instead of the pictures' file times, which the copy below changes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

# The files git would commit, as they are now (changes not committed yet included), or the
# whole tree but its builds when there is no git. Copies dated now (-m), later than the last
# commit, are all dated back to it in the package, whatever times the checkout's files have.
src=$work/lesvorlane-$version
# What an earlier build left; nothing else in the work folder is touched.
rm -rf "$src" "$work/build.log" "$work"/lesvorlane_"$version"[._]* "$work"/lesvorlane-dbgsym_"$version"_*
mkdir -p "$src"
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard \
     | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
     | tar -c --null --no-recursion -T -) | tar -x -m -C "$src"
else
  tar -c -C "$top" --exclude=./build --exclude="./build-*" . | tar -x -m -C "$src"
fi
# As many jobs as cores, at most 8, unless the caller's DEB_BUILD_OPTIONS says how many.
options=${DEB_BUILD_OPTIONS:-}
case " $options " in
  *" parallel="*) ;;
  *) jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8; options="parallel=$jobs $options" ;;
esac
build=(--build=binary)
[ -z "$buildd" ] || build=(--build=full)
(cd "$src" && DEB_BUILD_OPTIONS="$options" \
   dpkg-buildpackage "${build[@]}" --no-sign >"$work/build.log" 2>&1) || {
  # A failed build-time test says why further up than the last lines.
  grep -E -A6 '^FAIL! ' "$work/build.log" >&2 || true
  tail -n 40 "$work/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log: $work/build.log" >&2
  exit 1
}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=lesvorlane_${version}_${arch}.deb
cp "$work/$deb" "$work/lesvorlane-dbgsym_${version}_${arch}.deb" "$out/"
if [ -n "$buildd" ]; then
  changes=$work/lesvorlane_${version}_${arch}.changes
  grep -E '^ *[0-9]+ tests? failed|tests passed' "$work/build.log" || true
  # An older release's lintian does not know the Policy version that unstable's gives.
  lintian --fail-on error,warning --pedantic --display-experimental \
    --suppress-tags newer-standards-version "$changes" || {
    echo "lintian: errors or warnings in $changes" >&2
    exit 1
  }
fi
echo "$out/$deb"
