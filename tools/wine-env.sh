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
