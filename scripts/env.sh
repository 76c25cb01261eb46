# Environment for running Windows programs under wine in the tests:
# a fixed prefix, no debug noise, and no debugger on a crash (so a crash
# keeps its exit code instead of dumping on standard output).
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-tests}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winedbg.exe=d
