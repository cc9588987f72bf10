#!/usr/bin/env bash
# Mutation run: applies one-line faults, one at a time, rebuilds the tree of
# the tier the file belongs to incrementally, runs that tier's tests, puts
# the file back and prints a table of the faults the tests let through.
# A developer tool, not part of CI: run it on a tree whose build/ is already
# built (scripts/build.sh native windows), with nothing else editing it.
#
#   scripts/mutate.sh [-f FOLDER]... [-k] [-l LIST]
#     -f FOLDER  only faults in files under FOLDER (repeatable)
#     -k         keep going through a tier's tests after the first failure
#     -l LIST    faults from LIST instead of the list beside this script
#
# The faults are listed in scripts/mutations.txt, one a line:
#   FILE :: TEXT :: REPLACEMENT
# TEXT must occur on exactly one line of FILE; that occurrence is replaced.
# Files ending in _win32.cpp or in a win32/ folder run the Windows tier under
# Wine, all others the native tier (add "@windows" after FILE to run shared
# code on the Windows tier instead, "@e2e" to run only the Windows
# end-to-end tests, for a fault that they must catch, "@dxvk" to run the
# tests of D3D mode 2 in the DXVK environment). Environment:
# ZAV_MUTATE_TIMEOUT (seconds a test may take, default 120),
# ZAV_MUTATE_CTEST_ARGS (extra ctest arguments, such as -E soak),
# ZAV_BUILD_ROOT as for the build script.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${ZAV_BUILD_ROOT:-$root/build}
list=$root/scripts/mutations.txt
jobs=${ZAV_JOBS:-$(nproc)}
timeout=${ZAV_MUTATE_TIMEOUT:-120}
stop=(--stop-on-failure)
folders=()
while getopts "f:kl:" opt; do
    case $opt in
        f) folders+=("${OPTARG%/}/") ;;
        k) stop=() ;;
        l) list=$(cd "$(dirname "$OPTARG")" && pwd)/$(basename "$OPTARG") ;;
        *) sed -n '2,20p' "$0" >&2; exit 2 ;;
    esac
done

work=$(mktemp -d)
current=""
restore() {
    if [ -n "$current" ] && [ -f "$work/original" ]; then
        cp "$work/original" "$root/$current"
        current=""
    fi
}
cleanup() {
    restore
    [ -n "${wine_started:-}" ] && wine_env_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Applies the entry to its file and prints the line number; exit 3 when
# TEXT is not on exactly one line.
apply() {
    python3 - "$root" "$1" <<'EOF'
import sys
root, entry = sys.argv[1:3]
parts = entry.split(" :: ")
if len(parts) == 2 and parts[1].endswith(" ::"):
    parts = [parts[0], parts[1][:-3], ""]
if len(parts) != 3:
    sys.stderr.write("not FILE :: TEXT :: REPLACEMENT\n")
    sys.exit(3)
path = root + "/" + parts[0].split("@")[0].strip()
text, repl = parts[1], parts[2]
with open(path, encoding="utf-8") as f:
    lines = f.read().split("\n")
hits = [i for i, l in enumerate(lines) if text in l]
if len(hits) != 1 or lines[hits[0]].count(text) != 1:
    sys.stderr.write(f"{len(hits)} lines hold the text\n")
    sys.exit(3)
i = hits[0]
lines[i] = lines[i].replace(text, repl)
with open(path, "w", encoding="utf-8") as f:
    f.write("\n".join(lines))
print(i + 1)
EOF
}

tier_of() {
    case $1 in
        *@windows | *@e2e | *@dxvk) echo windows ;;
        *_win32.cpp | */win32/*) echo windows ;;
        *) echo native ;;
    esac
}

wine_started=""
run_tier() {
    local tier=$1
    local only=()
    [ "${2:-}" = e2e ] && only=(-L e2e)
    [ "${2:-}" = dxvk ] && only=(-L 'dxvk|d3d11')
    # The Windows environment the fault needs: DXVK's, or Wine's own.
    local kind=wined3d
    [ "${2:-}" = dxvk ] && kind=dxvk
    if [ "$tier" = windows ] && [ -n "$wine_started" ] && [ "$wine_started" != "$kind" ]; then
        wine_env_stop
        wine_started=""
    fi
    if [ "$tier" = windows ] && [ -z "$wine_started" ]; then
        . "$root/scripts/wine-env.sh"
        if [ "$kind" = dxvk ]; then export ZAV_WINE_D3D11=dxvk; else unset ZAV_WINE_D3D11; fi
        wine_env_start "$out/windows" || { echo "Wine did not start" >&2; exit 1; }
        wine_started=$kind
    fi
    # shellcheck disable=SC2086
    ctest --test-dir "$out/$tier" -j "$jobs" --timeout "$timeout" "${stop[@]}" "${only[@]}" \
        ${ZAV_MUTATE_CTEST_ARGS:-} >"$work/ctest.log" 2>&1
}

first_failure() {
    grep -m1 -E '^\s*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run)' "$work/ctest.log" |
        sed -E 's/^\s*[0-9]+ - //; s/ \(.*//'
}

