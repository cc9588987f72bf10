#!/usr/bin/env bash
# The release's D3D mode 2 as a user on Windows 8 or later meets it, in the
# DXVK environment (scripts/wine-env.sh): the package unpacked into a fresh
# prefix, the stand-in runtime where a driver puts it, Zav.cfg asking for
# D3DMode=2; zav-host.exe --check must answer that mode 2 works, and a
# recording in mode 2 must give H.264 that ffprobe decodes. Wine's own
# Direct3D 11 cannot do this (no NV12 render targets): scripts/check-release.sh
# shows that in the default environment.
# Exits non-zero when any check fails. Run after the Windows build.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}

check_release_d3d11() {
    local tree=$out/windows
    local state=$out/release-check-d3d11
    local failed=0
    pass() { echo "ok    $1"; }
    fail() { echo "FAIL  $1"; failed=1; }

    echo "== D3D mode 2 of the release, on DXVK"
    local zip version name
    zip=$(bash "$root/scripts/package.sh" | tail -n1)
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
    name=Zav-$version-win32
    [ -f "$zip" ] || { fail "package.sh made no $name.zip"; return 1; }
    local runtime_dir=$tree/winruntime
    [ -f "$runtime_dir/libmfxhw32.dll" ] || { fail "no stand-in runtime in the windows tree"; return 1; }

    . "$root/scripts/wine-env.sh"
    trap wine_env_stop EXIT
    export ZAV_WINE_D3D11=dxvk
    wine_env_start "$state" || { fail "the DXVK environment did not start"; return 1; }
    local install_root="$WINEPREFIX/drive_c/Program Files/Capture Server"
    mkdir -p "$install_root" "$WINEPREFIX/drive_c/recordings" "$state/logs"
    unzip -q "$zip" -d "$install_root"
    local dir=$install_root/$name logs=$state/logs
    cp "$runtime_dir/libmfxsw32.dll" "$runtime_dir/libmfxhw32.dll" "$runtime_dir/libmfx32-gen.dll" \
        "$WINEPREFIX/drive_c/windows/system32/"
    export ZAV_WINRUNTIME_ADAPTERS=0:8086
    printf '[AVC]\r\nD3DMode=2\r\n' >"$dir/Zav.cfg"

    run() {
        local log=$1; shift
        (cd "$dir" && timeout 120 wine zav-host.exe "$@" >"$log.out" 2>"$log.err")
        local rc=$?
        sed -i 's/\r$//' "$log.out" "$log.err"
        return $rc
    }

    run "$logs/check" --check
    local rc=$?
    sed 's/^/      /' "$logs/check.out"
    if [ $rc -eq 0 ]; then pass "--check: exit 0"; else fail "--check: exit $rc"; fi
    local line got_start got_status got_in got_out
    line=$(awk '/^Each mode/ { table = 1 } table && $1 == 2 && ($2 == "S_OK" || $2 == "E_FAIL")' "$logs/check.out")
    read -r _ got_start got_status got_in got_out _ <<<"$line"
    if [ "$got_start" = S_OK ] && [ "$got_status" = MFX_ERR_NONE ] && [ "${got_in:-0}" -gt 0 ] &&
        [ "$got_in" = "$got_out" ] && [[ "$line" == *"hardware accelerated via Direct3D11"* ]]; then
        pass "--check, mode 2: S_OK, MFX_ERR_NONE, $got_in in, $got_out out"
    else
        fail "--check, mode 2: got '$line'"
    fi
    local verdict
    verdict=$(grep -v '^$' "$logs/check.out" | tail -n1)
    if [[ "$verdict" == "Nothing to change: your settings work (Intel QuickSync H.264 hardware accelerated via Direct3D11"* ]]; then
        pass "--check: the user's D3DMode=2 works"
    else
        fail "--check's sentence: '$verdict'"
    fi

    run "$logs/record" --src-size 320x240 --frames 30 --output 'C:\recordings\mode2.h264'
    rc=$?
    sed 's/^/      /' "$logs/record.out"
    local probe
    probe=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 \
        "$WINEPREFIX/drive_c/recordings/mode2.h264" 2>&1)
    if [ $rc -eq 0 ] && [ "$probe" = "h264,320,240,30" ] &&
        grep -q "hardware accelerated via Direct3D11" "$logs/record.out"; then
        pass "recording (D3DMode=2): 30 frames of 320x240 H.264 that ffprobe decodes"
    else
        fail "recording in mode 2: exit $rc, ffprobe '$probe'"
    fi

    unset ZAV_WINE_D3D11
    return $failed
}

check_release_d3d11 || { echo "release check of D3D mode 2 FAILED"; exit 1; }
echo "release check of D3D mode 2 passed"
