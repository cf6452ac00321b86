#!/bin/sh
# Removes an installed Norvaly: exactly the files its installs wrote, as listed in the
# install-manifest*.txt files beside the program. config.ini, your settings, is left where it is.
#
#   ~/.local/lib/norvaly/uninstall.sh       the installed copy removes the install it belongs to
#   scripts/uninstall.sh [PREFIX]           from the source tree; PREFIX defaults to ~/.local
set -eu

if [ $# -gt 0 ]; then
  dir="$1/lib/norvaly"
else
  dir="$HOME/.local/lib/norvaly"
  here=$(dirname "$(readlink -f "$0")")
  for list in "$here"/install-manifest*.txt; do
    if [ -f "$list" ]; then dir=$here; fi
  done
fi

found=0
for list in "$dir"/install-manifest*.txt; do
  [ -f "$list" ] || continue
  found=1
  while IFS= read -r path || [ -n "$path" ]; do
    case $path in
      "" | "$dir/config.ini") continue ;;
    esac
    # Only files and links: a directory of that name is not ours to remove.
    if [ -L "$path" ] || [ -f "$path" ]; then
      rm -f -- "$path"
      echo "Removed $path"
    fi
  done <"$list"
done
if [ "$found" -eq 0 ]; then
  echo "norvaly: no install found in $dir (no install-manifest*.txt)" >&2
  exit 1
fi
rm -f -- "$dir"/install-manifest*.txt

if [ -e "$dir/config.ini" ]; then
  echo "Kept $dir/config.ini (your settings); remove it yourself if you no longer want it."
else
  rmdir -- "$dir" 2>/dev/null || true
fi
