#!/bin/bash
# Installs every Debian package the build and the tests need and prepares
# the wine prefix the tests run in.  Safe to run again: installed packages
# and an existing prefix are left alone.
set -e

packages="wine wine64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 cmake ninja-build
  googletest g++ llvm-14 lld clang libclang-rt-14-dev python3 perl"

missing=""
for p in $packages; do
	if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
		missing="$missing $p"
	fi
done
if [ -n "$missing" ]; then
	SUDO=""
	if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
	$SUDO apt-get update
	DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi

export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-tests}"
export WINEDEBUG=-all
if [ ! -d "$WINEPREFIX" ]; then
	wineboot -i >/dev/null 2>&1 || true
	wineserver -w || true
fi
