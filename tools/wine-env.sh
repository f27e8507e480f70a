# Sourced by tools/wine-run, tools/wine-prefix, tools/test and tools/demo: the project's private wine
# set-up. Never touches the user's own prefix or sound configuration.
VESMIRA_ROOT=${VESMIRA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export VESMIRA_ROOT
export WINEPREFIX=${VESMIRA_WINEPREFIX:-$VESMIRA_ROOT/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# Test-only builtin DLLs (xvidcore.dll) of a build tree: $VESMIRA_BRIDGE_DIR/i386-windows/X.dll with
# its Linux half in $VESMIRA_BRIDGE_DIR/i386-unix/X.so.
export VESMIRA_BRIDGE_DIR=${VESMIRA_BRIDGE_DIR:-$VESMIRA_ROOT/build/windows/bridge}
case ":${WINEDLLPATH:-}:" in
  *":$VESMIRA_BRIDGE_DIR:"*) ;;
  *) export WINEDLLPATH=$VESMIRA_BRIDGE_DIR${WINEDLLPATH:+:$WINEDLLPATH} ;;
esac
# A private ALSA configuration with a null device: wave-out and wave-in work with no sound card.
export VESMIRA_ALSA_CONF=${VESMIRA_ALSA_CONF:-$VESMIRA_ROOT/build/asound.conf}
export ALSA_CONFIG_PATH=$VESMIRA_ALSA_CONF

# Wine loads a builtin DLL that is not its own only when a copy sits in system32; it then maps the
# one on WINEDLLPATH (and its Linux half beside it). Copies each bridge DLL there once.
vesmira_install_bridges() {
  local sys32=$WINEPREFIX/drive_c/windows/system32 dll dest
  [ -d "$sys32" ] || return 0
  for dll in "$VESMIRA_BRIDGE_DIR"/i386-windows/*.dll; do
    [ -f "$dll" ] || continue
    dest=$sys32/$(basename "$dll")
    cmp -s "$dll" "$dest" && continue
    cp "$dll" "$dest.$$" && mv -f "$dest.$$" "$dest"
  done
}

# One wine session for a whole test run: a persistent wineserver, with the prefix's services and
# the desktop process started here with quiet standard handles. Started by the first test
# instead, they would keep that test's output pipe open, and ctest would wait on it until the
# time limit. Needs DISPLAY. End it with vesmira_wine_session_stop.
vesmira_wine_session_start() {
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1 || return 1
  (wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &)
  return 0
}

vesmira_wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  vesmira_kill_native_leftovers
}

# Native programs that wine tests started (tests/support/native_process) and left running, e.g.
# after a crash: each has a private folder vnp*.tmp in the prefix's temp folder with its pid.
vesmira_kill_native_leftovers() {
  local d pid
  for d in "$WINEPREFIX"/drive_c/users/*/AppData/Local/Temp/vnp*.tmp "$WINEPREFIX"/drive_c/users/*/Temp/vnp*.tmp; do
    [ -f "$d/pid" ] && [ ! -f "$d/exit" ] || continue
    pid=$(cat "$d/pid" 2>/dev/null)
    case "$pid" in '' | *[!0-9]*) continue ;; esac
    # Only the group the launcher made: its leader is `timeout`.
    [ "$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -n 1)" = timeout ] || continue
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
}
