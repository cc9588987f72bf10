#!/usr/bin/env bash
# shellcheck disable=SC2154 # tree and logs come from check-release.sh
# Sourced by check-release.sh: the settings dialog of the unpacked release,
# driven through Configure of its Zav.dll by the dialog test program's
# "--configure" probe (built in the windows tree from tests/wine/dialog).
#   check_release_dialog PACKAGE_FOLDER
# Needs what check-release.sh has set: the Wine environment (wine_env_start),
# $tree, $logs, pass and fail. Leaves the package folder as it found it.

# Runs the probe: probe_dialog LOG ARGS...; its report goes to LOG.out, its
# errors to LOG.err, CRLF line ends dropped; answers the probe's exit code.
# A UTF-8 locale carries folder names outside the ANSI code page through
# Wine's command line; the code page the module sees stays Windows-1252.
probe_dialog() {
    local log=$1; shift
    LC_ALL=C.UTF-8 timeout 120 wine "$tree/tests/wine/dialog/zav_dialog_export_tests.exe" --configure "$@" \
        >"$log.out" 2>"$log.err"
    local rc=$?
    sed -i 's/\r$//' "$log.out" "$log.err"
    return $rc
}

# The settings file's value of one key: key_of FILE KEY
key_of() {
    tr -d '\r' <"$1" | sed -n "s/^$2=//p" | head -n1
}

check_release_dialog() {
    local dir=$1
    echo "== the settings dialog (Configure)"
    if [ ! -f "$tree/tests/wine/dialog/zav_dialog_export_tests.exe" ]; then
        fail "no dialog probe in $tree/tests/wine/dialog: the windows tree builds it"
        return
    fi
    local out=$logs/dialog
    mkdir -p "$out"
    local win_dir settings win_settings saved="" rc
    win_dir=$(LC_ALL=C.UTF-8 winepath -w "$dir" 2>/dev/null)
    settings=$dir/Zav.cfg
    win_settings="$win_dir\\Zav.cfg"
    [ -f "$settings" ] && { saved=$out/Zav.cfg.saved; cp -p "$settings" "$saved"; }

    # Before Init the dialog edits the file beside the module.
    printf '[AVC]\r\nD3DMode=0\r\nTargetUsage=7\r\nTargetBitrate=3000\r\n' >"$settings"
    probe_dialog "$out/before-init" "$win_dir\\Zav.dll" --bitrate 12 --shot "$(winepath -w "$out")\\dialog.bmp"
    rc=$?
    if [ $rc -eq 0 ] && grep -qx 'bitrate=1,50,3' "$out/before-init.out" &&
        [ "$(key_of "$settings" TargetBitrate)" = 12000 ] && [ "$(key_of "$settings" TargetUsage)" = 7 ]; then
        pass "Configure before Init: showed Zav.cfg's 3 Mbps, OK saved TargetBitrate=12000 beside the module"
    else
        fail "Configure before Init: exit $rc, $(grep -E '^(bitrate|verdict)=' "$out/before-init.out" | tr '\n' ' ')"
    fi

    # A read-only Zav.cfg: OK names it in a box, the dialog stays for Cancel.
    printf '[AVC]\r\nTargetBitrate=3000\r\n' >"$settings"
    cp "$settings" "$out/read-only.before"
    chmod a-w "$settings"
    probe_dialog "$out/read-only-file" "$win_dir\\Zav.dll" --init-null --bitrate 12 --expect-file "$win_settings" \
        --box-shot "$(winepath -w "$out")\\settings_not_saved.bmp"
    rc=$?
    chmod u+w "$settings"
    if [ $rc -eq 10 ] && cmp -s "$settings" "$out/read-only.before"; then
        pass "read-only Zav.cfg: \"$(sed -n 's/^box-text=//p' "$out/read-only-file.out" | sed 's/\\n/ /g')\""
    else
        fail "read-only Zav.cfg: exit $rc (10: box owned by the dialog naming the file, then Cancel), $(grep -E '^(box|box-owned|box-text|open-after-box|closed|result)=' "$out/read-only-file.out" | tr '\n' ' ')"
    fi

    # A folder the user cannot write, as Program Files for a user without rights.
    local locked=$dir/../read-only-folder
    rm -rf "$locked"; mkdir -p "$locked"
    cp "$dir/Zav.dll" "$locked/"
    chmod a-w "$locked"
    probe_dialog "$out/read-only-folder" "$(LC_ALL=C.UTF-8 winepath -w "$locked")\\Zav.dll" \
        --expect-file "$(LC_ALL=C.UTF-8 winepath -w "$locked")\\Zav.cfg"
    rc=$?
    chmod u+w "$locked"
    if [ $rc -eq 10 ] && [ ! -e "$locked/Zav.cfg" ]; then
        pass "read-only folder: OK says why, nothing written"
    else
        fail "read-only folder: exit $rc, $(grep -E '^(box|box-text|closed|result)=' "$out/read-only-folder.out" | tr '\n' ' ')"
    fi
    rm -rf "$locked"

    # A folder name outside code page 1252.
    # Its own folder inside, so that other checks of that folder are left alone.
    local unicode="$WINEPREFIX/drive_c/Capture Server/監視 ñ/dialog-check" win_unicode
    rm -rf "$unicode"; mkdir -p "$unicode"
    cp "$dir/Zav.dll" "$unicode/"
    printf '[AVC]\r\nTargetBitrate=3000\r\n' >"$unicode/Zav.cfg"
    win_unicode=$(LC_ALL=C.UTF-8 winepath -w "$unicode")
    probe_dialog "$out/unicode-before-init" "$win_unicode\\Zav.dll" --bitrate 7
    rc=$?
    local first=$rc before_value
    before_value=$(key_of "$unicode/Zav.cfg" TargetBitrate)
    probe_dialog "$out/unicode-init-null" "$win_unicode\\Zav.dll" --init-null --bitrate 9
    rc=$?
    if [ $first -eq 0 ] && [ "$before_value" = 7000 ] && grep -qx 'bitrate=1,50,3' "$out/unicode-before-init.out" &&
        [ $rc -eq 0 ] && grep -qx 'bitrate=1,50,7' "$out/unicode-init-null.out" &&
        [ "$(key_of "$unicode/Zav.cfg" TargetBitrate)" = 9000 ]; then
        pass "Zav.dll in C:\\Capture Server\\監視 ñ\\dialog-check: the dialog reads and writes the Zav.cfg beside it, before Init and after Init(NULL)"
    else
        fail "Zav.dll in C:\\Capture Server\\監視 ñ\\dialog-check: exits $first and $rc, TargetBitrate $before_value then $(key_of "$unicode/Zav.cfg" TargetBitrate)"
    fi
    rm -rf "$unicode"

    if [ -n "$saved" ]; then cp -p "$saved" "$settings"; else rm -f "$settings"; fi
}
