#!/usr/bin/env bash
# Checks the Windows release as a user meets it: builds the package, checks
# its file list, checksums, versions and the DLL's tables, unpacks it into a
# fresh folder of a fresh Wine prefix, runs the self-check and a short
# recording from there (after putting the stand-in runtime where a driver
# would put it), and checks that bad use of zav-host.exe is refused clearly.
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

echo "== self-check"
# Before any runtime is installed no mode can work, and the check says so.
run_in "$dir" "$logs/check-bare" --check
rc=$?
sed 's/^/      /' "$logs/check-bare.out"
if [ $rc -ne 0 ] && [ $rc -lt 128 ] && grep -qF "no Media SDK software runtime" "$logs/check-bare.out"; then
    pass "--check without a runtime: exit $rc, names the missing runtime"
else
    fail "--check without a runtime: exit $rc"
fi

echo "== with a runtime where a driver puts it"
runtime_dir=$tree/winruntime
if [ ! -f "$runtime_dir/libmfxsw32.dll" ]; then
    fail "no stand-in runtime in $runtime_dir: the windows tree builds it from testing/winruntime"
else
    # Intel's drivers put their runtime DLLs in the system folder; the
    # stand-in serves under all three names and learns the machine's
    # adapters from ZAV_WINRUNTIME_ADAPTERS. Wine's Direct3D is told to
    # report an Intel adapter too, as on a machine with Intel graphics.
    cp "$runtime_dir/libmfxsw32.dll" "$runtime_dir/libmfxhw32.dll" "$runtime_dir/libmfx32-gen.dll" \
        "$WINEPREFIX/drive_c/windows/system32/"
    wine reg add 'HKCU\Software\Wine\Direct3D' /v VideoPciVendorID /t REG_DWORD /d 0x8086 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Direct3D' /v VideoPciDeviceID /t REG_DWORD /d 0x5912 /f >/dev/null 2>&1
    export ZAV_WINRUNTIME_ADAPTERS=0:8086

    # The user's own settings beside the module: the check must not touch
    # them, and the recording below must use them.
    printf '[AVC]\r\nD3DMode=0\r\nTargetUsage=7\r\nTargetBitrate=3000\r\n' >"$dir/Zav.cfg"
    cp "$dir/Zav.cfg" "$logs/Zav.cfg.before"

    run_in "$dir" "$logs/check" --check
    rc=$?
    sed 's/^/      /' "$logs/check.out"
    [ -s "$logs/check.err" ] && sed 's/^/      stderr: /' "$logs/check.err"
    if [ $rc -eq 0 ]; then pass "--check: exit 0"; else fail "--check: exit $rc"; fi
    # Each expected row: mode, start, last status, whether every frame came
    # out, and words its encoder column must hold. Wine's Direct3D 9 takes
    # the hardware session; its Direct3D 11 makes no NV12 textures.
    rows=(
        "0|S_OK|MFX_ERR_NONE|all|software emulation"
        "1|S_OK|MFX_ERR_NONE|all|hardware accelerated via Direct3D9 on adapter 1"
        "2|E_FAIL|MFX_ERR_MEMORY_ALLOC|none|-"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r mode start status frames words <<<"$row"
        line=$(awk -v m="$mode" '$1 == m && ($2 == "S_OK" || $2 == "E_FAIL")' "$logs/check.out")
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
    if grep -q '^Use D3DMode=1 ' "$logs/check.out"; then pass "--check advises D3DMode=1"; else fail "--check's advice"; fi
    if cmp -s "$dir/Zav.cfg" "$logs/Zav.cfg.before"; then pass "--check left Zav.cfg as it was"; else fail "--check changed Zav.cfg"; fi

    # A short recording with the user's settings, as the server would make.
    mkdir -p "$WINEPREFIX/drive_c/recordings"
    run_in "$dir" "$logs/record" --src-size 320x240 --frames 30 --output 'C:\recordings\short.h264'
    rc=$?
    sed 's/^/      /' "$logs/record.out"
    stream=$WINEPREFIX/drive_c/recordings/short.h264
    probe=$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 "$stream" 2>&1)
    if [ $rc -eq 0 ] && [ "$probe" = "h264,320,240,30" ] && grep -q "software emulation" "$logs/record.out"; then
        pass "recording with Zav.cfg (D3DMode=0): 30 frames of 320x240 H.264 that ffprobe decodes"
    else
        fail "recording: exit $rc, ffprobe '$probe'"
    fi
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "release check FAILED (${#failed[@]}): $(printf '%s; ' "${failed[@]}")"
    echo "release check took $((SECONDS - started)) s"
    exit 1
fi
echo "release check passed in $((SECONDS - started)) s"
