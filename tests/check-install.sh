#!/bin/sh
# `cmake --install` of a build tree into a fresh prefix installs exactly the
# module, the tool beside it, the tool's manual page (Linux) and the documents: none of the host-library
# stand-ins, test programs or libraries, no import library. A release build's
# module and tool carry no debug sections. With an emulator given (the Windows
# leg's), or on the Linux leg, the installed tool runs and finds the installed
# module.
#   check-install.sh BUILD_DIR linux|windows [EMULATOR]
set -eu
build=$1 leg=$2 emulator=${3:-}
top=$(cd "$(dirname "$0")/.." && pwd)
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

docdir=share/doc/GADROSYS
case $leg in
  linux)
    libdir=$(cache CMAKE_INSTALL_LIBDIR)
    # GNUInstallDirs leaves the cached manual directory empty for its default.
    mandir=$(cache CMAKE_INSTALL_MANDIR)
    programs="bin/gadr $libdir/gadrosys/gadr $libdir/gadrosys/libgadrosys.so ${mandir:-share/man}/man1/gadr.1"
    binaries="$libdir/gadrosys/gadr $libdir/gadrosys/libgadrosys.so"
    objdump=objdump tool=$prefix/bin/gadr ;;
  windows)
    programs="bin/GADROSYS.DLL bin/gadr.exe"
    binaries=$programs
    objdump=i686-w64-mingw32-objdump tool=$prefix/bin/gadr.exe ;;
  *) echo "usage: check-install.sh BUILD_DIR linux|windows [EMULATOR]" >&2; exit 2 ;;
esac
documents="$docdir/README.md $(cd "$top" && find docs -type f | sed "s|^|$docdir/|")"
want=$(printf '%s\n' $programs $documents | LC_ALL=C sort)
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
status=0
if [ "$actual" != "$want" ]; then
  echo "installed files differ"; echo "expected:"; echo "$want"; echo "installed:"; echo "$actual"; status=1
fi

if [ "$(cache CMAKE_BUILD_TYPE)" = Release ]; then
  for binary in $binaries; do
    if "$objdump" -h "$prefix/$binary" | grep -q '\.debug'; then
      echo "$binary carries debug sections in a release build"; status=1
    fi
  done
fi

if [ "$leg" = linux ] || [ -n "$emulator" ]; then
  # The installed tool loads the installed module from its own directory.
  listing=$($emulator "$tool" gatherers 2>&1) || { echo "the installed tool fails: $listing"; status=1; }
  case $listing in
    *SecurityInfo*) ;;
    *) echo "the installed tool lists no gatherers: $listing"; status=1 ;;
  esac
fi
[ $status = 0 ] && echo "installed: $(echo $actual)"
exit $status
