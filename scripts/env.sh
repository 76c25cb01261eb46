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

# A wineserver that stays between programs (without one every run pays for
# starting a server and wine's services, about 3 s), with the services
# started at once by a program whose output goes nowhere.  The services keep
# the standard handles of the program that started them: had that program's
# output been a pipe, its reader would wait for an end that never comes.
start_wine_server() {
	wineserver -p || true
	wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}
