# Sourced by tools/wine-run, tools/test and tools/demo: the project's private wine set-up.
# Never touches the user's own prefix or sound configuration.
VESMIRA_ROOT=${VESMIRA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export VESMIRA_ROOT
export WINEPREFIX=${VESMIRA_WINEPREFIX:-$VESMIRA_ROOT/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# Unix side of the test bridges (xvidcore.so) lives in $VESMIRA_BRIDGE_DIR/i386-unix.
export VESMIRA_BRIDGE_DIR=${VESMIRA_BRIDGE_DIR:-$VESMIRA_ROOT/build/bridge}
export WINEDLLPATH=$VESMIRA_BRIDGE_DIR${WINEDLLPATH:+:$WINEDLLPATH}
# A private ALSA configuration with a null device: wave-out and wave-in work with no sound card.
export VESMIRA_ALSA_CONF=$VESMIRA_ROOT/build/asound.conf
export ALSA_CONFIG_PATH=$VESMIRA_ALSA_CONF
