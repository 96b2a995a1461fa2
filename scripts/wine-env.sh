# Sourced by the scripts that run Windows programs of a build under Wine:
# a prefix of the build's own (never the user's), quiet, without Mono and Gecko.
# Expects $build, the build folder.
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ -f "$build/wine-session/display" ]; then
    DISPLAY=$(cat "$build/wine-session/display")
    export DISPLAY
fi
