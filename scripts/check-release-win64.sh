#!/usr/bin/env bash
# shellcheck disable=SC2154 # zip, name, runtime_dir, logs, out come from check-release.sh
# Sourced by check-release.sh: the guide's install on 64-bit Windows, in a
# 64-bit Wine prefix of its own. The package goes under Program Files (x86),
# the stand-in runtime where a driver puts the 32-bit one (SysWOW64), and
# two registered runtimes that the 32-bit plug-in must pass over: one in the
# registry's 64-bit view, one in its 32-bit view (WOW6432Node) with Merit as
# text.
#   check_release_win64
# Needs what check-release.sh has set: run_in, check_run, pass, fail, and
# the Xvfb display of wine_env_start. Puts the 32-bit prefix's environment
# back when it is done.
check_release_win64() {
    echo "== 64-bit Windows: the guide's install in a 64-bit prefix"
    local loader64=/usr/lib/wine/wine64
    if [ ! -x "$loader64" ]; then
        fail "64-bit Wine ($loader64) is missing: scripts/install-deps.sh installs wine64"
        return
    fi
    local saved_prefix=$WINEPREFIX saved_arch=$WINEARCH
    export WINEPREFIX=$out/release-check/prefix64 WINEARCH=win64
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineserver -p
    "$loader64" wineboot -i >"$logs/wineboot64.log" 2>&1

    local programs="$WINEPREFIX/drive_c/Program Files (x86)"
    local syswow64="$WINEPREFIX/drive_c/windows/syswow64"
    if [ -d "$programs" ] && [ -d "$syswow64" ]; then
        pass "64-bit prefix: C:\\Program Files (x86) and C:\\windows\\syswow64 exist"
    else
        fail "64-bit prefix: no Program Files (x86) or syswow64 (see $logs/wineboot64.log)"
    fi
    local install_root="$programs/Capture Server"
    mkdir -p "$install_root"
    unzip -q "$zip" -d "$install_root"
    local dir="$install_root/$name"
    local shown="C:\\Program Files (x86)\\Capture Server\\$name"
    cp "$runtime_dir/libmfxsw32.dll" "$syswow64/"
    # A working runtime registered for 64-bit programs only: if the plug-in
    # read the 64-bit view, this file would be used before SysWOW64's.
    mkdir -p "$WINEPREFIX/drive_c/Intel64"
    cp "$runtime_dir/libmfxsw32.dll" "$WINEPREFIX/drive_c/Intel64/"
    local key='HKLM\Software\Intel\MediaSDK\Dispatch'
    "$loader64" reg add "$key\\zav-64-bit" /reg:64 /v Path /t REG_SZ /d 'C:\Intel64\libmfxsw32.dll' /f >/dev/null 2>&1
    local value
    for value in VendorID:0x8086 DeviceID:0x5912 Merit:9; do
        "$loader64" reg add "$key\\zav-64-bit" /reg:64 /v "${value%%:*}" /t REG_DWORD /d "${value#*:}" /f \
            >/dev/null 2>&1
    done
    "$loader64" reg add "$key\\zav-text-merit" /reg:32 /v Path /t REG_SZ /d 'C:\Intel64\libmfxsw32.dll' /f \
        >/dev/null 2>&1
    for value in VendorID:0x8086 DeviceID:0x5912; do
        "$loader64" reg add "$key\\zav-text-merit" /reg:32 /v "${value%%:*}" /t REG_DWORD /d "${value#*:}" /f \
            >/dev/null 2>&1
    done
    "$loader64" reg add "$key\\zav-text-merit" /reg:32 /v Merit /t REG_SZ /d 1 /f >/dev/null 2>&1

    printf '[AVC]\r\nD3DMode=0\r\n' >"$dir/Zav.cfg"
    check_run "64-bit: --check under Program Files (x86), the runtime in SysWOW64" "$dir" "$logs/win64-check" 0 \
        "$shown\\Zav.cfg (section [AVC] found)" \
        "D3DMode=0 (software): uses C:\\windows\\syswow64\\libmfxsw32.dll" \
        "used     C:\\windows\\syswow64\\libmfxsw32.dll  (standard DLL search, the system folder for 32-bit programs (SysWOW64))" \
        "skipped  HKLM\\Software\\Intel\\MediaSDK\\Dispatch\\zav-64-bit  (HKLM 64-bit view): the 64-bit view, which the 32-bit plug-in does not read" \
        "skipped  HKLM\\Software\\WOW6432Node\\Intel\\MediaSDK\\Dispatch\\zav-text-merit  (HKLM 32-bit view): Merit is text (\"1\"), not a DWORD" \
        "Intel QuickSync H.264 software emulation, async depth 4"
    sed -n '/^Runtime files/,$p' "$logs/win64-check.out" | sed 's/^/      /'
    if grep -qF 'C:\Intel64' <(sed -n '/^Runtime files/,/^Registered/p' "$logs/win64-check.out"); then
        fail "64-bit: the runtime registered in the 64-bit view is in the plug-in's search"
    else
        pass "64-bit: the runtime registered in the 64-bit view is not in the plug-in's search"
    fi
    mkdir -p "$WINEPREFIX/drive_c/recordings"
    run_in "$dir" "$logs/win64-record" --src-size 320x240 --frames 30 --output 'C:\recordings\win64.h264'
    local rc=$?
    local probe
    probe=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames \
        -of csv=p=0 "$WINEPREFIX/drive_c/recordings/win64.h264" 2>&1)
    if [ $rc -eq 0 ] && [ "$probe" = "h264,30" ]; then
        pass "64-bit: recording under Program Files (x86) with SysWOW64's runtime: 30 frames"
    else
        sed 's/^/      /' "$logs/win64-record.out" "$logs/win64-record.err"
        fail "64-bit: recording: exit $rc, ffprobe '$probe'"
    fi

    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    export WINEPREFIX=$saved_prefix WINEARCH=$saved_arch
}
