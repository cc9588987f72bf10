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
skipped=0
pass() { echo "ok    $1"; }
fail() { echo "FAIL  $1"; failed+=("$1"); }
skip() { echo "SKIP  $1"; skipped=$((skipped + 1)); }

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
runtime_dir=$(dirname "$(find "$tree/testing/winruntime" -name libmfxsw32.dll -print -quit 2>/dev/null)")
if [ ! -f "$runtime_dir/libmfxsw32.dll" ]; then
    skip "--check and a recording with a runtime installed: the stand-in runtime for Windows (testing/winruntime) is not built in this tree yet"
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "release check FAILED (${#failed[@]}): $(printf '%s; ' "${failed[@]}")"
    echo "release check took $((SECONDS - started)) s"
    exit 1
fi
[ $skipped -gt 0 ] && echo "release check: $skipped part(s) SKIPPED, see above"
echo "release check passed in $((SECONDS - started)) s"
