# Sets the variables that put Intel's runtime (Debian's libmfxhw64.so.1)
# under a process, on the in-memory VA driver. Source it with a build tree:
#   . testing/realrt/env.sh build/release
# The native tree is built with AddressSanitizer, which must come first in a
# process: its runtime library is preloaded ahead of the libdrm shim there.
zav_realrt_tree=$(cd "${1:?usage: . testing/realrt/env.sh BUILD_TREE}" && pwd)
zav_realrt_dir=$zav_realrt_tree/realrt
if [ ! -e "$zav_realrt_dir/runtime/libmfxsw64.so.1" ]; then
    echo "env.sh: no real-runtime rig in $zav_realrt_tree (libva-dev, libdrm-dev and libmfx1 needed)" >&2
    return 1
fi
zav_realrt_preload=$zav_realrt_dir/libzav_drm_shim.so
if grep -q "ZAV_SANITIZE:BOOL=ON" "$zav_realrt_tree/CMakeCache.txt" 2>/dev/null; then
    zav_realrt_preload="$(gcc -print-file-name=libasan.so):$zav_realrt_preload"
fi
export INTEL_MEDIA_RUNTIME=MSDK
export LD_LIBRARY_PATH=$zav_realrt_dir/runtime${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export LD_PRELOAD=$zav_realrt_preload${LD_PRELOAD:+:$LD_PRELOAD}
export LIBVA_DRIVER_NAME=zavmem
export LIBVA_DRIVERS_PATH=$zav_realrt_dir
export LIBVA_MESSAGING_LEVEL=1
unset zav_realrt_tree zav_realrt_dir zav_realrt_preload
