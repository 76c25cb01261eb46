# Environment for running Windows programs under wine in the tests:
# a fixed prefix, no debug noise, and no debugger on a crash (so a crash
# keeps its exit code instead of dumping on standard output).
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-tests}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winedbg.exe=d
# Every wine run of the tests and scripts goes through scripts/bin/wine.
_wine_bin=$(cd "$(dirname "${BASH_SOURCE[0]}")/bin" && pwd)
case ":$PATH:" in
*":$_wine_bin:"*) ;;
*) export PATH="$_wine_bin:$PATH" ;;
esac
unset _wine_bin
