#!/usr/bin/env bash
# Checks the Windows release as a user meets it: builds the package, checks
# its file list, checksums, versions and the DLL's tables, unpacks it into a
# fresh folder of a fresh Wine prefix, follows the install guide's first
# install for the software mode to a working recording (the stand-in runtime
# in place of Intel's software library), runs the self-check against
# settings files with each kind of bad value, uninstalls as the guide says,
# checks the hardware modes with the stand-in where a driver puts it,
# checks that bad use of zav-host.exe is refused clearly, and repeats the
# install on 64-bit Windows (a 64-bit prefix).
# Exits non-zero when any check fails. Run after the Windows tests.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}
tree=$out/windows
started=$SECONDS

failed=()
pass() { echo "ok    $1"; }
fail() { echo "FAIL  $1"; failed+=("$1"); }

echo "== release package"
zip=$(bash "$root/scripts/package.sh" | tail -n1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
name=Zav-$version-win32
if [ ! -f "$zip" ] || [ "$(basename "$zip")" != "$name.zip" ]; then
    echo "FAIL  package.sh made no $name.zip (got '${zip}')"
    exit 1
fi
pass "$(basename "$zip") ($(stat -c %s "$zip") bytes)"

# The same commit gives the same release: a second package run gives the
# same archive byte for byte, and a fresh tree links the same DLL and host.
again=$out/release-check/again
rm -rf "$again" && mkdir -p "$again"
if ZAV_DIST_DIR=$again bash "$root/scripts/package.sh" >/dev/null && cmp -s "$zip" "$again/$name.zip"; then
    pass "a second package run gives the same archive, byte for byte"
else
    fail "a second package run gives another archive"
fi
fresh=$out/release-check/windows-fresh
rm -rf "$fresh"
if cmake -S "$root" -B "$fresh" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_TESTS=OFF \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null &&
    cmake --build "$fresh" -j "${ZAV_JOBS:-$(nproc)}" --target Zav zav-host >/dev/null &&
    cmp -s "$tree/module/Zav.dll" "$fresh/module/Zav.dll" && cmp -s "$tree/bin/zav-host.exe" "$fresh/bin/zav-host.exe"; then
    pass "a fresh tree links the same Zav.dll and zav-host.exe"
else
    fail "a fresh tree links another Zav.dll or zav-host.exe"
fi

# Exactly these files: nothing of testing/ (no stand-in runtime) ships.
expected="INSTALL.txt SHA256SUMS Zav.dll include/zav/zav.h zav-host.exe"
want=$(for f in $expected; do echo "$name/$f"; done | sort)
have=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
echo "$have" | sed 's/^/      /'
if [ "$have" = "$want" ]; then
    pass "file list"
else
    fail "file list: expected $(echo $want)"
fi

echo "== unpacked into a fresh Wine prefix"
. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
wine_env_start "$out/release-check" || { echo "FAIL  Wine did not start"; exit 1; }
# A folder with a blank in its name, as under Program Files.
install_root="$WINEPREFIX/drive_c/Program Files/Capture Server"
mkdir -p "$install_root"
unzip -q "$zip" -d "$install_root"
dir=$install_root/$name

if (cd "$dir" && sha256sum --quiet -c SHA256SUMS); then
    listed=$(awk '{print $2}' "$dir/SHA256SUMS" | sort)
    others=$(cd "$dir" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)
    if [ "$listed" = "$others" ]; then pass "SHA256SUMS covers every file and matches"; else fail "SHA256SUMS does not list every file"; fi
else
    fail "SHA256SUMS does not match the unpacked files"
fi

# The guide and the header ship as they stand in the repo (the guide with
# CRLF line ends for Windows editors).
if tr -d '\r' <"$dir/INSTALL.txt" | cmp -s - "$root/docs/install.md" && grep -q $'\r$' "$dir/INSTALL.txt" &&
    cmp -s "$dir/include/zav/zav.h" "$root/include/zav/zav.h"; then
    pass "INSTALL.txt is docs/install.md with CRLF line ends, include/zav/zav.h the repo's header"
else
    fail "INSTALL.txt or include/zav/zav.h differs from the repo's"
fi

# The version resource, read from the DLL itself.
resource=$(i686-w64-mingw32-windres -i "$dir/Zav.dll" -O rc 2>&1)
file_version=$(echo "$resource" | sed -n 's/^ *FILEVERSION \([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1.\2.\3.\4/p')
product_version=$(echo "$resource" | sed -n 's/^ *PRODUCTVERSION \([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1.\2.\3.\4/p')
strings=$(echo "$resource" | sed -n 's/^ *VALUE "\(FileVersion\|ProductVersion\)", "\([^"]*\)".*/\2/p' | sort -u)
echo "      resource: FILEVERSION $file_version, PRODUCTVERSION $product_version, strings $(echo $strings)"
if [ "$file_version" = "$version.0" ] && [ "$product_version" = "$version.0" ] && [ "$strings" = "$version" ]; then
    pass "DLL version resource is $version"
else
    fail "DLL version resource does not say $version"
fi

if cmake -DOBJDUMP=i686-w64-mingw32-objdump -DMODULE="$dir/Zav.dll" \
        -P "$root/tests/wine/plugin/check_module_tables.cmake" >"$out/release-check/tables.log" 2>&1; then
    pass "Zav.dll exports the thirteen functions and imports only system DLLs"
else
    sed 's/^/      /' "$out/release-check/tables.log"
    fail "Zav.dll's export or import table"
fi

logs=$out/release-check/logs
mkdir -p "$logs"

# Runs zav-host.exe as a user in a command prompt there would:
# run_in FOLDER LOG ARGS...; stdout and stderr go to LOG.out and LOG.err,
# with the console's CRLF line ends dropped so that lines compare whole.
run_in() {
    local folder=$1 log=$2; shift 2
    (cd "$folder" && timeout 120 wine zav-host.exe "$@" >"$log.out" 2>"$log.err")
    local rc=$?
    sed -i 's/\r$//' "$log.out" "$log.err"
    return $rc
}

if ! i686-w64-mingw32-objdump -p "$dir/zav-host.exe" >"$logs/objdump.txt" 2>&1; then
    fail "zav-host.exe is not a readable PE file"
else
    # A clean Windows has no toolchain runtime DLLs, and the host loads the
    # plug-in by path, never through its import table.
    bad=$(sed -n 's/^\tDLL Name: //p' "$logs/objdump.txt" | tr 'A-Z' 'a-z' |
        grep -vxE 'kernel32\.dll|user32\.dll|gdi32\.dll|advapi32\.dll|shell32\.dll|ole32\.dll|msvcrt\.dll|shlwapi\.dll|version\.dll|api-ms-win-[a-z0-9-]+\.dll')
    if [ -z "$bad" ]; then pass "zav-host.exe imports only system DLLs"; else fail "zav-host.exe imports $(echo $bad)"; fi
fi

if run_in "$dir" "$logs/version" --version && grep -qxF "zav-host $version" "$logs/version.out"; then
    pass "zav-host.exe --version says $version"
else
    fail "zav-host.exe --version: '$(cat "$logs/version.out" "$logs/version.err")'"
fi

# This build reads no video files and writes no MP4: its help says neither.
if run_in "$dir" "$logs/help" --help && grep -qF -- "--check" "$logs/help.out" &&
    ! grep -qE -- "--input|MP4|libavformat" "$logs/help.out"; then
    pass "zav-host.exe --help lists only what this build has"
else
    fail "zav-host.exe --help: '$(grep -E -- "--input|MP4|libavformat" "$logs/help.out")'"
fi

echo "== bad use of zav-host.exe"
# A host copied without the module: it looks for Zav.dll beside itself.
alone=$WINEPREFIX/drive_c/alone
mkdir -p "$alone"
cp "$dir/zav-host.exe" "$alone/"
# Each case: label|folder to run in|arguments|text the message must hold.
cases=(
    "unknown option|$dir|--bogus|--bogus"
    "option without its value|$dir|--frames|--frames"
    "missing module|$dir|--module C:\\nowhere\\Zav.dll --frames 3|C:\\nowhere\\Zav.dll"
    "no Zav.dll beside the host|$alone|--frames 3|Zav.dll"
    "settings file in a missing folder|$dir|--settings C:\\nowhere\\Zav.cfg --frames 3|C:\\nowhere\\Zav.cfg"
    "settings path that is a folder|$dir|--settings C:\\windows --frames 3|C:\\windows"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r label folder args text <<<"$entry"
    # shellcheck disable=SC2086 # the arguments are split on purpose
    run_in "$folder" "$logs/bad" $args
    rc=$?
    # 128 and up would be a signal or a crash, not a refusal.
    if [ $rc -ne 0 ] && [ $rc -lt 128 ] && grep -qiF -- "$text" "$logs/bad.err"; then
        pass "$label: exit $rc, \"$(head -n1 "$logs/bad.err")\""
    else
        fail "$label: exit $rc, stderr '$(head -n2 "$logs/bad.err")'"
    fi
done

runtime_dir=$tree/winruntime
if [ ! -f "$runtime_dir/libmfxsw32.dll" ]; then
    fail "no stand-in runtime in $runtime_dir: the windows tree builds it from testing/winruntime"
fi

# The check's last line: the one sentence on what to change.
verdict() { grep -v '^$' "$1" | tail -n1; }

# check_run LABEL FOLDER LOG RC TEXT...: --check in FOLDER exits with RC and
# prints every TEXT; its last line is shown.
check_run() {
    local label=$1 folder=$2 log=$3 want=$4; shift 4
    run_in "$folder" "$log" --check
    local rc=$? missing=""
    for text in "$@"; do grep -qF -- "$text" "$log.out" || missing="$missing '$text'"; done
    if [ $rc -eq "$want" ] && [ -z "$missing" ]; then
        pass "$label: exit $rc, \"$(verdict "$log.out")\""
    else
        sed 's/^/      /' "$log.out" "$log.err"
        fail "$label: exit $rc (expected $want), missing:$missing"
    fi
}

echo "== first install, as INSTALL.txt says, for the software mode"
# Step 1: unpacked, and --check before anything else: no runtime, no Zav.cfg.
check_run "step 1: --check in the unpacked folder" "$dir" "$logs/step1" 1 \
    "Zav.cfg (no such file: every setting has its default)" "D3DMode=0 (software): no runtime file found" \
    "No mode works: D3DMode=0: no working Media SDK software runtime was found (libmfxsw32.dll)"
sed 's/^/      /' "$logs/step1.out"
# Step 2: the software library beside Zav.dll. Without Zav.cfg the default
# hardware mode still fails, and the check names the mode to set.
cp "$runtime_dir/libmfxsw32.dll" "$dir/"
check_run "step 2: the software library beside Zav.dll, no Zav.cfg yet" "$dir" "$logs/step2" 1 \
    "D3DMode=0 (software): uses C:\\Program Files\\Capture Server\\$name\\libmfxsw32.dll" \
    "Set D3DMode=0 (software) in the dialog or in C:\\Program Files\\Capture Server\\$name\\Zav.cfg"
# Step 3: Zav.cfg with the mode the check named.
printf '[AVC]\r\nD3DMode=0\r\n' >"$dir/Zav.cfg"
cp "$dir/Zav.cfg" "$logs/Zav.cfg.before"
check_run "step 3: Zav.cfg with D3DMode=0" "$dir" "$logs/step3" 0 \
    "Zav.cfg (section [AVC] found)" "D3DMode                  0  file" \
    "Nothing to change: your settings work (Intel QuickSync H.264 software emulation, async depth 4)."
if cmp -s "$dir/Zav.cfg" "$logs/Zav.cfg.before"; then pass "--check left Zav.cfg as it was"; else fail "--check changed Zav.cfg"; fi
# Step 4: the server's plug-in folder gets Zav.dll, Zav.cfg, the library and
# zav-host.exe, and the check runs there once more.
plugins=$install_root/plugins
mkdir -p "$plugins"
cp "$dir/Zav.dll" "$dir/Zav.cfg" "$dir/libmfxsw32.dll" "$dir/zav-host.exe" "$plugins/"
check_run "step 4: --check in the server's plug-in folder" "$plugins" "$logs/step4" 0 \
    "C:\\Program Files\\Capture Server\\plugins\\Zav.cfg (section [AVC] found)" \
    "Nothing to change: your settings work"
# A recording there, as the server makes them.
mkdir -p "$WINEPREFIX/drive_c/recordings"
run_in "$plugins" "$logs/record" --src-size 320x240 --frames 30 --output 'C:\recordings\short.h264'
rc=$?
sed 's/^/      /' "$logs/record.out"
stream=$WINEPREFIX/drive_c/recordings/short.h264
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$stream" 2>&1)
if [ $rc -eq 0 ] && [ "$probe" = "h264,320,240,30" ] && grep -q "software emulation" "$logs/record.out"; then
    pass "recording in the plug-in folder (D3DMode=0): 30 frames of 320x240 H.264 that ffprobe decodes"
else
    fail "recording: exit $rc, ffprobe '$probe'"
fi

echo "== --check with bad settings files"
# Each case: label|Zav.cfg (printf format)|exit code|the fix line's text|the
# sentence's start. The software library lies beside Zav.dll, so the fault
# in the file alone decides.
bad_settings=(
    "TargetUsage=9|[AVC]\r\nD3DMode=0\r\nTargetUsage=9\r\n|1|fix:  TargetUsage=9 is outside 1 to 7: the runtime refuses it (MFX_ERR_INVALID_VIDEO_PARAM)|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: set TargetUsage to 1"
    "no [AVC] section|D3DMode=0\r\nTargetBitrate=3000\r\n|1|fix:  D3DMode=0 stands before any section, where the plug-in never looks|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: put D3DMode under a line [AVC]"
    "keys under another section|[Settings]\r\nD3DMode=0\r\nTargetUsage=7\r\n|1|fix:  D3DMode=0 stands under [Settings], where the plug-in never looks|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: put D3DMode under a line [AVC]; put TargetUsage under a line [AVC]."
    "text in a number field|[AVC]\r\nD3DMode=0\r\nTargetBitrate=3 Mbit/s\r\n|1|fix:  TargetBitrate=3 Mbit/s is not a plain decimal number: the plug-in reads it as 3|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: write TargetBitrate as digits only, in kbit/s: 3000 for 3 Mbit/s."
    "TargetBitrate=0|[AVC]\r\nD3DMode=0\r\nTargetBitrate=0\r\n|1|fix:  TargetBitrate=0: the runtime refuses a bitrate of 0 (MFX_ERR_INVALID_VIDEO_PARAM)|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: set TargetBitrate to the bitrate in kbit/s"
    "TargetBitrate=-1|[AVC]\r\nD3DMode=0\r\nTargetBitrate=-1\r\n|1|fix:  TargetBitrate=-1: the plug-in hands the runtime 4294967295 kbit/s|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: set TargetBitrate to the bitrate in kbit/s"
    "AsyncDepth=-1|[AVC]\r\nD3DMode=0\r\nAsyncDepth=-1\r\n|1|fix:  AsyncDepth=-1 does not fit the runtime's 16-bit field: it arrives there as 65535|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: set AsyncDepth to a small number"
    "AsyncDepth=65536|[AVC]\r\nD3DMode=0\r\nAsyncDepth=65536\r\n|1|fix:  AsyncDepth=65536 does not fit the runtime's 16-bit field: it arrives there as 0|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: set AsyncDepth to a small number"
    "D3DMode=3|[AVC]\r\nD3DMode=3\r\n|1|fix:  D3DMode=3 is no mode: every start fails with MFX_ERR_UNSUPPORTED|Change C:\\Program Files\\Capture Server\\plugins\\Zav.cfg: set D3DMode to 0 (software), 1 (Direct3D 9) or 2 (Direct3D 11)."
    "a bitrate the dialog does not offer|[AVC]\r\nD3DMode=0\r\nTargetBitrate=1500\r\n|0|note: TargetBitrate=1500 is not among the dialog's choices|Nothing to change: your settings work"
)
cp "$plugins/Zav.cfg" "$logs/Zav.cfg.good"
for entry in "${bad_settings[@]}"; do
    IFS='|' read -r label content want line sentence <<<"$entry"
    # shellcheck disable=SC2059 # the table's content is the format
    printf "$content" >"$plugins/Zav.cfg"
    cp "$plugins/Zav.cfg" "$logs/Zav.cfg.before"
    run_in "$plugins" "$logs/bad-settings" --check --frames 6
    rc=$?
    last=$(verdict "$logs/bad-settings.out")
    if [ $rc -eq "$want" ] && grep -qF -- "$line" "$logs/bad-settings.out" && [[ "$last" == "$sentence"* ]] &&
        cmp -s "$plugins/Zav.cfg" "$logs/Zav.cfg.before"; then
        pass "--check, $label: exit $rc, \"$last\""
    else
        sed 's/^/      /' "$logs/bad-settings.out" "$logs/bad-settings.err"
        fail "--check, $label: exit $rc (expected $want), last line '$last'"
    fi
done
cp "$logs/Zav.cfg.good" "$plugins/Zav.cfg"

# The settings dialog of the installed module: a read-only Zav.cfg, and
# Configure before Init.
. "$root/scripts/check-release-dialog.sh" && check_release_dialog "$dir"

echo "== uninstall, as INSTALL.txt says"
(cd "$plugins" && rm -f Zav.dll Zav.cfg zav-host.exe libmfxsw32.dll)
left=$(find "$plugins" -mindepth 1 | sed "s|^$plugins/||")
if [ -z "$left" ]; then pass "the plug-in folder is empty after the guide's uninstall"; else fail "the guide's uninstall leaves: $(echo $left)"; fi
(cd "$dir" && rm -f Zav.cfg zav-host.exe libmfxsw32.dll)
left=$(cd "$dir" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
if [ "$left" = "INSTALL.txt SHA256SUMS Zav.dll include/zav/zav.h " ]; then
    pass "the unpacked folder holds only the package's files again"
else
    fail "the unpacked folder holds: $left"
fi

echo "== with a hardware runtime where a driver puts it"
if [ -f "$runtime_dir/libmfxsw32.dll" ]; then
    # The stand-in serves under all three names, in the system folder, and
    # learns the machine's adapters from ZAV_WINRUNTIME_ADAPTERS. Wine's
    # Direct3D is told to report an Intel adapter too, as on a machine with
    # Intel graphics.
    cp "$runtime_dir/libmfxsw32.dll" "$runtime_dir/libmfxhw32.dll" "$runtime_dir/libmfx32-gen.dll" \
        "$WINEPREFIX/drive_c/windows/system32/"
    wine reg add 'HKCU\Software\Wine\Direct3D' /v VideoPciVendorID /t REG_DWORD /d 0x8086 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Direct3D' /v VideoPciDeviceID /t REG_DWORD /d 0x5912 /f >/dev/null 2>&1
    export ZAV_WINRUNTIME_ADAPTERS=0:8086
    # zav-host.exe back from the package, beside the unpacked Zav.dll.
    unzip -qo "$zip" "$name/zav-host.exe" -d "$install_root"

    # The user's own settings beside the module: the check must not touch them.
    printf '[AVC]\r\nD3DMode=1\r\nTargetUsage=7\r\nTargetBitrate=3000\r\n' >"$dir/Zav.cfg"
    cp "$dir/Zav.cfg" "$logs/Zav.cfg.before"

    run_in "$dir" "$logs/check" --check
    rc=$?
    sed 's/^/      /' "$logs/check.out"
    [ -s "$logs/check.err" ] && sed 's/^/      stderr: /' "$logs/check.err"
    if [ $rc -eq 0 ]; then pass "--check: exit 0"; else fail "--check: exit $rc"; fi
    # Each expected row of the per-mode table: mode, start, last status,
    # whether every frame came out, and words its encoder column must hold.
    # Wine's Direct3D 9 takes the hardware session; its Direct3D 11 makes no
    # NV12 textures.
    rows=(
        "0|S_OK|MFX_ERR_NONE|all|software emulation"
        "1|S_OK|MFX_ERR_NONE|all|hardware accelerated via Direct3D9 on adapter 1"
        "2|E_FAIL|MFX_ERR_MEMORY_ALLOC|none|-"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r mode start status frames words <<<"$row"
        line=$(awk -v m="$mode" '/^Each mode/ { table = 1 } table && $1 == m && ($2 == "S_OK" || $2 == "E_FAIL")' \
            "$logs/check.out")
        read -r _ got_start got_status got_in got_out _ <<<"$line"
        case $frames in
            all) frames_ok=$([ "${got_in:-0}" -gt 0 ] && [ "$got_in" = "$got_out" ] && echo 1) ;;
            none) frames_ok=$([ "${got_out:-1}" = 0 ] && echo 1) ;;
        esac
        if [ "$got_start" = "$start" ] && [ "$got_status" = "$status" ] && [ -n "$frames_ok" ] &&
            [[ "$line" == *"$words"* ]]; then
            pass "--check, mode $mode: $start, $status, ${got_in:-?} in, ${got_out:-?} out"
        else
            fail "--check, mode $mode: expected $start $status ($frames frames, '$words'), got '$line'"
        fi
    done
    if grep -q '^Use D3DMode=1 ' "$logs/check.out"; then pass "--check's table advises D3DMode=1"; else fail "--check's table advice"; fi
    if [[ "$(verdict "$logs/check.out")" == "Nothing to change: your settings work (Intel QuickSync H.264 hardware accelerated via Direct3D9"* ]]; then
        pass "--check: the user's D3DMode=1 works"
    else
        fail "--check's sentence: '$(verdict "$logs/check.out")'"
    fi
    if cmp -s "$dir/Zav.cfg" "$logs/Zav.cfg.before"; then pass "--check left Zav.cfg as it was"; else fail "--check changed Zav.cfg"; fi
    rm -f "$dir/Zav.cfg" "$dir/zav-host.exe"
fi

echo "== installed in a folder whose name is outside code page 1252"
# The module's own path, its default settings path and the profile
# functions must work for any folder name: zav-host.exe loads Zav.dll from
# there, the check reads the Zav.cfg beside it, and a recording (Init with
# no path, as the server calls it) honours that Zav.cfg, whose software mode
# and async depth 1 show in the encoder's description.
wide="$install_root/監視 ñ"
mkdir -p "$wide"
unzip -qjo "$zip" "$name/Zav.dll" "$name/zav-host.exe" -d "$wide"
cp "$runtime_dir/libmfxsw32.dll" "$wide/"
printf '[AVC]\r\nD3DMode=0\r\nAsyncDepth=1\r\n' >"$wide/Zav.cfg"
check_run "--check in C:\\Program Files\\Capture Server\\監視 ñ" "$wide" "$logs/wide-check" 0 \
    "C:\\Program Files\\Capture Server\\監視 ñ\\Zav.cfg (section [AVC] found)" "AsyncDepth               1  file" \
    "software emulation, async depth 1" "Your settings work in software"
run_in "$wide" "$logs/wide-record" --src-size 320x240 --frames 30 --output 'C:\recordings\wide.h264'
rc=$?
sed 's/^/      /' "$logs/wide-record.out" "$logs/wide-record.err"
probe=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames \
    -of csv=p=0 "$WINEPREFIX/drive_c/recordings/wide.h264" 2>&1)
if [ $rc -eq 0 ] && [ "$probe" = "h264,30" ] &&
    grep -qF "encoder:    Intel QuickSync H.264 software emulation, async depth 1" "$logs/wide-record.out"; then
    pass "recording in 監視 ñ with its Zav.cfg (D3DMode=0, AsyncDepth=1): 30 frames"
else
    fail "recording in 監視 ñ: exit $rc, ffprobe '$probe', the encoder line shows whether its Zav.cfg was read"
fi

# The same install on 64-bit Windows.
. "$root/scripts/check-release-win64.sh" && check_release_win64

if [ ${#failed[@]} -gt 0 ]; then
    echo "release check FAILED (${#failed[@]}): $(printf '%s; ' "${failed[@]}")"
    echo "release check took $((SECONDS - started)) s"
    exit 1
fi
echo "release check passed in $((SECONDS - started)) s"
