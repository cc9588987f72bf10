# Sourced by the test scripts: a private Wine prefix with its own Xvfb display
# for the Windows tests. wine_env_start BUILD_DIR sets the environment;
# wine_env_stop ends only what wine_env_start started.
#
# ZAV_WINE_D3D11=dxvk gives a second environment, for D3D mode 2: Wine's own
# Direct3D 11 makes no NV12 render targets; DXVK over Mesa's lavapipe does.
# Its Wine, DXVK and Mesa come from a Debian 13 root under the build root
# (scripts/dxvk-root.sh; ZAV_DXVK_ROOT puts it elsewhere), which `wine`,
# `wineserver` and `wineboot` on PATH then run in. Without it the host's Wine
# with its own Direct3D serves every test.

zav_wine_env_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Wrappers first on PATH that run Wine inside the DXVK root. bubblewrap
# mounts in a namespace of each process alone, so nothing stays mounted on
# the host and no rm -rf can reach through the root into the source tree.
# The source and build trees and the display's socket appear at their own
# paths; /tmp is the root's own, shared by every process started here, so
# they all meet the one wineserver.
_zav_dxvk_wrappers() {
    local build_dir=$1
    local root=${ZAV_DXVK_ROOT:-$(dirname "$build_dir")/dxvk-root}
    "$zav_wine_env_repo/scripts/dxvk-root.sh" "$root" || return 1
    root=$(cd "$root" && pwd)
    local trees=("$zav_wine_env_repo")
    local build_root
    build_root=$(cd "$(dirname "$build_dir")" && pwd)
    case "$build_root/" in "$zav_wine_env_repo"/*) ;; *) trees+=("$build_root") ;; esac
    local binds="" where="" tree
    for tree in "${trees[@]}"; do
        binds+=" --bind $(printf %q "$tree") $(printf %q "$tree")"
        where+="${where:+|}$(printf %q "$tree")|$(printf %q "$tree")/*"
    done
    mkdir -p "$ZAV_WINE_STATE/bin"
    local program
    for program in wine wineserver wineboot; do
        {
            echo '#!/bin/bash'
            echo 'here=/'
            echo "case \$PWD in $where) here=\$PWD ;; esac"
            echo "exec bwrap --bind $(printf %q "$root") / --dev-bind /dev /dev --proc /proc --ro-bind /sys /sys \\"
            echo "    --bind /tmp/.X11-unix /tmp/.X11-unix$binds --chdir \"\$here\" /usr/bin/$program \"\$@\""
        } >"$ZAV_WINE_STATE/bin/$program"
        chmod +x "$ZAV_WINE_STATE/bin/$program"
    done
    ZAV_PATH_BEFORE_DXVK=$PATH
    export PATH=$ZAV_WINE_STATE/bin:$PATH
    ZAV_DXVK_DLLS=$root/usr/lib/dxvk/wine32
    # DXVK ignores Wine's adapter values: its own file names the Intel
    # adapter (HD Graphics 630) that the hardware modes look for.
    printf 'dxgi.customVendorId = 8086\ndxgi.customDeviceId = 5912\n' >"$ZAV_WINE_STATE/dxvk.conf"
    export DXVK_CONFIG_FILE=$ZAV_WINE_STATE/dxvk.conf
    # No logs or caches beside the test programs.
    export DXVK_LOG_LEVEL=none DXVK_LOG_PATH=none DXVK_STATE_CACHE=0
    # lavapipe alone: no other Vulkan driver has a device here.
    export VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.json
}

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
    ZAV_DXVK_DLLS=
    if [ "${ZAV_WINE_D3D11:-}" = dxvk ]; then
        export ZAV_WINE_D3D11
        _zav_dxvk_wrappers "$build_dir" || return 1
    fi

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
    if [ -n "$ZAV_DXVK_DLLS" ]; then
        local dll
        for dll in d3d11 dxgi d3d10core; do
            cp "$ZAV_DXVK_DLLS/$dll.dll.so" "$WINEPREFIX/drive_c/windows/system32/$dll.dll" || return 1
            # In the registry, so a test that sets its own overrides keeps them.
            wine reg add 'HKCU\Software\Wine\DllOverrides' /v "$dll" /d native /f >/dev/null 2>&1 || return 1
        done
    fi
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
    # The host's own Wine again for whatever runs next.
    if [ -n "${ZAV_PATH_BEFORE_DXVK:-}" ]; then
        PATH=$ZAV_PATH_BEFORE_DXVK
        ZAV_PATH_BEFORE_DXVK=
        unset DXVK_CONFIG_FILE DXVK_LOG_LEVEL DXVK_LOG_PATH DXVK_STATE_CACHE VK_DRIVER_FILES
    fi
}
