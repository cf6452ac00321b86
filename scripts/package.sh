#!/usr/bin/env bash
# Builds the Debian package norvaly_<version>_<arch>.deb from a clean copy of this tree and checks it
# with lintian (no errors and no warnings: each is fixed or overridden in debian/ with its reason).
#   scripts/package.sh [OUTPUT_DIR]      (default: build/package)
# Installs the packaging tools and the build dependencies with apt-get when they are missing
# (through sudo when not root). Prints the path of the package as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
out_dir=$(realpath -m "${1:-build/package}")

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
apt_install() {
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

tools=(debhelper dpkg-dev fakeroot lintian)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt_install "${missing[@]}"
fi

# A copy of the sources alone (tracked files, and new ones not yet ignored), so nothing of a build
# tree or an earlier package run reaches the package.
work=$(mktemp -d "${TMPDIR:-/tmp}/norvaly-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
tree="$work/norvaly-$version"
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
    tar -C "$source_dir" --null -T - -cf - | tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude=./build --exclude=./build-* --exclude=./artifacts -cf - . | tar -C "$tree" -xf -
fi

cmake_version=$(sed -n 's/^project(Norvaly VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "${version%%-*}" != "$cmake_version" ]; then
  echo "package.sh: debian/changelog says $version, CMakeLists.txt says $cmake_version" >&2
  exit 1
fi

cd "$tree"
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -qq --no-install-recommends "$tree"
fi
export DEB_BUILD_OPTIONS="parallel=$(nproc) noautodbgsym ${DEB_BUILD_OPTIONS:-}"
dpkg-buildpackage --build=binary --no-sign >"$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed" >&2
  exit 1
}

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="$work/norvaly_${version}_${arch}.deb"
changes="$work/norvaly_${version}_${arch}.changes"
echo "== lintian"
lintian --fail-on error,warning --display-info "$changes"
echo "== lintian: no errors, no warnings"

mkdir -p "$out_dir"
cp "$deb" "$out_dir/"
echo "$out_dir/$(basename "$deb")"
