# Sourced by scripts/test.sh before the Windows tests:
#   source scripts/wine_env.sh BUILD
# A private Wine prefix in BUILD/wineprefix, made once (the null graphics
# driver, so nothing looks for a display; mscoree and mshtml off, so Wine never
# offers to install Mono or Gecko), and one persistent wineserver for every
# test, ended when the sourcing shell exits, failed or not. Every Wine call
# reads its standard input from /dev/null: a Wine program waiting on a
# terminal would hang the tests.

wine_prefix_dir=$(cd "$1" && pwd)/wineprefix
export WINEPREFIX=$wine_prefix_dir
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

if [ ! -f "$WINEPREFIX/.tolvek-prefix-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  # The registry reaches its files only when the server that holds it ends.
  wineserver -w </dev/null
  touch "$WINEPREFIX/.tolvek-prefix-ready"
fi

trap wine_stop EXIT
wineserver -p </dev/null
# The first program a server runs starts Wine's own services, which live as
# long as the server and keep that program's output open: a test runner
# reading it would wait for them. Start them here, writing nowhere.
wineboot </dev/null >/dev/null 2>&1