declare -A tried survived broken
results=()
n=0
# The list is read on its own descriptor: ctest and Wine read standard input.
exec </dev/null
while IFS= read -r entry <&3 || [ -n "$entry" ]; do
    case $entry in '' | '#'*) continue ;; esac
    file=${entry%% :: *}
    rest=${entry#* :: }
    text=${rest%% :: *}
    repl=${rest#* :: }
    [ "$repl" = "$rest" ] && repl=""
    tier=$(tier_of "$file")
    scope=""
    case $file in *@e2e) scope=e2e ;; *@dxvk) scope=dxvk ;; esac
    file=${file%@windows}
    file=${file%@e2e}
    file=${file%@dxvk}
    file=${file%% }
    if [ ${#folders[@]} -gt 0 ]; then
        keep=""
        for f in "${folders[@]}"; do [[ $file == "$f"* ]] && keep=1; done
        [ -n "$keep" ] || continue
    fi
    folder=${file%%/*}
    n=$((n + 1))
    cp "$root/$file" "$work/original"
    current=$file
    if ! line=$(apply "$entry" 2>"$work/apply.log"); then
        echo "[$n] $file: text not found once ($(cat "$work/apply.log")): $text" >&2
        current=""
        results+=("| $n | $file | ? | text not found | $text |")
        continue
    fi
    tried[$folder]=$((${tried[$folder]:-0} + 1))
    start=$(date +%s)
    if ! cmake --build "$out/$tier" -j "$jobs" >"$work/build.log" 2>&1; then
        verdict="does not build"
        broken[$folder]=$((${broken[$folder]:-0} + 1))
    elif run_tier "$tier" "$scope"; then
        verdict="SURVIVED"
        survived[$folder]=$((${survived[$folder]:-0} + 1))
    else
        verdict="killed by $(first_failure)"
    fi
    restore
    echo "[$n] $file:$line ($tier, $(($(date +%s) - start)) s): $verdict" >&2
    results+=("| $n | $file:$line | $tier | $verdict | \`$text\` → \`$repl\` |")
done 3<"$list"

# Leave the trees built from the restored sources.
for t in native windows; do
    [ -d "$out/$t" ] && cmake --build "$out/$t" -j "$jobs" >/dev/null 2>&1
done

echo
echo "| # | where | tier | result | fault |"
echo "|---|---|---|---|---|"
for r in "${results[@]}"; do echo "$r"; done
echo
echo "| folder | faults tried | survivors | not building |"
echo "|---|---|---|---|"
for f in $(printf '%s\n' "${!tried[@]}" | sort); do
    echo "| $f | ${tried[$f]} | ${survived[$f]:-0} | ${broken[$f]:-0} |"
done
