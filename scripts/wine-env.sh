# Sourced by the scripts that run Windows programs of a build under Wine:
# a prefix of the build's own (never the user's), quiet, without Mono and Gecko; and the
# helpers those scripts share to find the setup log and undo an install.
# Expects $build, the build folder.
export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ -f "$build/wine-session/display" ]; then
    DISPLAY=$(cat "$build/wine-session/display")
    export DISPLAY
fi

# The Windows environment variable $1 as the prefix's programs see it.
windows_variable() { wine cmd /c "echo %$1%" 2>/dev/null </dev/null | tr -d '\r'; }
# The setup log, as a host path: the setup writes it into %TEMP%.
setup_log_path() { winepath -u "$(windows_variable TEMP)\\CorvaneOnlineSetup.log" 2>/dev/null; }
# Where the installer registers Corvane as installed.
corvane_uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane'
# Removes what an install of Corvane left: its Uninstall key and its folder.
remove_corvane_install() {
    wine reg delete "$corvane_uninstall_key" /f >/dev/null 2>&1 </dev/null || true
    rm -rf "$(winepath -u "$(windows_variable LOCALAPPDATA)\\Programs\\Corvane" 2>/dev/null)"
}
