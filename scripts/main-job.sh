#!/usr/bin/env bash
# The main job: on a fresh Debian 12 machine, install what is needed, build
# the release tree, and encode a clip through the native plug-in with the
# stand-in software runtime into out/. Prints the host's summary and the
# PSNR of the result against its source, measured with ffmpeg.
#   scripts/main-job.sh            encode a generated 10 s 1280x720 30 fps clip
#   scripts/main-job.sh VIDEO      encode your own video file instead
#   scripts/main-job.sh --windows  run the shipped Zav.dll under Wine instead
#   scripts/main-job.sh --real-runtime [VIDEO]  on Intel's runtime, through the
#                                  in-memory VA driver of testing/realrt
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZAV_BUILD_ROOT:-$root/build}
outdir=$root/out

"$root/scripts/install-deps.sh"

if [ "${1:-}" = "--windows" ]; then
    # Zav.dll in D3D mode 1 (Wine's Direct3D 9) on the stand-in runtime for
    # Windows, which encodes losslessly: 2 s of the built-in 1280x720 pattern
    # at 30 fps, checked sample by sample with the release tree's checker.
    "$root/scripts/build.sh" windows release
    mkdir -p "$outdir"
    stage=$build/windows/winruntime
    host=$build/windows/bin/zav-host.exe
    checker=$build/release/bin/check_annexb
    for f in "$host" "$stage/Zav.dll" "$stage/libmfxhw32.dll" "$checker"; do
        [ -e "$f" ] || { echo "main-job: $f was not built" >&2; exit 1; }
    done
    settings=$outdir/zav-windows.cfg
    printf '[AVC]\nD3DMode=1\nTargetUsage=4\nTargetBitrate=5000\nAsyncDepth=4\n' > "$settings"
    encoded=$outdir/pattern.zav.h264
    . "$root/scripts/wine-env.sh"
    wine_env_start "$build/windows" || exit 1
    trap wine_env_stop EXIT
    echo "== encoding the pattern through Zav.dll under Wine"
    # The copy of Zav.dll beside the runtime: the binding looks in its folder first.
    ZAV_WINRUNTIME_ADAPTERS=0:8086 wine "$host" --module "Z:$stage/Zav.dll" \
        --settings "Z:$settings" --src-size 1280x720 --fps 30 --frames 60 --format rgb32 \
        --output "Z:$encoded" --log "Z:$outdir/pattern.stamps.txt"
    echo "== checking the stream"
    ffprobe -v error -select_streams v:0 -count_frames \
        -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 "$encoded"
    "$checker" --file "$encoded" --log "$outdir/pattern.stamps.txt" --src-size 1280x720 --size 1280x720 \
        --fps 30 --frames 60 --gop 30 2>/dev/null
    echo "== written: ${encoded#$root/}"
    exit 0
fi
real_runtime=0
if [ "${1:-}" = "--real-runtime" ]; then
    real_runtime=1
    shift
fi
"$root/scripts/build.sh" release
mkdir -p "$outdir"

host=$build/release/bin/zav-host
module=$build/release/module/libzav.so
runtime=$build/release/swruntime
for f in "$host" "$module" "$runtime/libmfxsw64.so.1"; do
    [ -e "$f" ] || { echo "main-job: $f was not built" >&2; exit 1; }
done

if [ $# -ge 1 ]; then
    source=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    [ -f "$source" ] || { echo "main-job: no such file: $1" >&2; exit 1; }
    name=$(basename "${source%.*}")
else
    # A lossless source, so that the PSNR measures the encoder alone.
    source=$outdir/testclip.mkv
    name=testclip
    if [ ! -f "$source" ]; then
        echo "== generating $source"
        ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=30" -t 10 -c:v ffv1 -pix_fmt yuv420p "$source"
    fi
fi
encoded=$outdir/$name.zav.mp4

# Software implementation (D3D mode 0); the other values are the defaults.
settings=$outdir/zav.cfg
printf '[AVC]\nD3DMode=0\nTargetUsage=4\nTargetBitrate=5000\nAsyncDepth=4\n' > "$settings"

echo "== encoding $source"
if [ $real_runtime = 1 ]; then
    encoded=$outdir/$name.zav-realrt.mp4
    (. "$root/testing/realrt/env.sh" "$build/release" &&
        "$host" --module "$module" --settings "$settings" --input "$source" --output "$encoded")
else
    INTEL_MEDIA_RUNTIME=MSDK LD_LIBRARY_PATH="$runtime${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        "$host" --module "$module" --settings "$settings" --input "$source" --output "$encoded"
fi

echo "== PSNR against the source"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$encoded")
source_size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$source")
# Frames are paired by their number and compared in RGB, each stream
# converted with the colours it names. An odd source that the host cut by
# its last column or row is compared where it was kept; another size is
# scaled to the encoded one.
w=${size%x*} h=${size#*x} sw=${source_size%x*} sh=${source_size#*x}
if [ $((sw - w)) -ge 0 ] && [ $((sw - w)) -le 1 ] && [ $((sh - h)) -ge 0 ] && [ $((sh - h)) -le 1 ]; then
    fit="crop=$w:$h:0:0"
else
    fit="scale=$w:$h"
fi
ffmpeg -hide_banner -nostats -i "$encoded" -i "$source" -lavfi \
    "[1:v]settb=1,setpts=N,format=gbrp,$fit[ref];[0:v]settb=1,setpts=N,format=gbrp[enc];[enc][ref]psnr" \
    -f null - 2>&1 |
    grep -o 'PSNR r:.*' || { echo "main-job: PSNR measurement failed" >&2; exit 1; }
echo "== written: ${encoded#$root/}"
