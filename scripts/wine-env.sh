# Sourced by the test scripts: a private Wine prefix with its own Xvfb display
# for the Windows tests. wine_env_start BUILD_DIR sets the environment;
# wine_env_stop ends only what wine_env_start started.

wine_env_start() {
    local build_dir=$1
    ZAV_WINE_STATE=$build_dir/wine-env
    rm -rf "$ZAV_WINE_STATE"
    mkdir -p "$ZAV_WINE_STATE"

    # A display must exist before the prefix boots, or dialogs fail later.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ZAV_WINE_STATE/display" \
        >"$ZAV_WINE_STATE/xvfb.log" 2>&1 &
    ZAV_XVFB_PID=$!
    local i
    for i in $(seq 100); do
        [ -s "$ZAV_WINE_STATE/display" ] && break
        sleep 0.1
    done
    [ -s "$ZAV_WINE_STATE/display" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=:$(head -n1 "$ZAV_WINE_STATE/display")

    export WINEPREFIX=$ZAV_WINE_STATE/prefix
    export WINEARCH=win32
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    mkdir -p "$WINEPREFIX"
    # A persistent server keeps each test from paying for a server start.
    # The server opens the files: run as root it would write read-only files
    # and folders, as no Windows user can. Without root's power to override
    # file permissions it refuses them as Windows does.
    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
        setpriv --bounding-set=-dac_override,-dac_read_search wineserver -p
    else
        wineserver -p
    fi
    wineboot -i >"$ZAV_WINE_STATE/wineboot.log" 2>&1
    # Wine does not load fonts-wine by itself; without fonts dialogs hang.
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    # A crashing test program ends at once with a failure: without this,
    # Wine's crash dialog waits on the invisible display until the timeout.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # No window manager under Xvfb: let Wine manage its windows itself.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    # An Intel adapter (HD Graphics 630), since the hardware modes use Intel
    # adapters only; Wine reads this when a process first loads Direct3D.
    wine reg add 'HKCU\Software\Wine\Direct3D' /v VideoPciVendorID /t REG_DWORD /d 0x8086 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Direct3D' /v VideoPciDeviceID /t REG_DWORD /d 0x5912 /f >/dev/null 2>&1
    if [ -f "$build_dir/tests/wine/support/desktop_holder.exe" ]; then
        wine "$build_dir/tests/wine/support/desktop_holder.exe" >/dev/null 2>&1 &
        ZAV_DESKTOP_HOLDER_PID=$!
    fi
}

wine_env_stop() {
    [ -n "${ZAV_DESKTOP_HOLDER_PID:-}" ] && kill "$ZAV_DESKTOP_HOLDER_PID" 2>/dev/null
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k 2>/dev/null
        wineserver -w 2>/dev/null
    fi
    [ -n "${ZAV_XVFB_PID:-}" ] && kill "$ZAV_XVFB_PID" 2>/dev/null
    wait 2>/dev/null
    ZAV_DESKTOP_HOLDER_PID= ZAV_XVFB_PID=
}
