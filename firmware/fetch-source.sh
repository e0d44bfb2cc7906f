#!/usr/bin/env bash
# fetch-source.sh PACKAGE DIR: Debian's source package PACKAGE, downloaded
# with apt-get into DIR and unpacked there with dpkg-source (which applies
# Debian's patches); prints the unpacked tree's path on its last line.
#
# apt runs on a private configuration in DIR/apt: the deb-src twins of the
# system's own deb entries, with their own lists, so the system's apt setup is
# never changed. Once downloaded, the package's files stay in DIR and later
# runs need no network. When the registry cannot be reached (and the files are
# not there yet) the script exits 77, which the tests report as a skip, with
# the way to provide the files by hand; under CI that is a failure.
set -euo pipefail
package=$1
dir=$2
skip=77
[ -n "${CI:-}" ] && skip=1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# One apt run at a time in DIR (the firmware builds start together).
exec 9> "$dir/.lock"
flock 9

# Unpacked already: done.
for tree in "$dir"/"$package"-*/; do
  tree=${tree%/}
  if [ -f "$tree/debian/changelog" ] && [ -f "$tree.unpacked" ]; then
    echo "$tree"
    exit 0
  fi
done

dsc=$(ls "$dir"/"${package}"_*.dsc 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$dsc" ]; then
  apt=$dir/apt
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
  # deb-src entries for the system's deb entries, in both formats apt reads.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done > "$apt/sources.list.d/system-src.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$f"
  done > "$apt/sources.list.d/system-src.sources"
  cat > "$apt/apt.conf" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
Acquire::Retries "2";
Acquire::http::Timeout "20";
CONF
  how="put the files of Debian's source package $package (its .dsc and the files it names, as 'apt-get source --download-only $package' fetches them where deb-src entries are set up) into $dir"
  echo "fetching Debian's source package $package into $dir" >&2
  # An entry whose archive has no sources only warns; what counts is the download.
  APT_CONFIG=$apt/apt.conf apt-get -q update >"$apt/update.log" 2>&1 || true
  if ! (cd "$dir" && APT_CONFIG=$apt/apt.conf apt-get -q source --download-only "$package" >"$apt/source.log" 2>&1); then
    cat "$apt/update.log" "$apt/source.log" 2>/dev/null | tail -n 5 >&2
    echo "SKIP: Debian's source package $package could not be fetched (apt or the registry cannot be reached);" \
         "$how" >&2
    exit $skip
  fi
  dsc=$(ls "$dir"/"${package}"_*.dsc | sort -V | tail -n 1)
fi

name=$(basename "$dsc" .dsc)
version=${name#*_}
tree=$dir/$package-${version%-*}
tree=${tree%+dfsg*}
rm -rf "$tree"
(cd "$dir" && dpkg-source --no-check -x "$dsc" "$tree" >/dev/null)
touch "$tree.unpacked"
echo "$tree"
