#!/usr/bin/env bash
# Instruction counts of the ARM kernels and of the whole codec under qemu-arm, against
# the portable twins and against libjpeg-turbo's armhf build (NEON forced, and scalar).
# qemu gives no time, but `-singlestep -d exec,nochain` logs one Trace line per guest
# instruction; each case runs N and 3N times and the difference, over 2N, cancels
# start-up and set-up. The log goes through a pipe into a counter, never into a file.
# Prints: case ours peer ratio (instructions per call; "M" rows in millions).
# Usage: bench/jpeg/arm_bench.sh [build folder]   (default build/armhf-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$root/build/armhf-bench}
jobs=${TAZENDO_JOBS:-3}
sysroot=/usr/arm-linux-gnueabihf

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf.cmake" \
      -DTAZENDO_BUILD_TESTS=OFF -DTAZENDO_BUILD_BENCH=ON > "$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" --target jpeg_arm_bench > "$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; exit 1; }
prog=$(find "$dir" -name jpeg_arm_bench -type f | head -n 1)

# The peer: libturbojpeg for armhf, fetched with its own package lists and unpacked into
# the build folder, never installed.
peer="$dir/peer"
lib=$(find "$peer/root" -name 'libturbojpeg.so.0*' -type f 2>/dev/null | head -n 1 || true)
if [ -z "$lib" ]; then
  mkdir -p "$peer/lists/partial" "$peer/cache/archives/partial" "$peer/debs" "$peer/root"
  apt_opts=(-o Dir::State::Lists="$peer/lists" -o Dir::Cache="$peer/cache" -o APT::Architecture=armhf
            -o APT::Architectures::=armhf -o Debug::NoLocking=1)
  apt-get "${apt_opts[@]}" update > "$peer/apt.log" 2>&1 || { cat "$peer/apt.log"; exit 1; }
  (cd "$peer/debs" && apt-get "${apt_opts[@]}" download libturbojpeg0:armhf libturbojpeg0-dev:armhf) \
    >> "$peer/apt.log" 2>&1 || { cat "$peer/apt.log"; exit 1; }
  for deb in "$peer"/debs/*.deb; do dpkg-deb -x "$deb" "$peer/root"; done
  lib=$(find "$peer/root" -name 'libturbojpeg.so.0*' -type f | head -n 1)
fi

# The picture: 256 x 192 of the tests' detailed plasma picture, quality 95, 4:2:0.
pics="$dir/pictures"
mkdir -p "$pics"
pic="$pics/noise_256x192_q95.jpg"
if [ ! -f "$pic" ]; then
  convert -seed 7 -size 640x480 plasma:fractal -resize '256x192!' -depth 8 "$pics/noise_256x192.ppm"
  cjpeg -quality 95 -sample 2x2 "$pics/noise_256x192.ppm" > "$pic"
fi

# Instructions of `count` runs of a case (extra arguments and environment after it).
count() {
  local n=$1; shift
  env "${envs[@]}" qemu-arm -cpu cortex-a9 -L "$sysroot" -singlestep -d exec,nochain "$prog" "$1" "$n" "${@:2}" \
    2>&1 >/dev/null | grep -c '^Trace' || true
}
# Instructions per run: (count(3N) - count(N)) / 2N.
per_run() {
  local n=$1; shift
  local a b
  a=$(count "$n" "$@")
  b=$(count $((3 * n)) "$@")
  echo $(( (b - a) / (2 * n) ))
}
envs=(TZ_BENCH=1)
row() {  # case ours peer [scale]
  local scale=${4:-1}
  awk -v c="$1" -v o="$2" -v p="$3" -v s="$scale" 'BEGIN {
    if (s == 1) printf "%s %d %d %.2f\n", c, o, p, o / p;
    else printf "%s %.2fM %.2fM %.2f\n", c, o / s, p / s, o / p }'
}

echo "case ours peer ratio"
copy=$(per_run 400 copy_arm)
for k in idct8full idct8corner idct8two idct4 idct2 idct1; do
  ours=$(( $(per_run 400 ${k}_arm) - copy ))
  twin=$(( $(per_run 400 ${k}_twin) - copy ))
  row "$k(arm/portable)" "$ours" "$twin"
done
for k in fdct0 fdct1 rgb565 encblock; do
  row "$k(arm/portable)" "$(per_run 400 ${k}_arm)" "$(per_run 400 ${k}_twin)"
done

# The whole codec: ours with every ARM form, against ours with some portable forms put
# back, and against the peer with NEON forced (qemu fails its probe) and scalar.
codec() {  # what label variants...
  local what=$1 label=$2; shift 2
  local ours v
  ours=$(per_run 1 "$what" "$pic")
  for v in "$@"; do
    row "$label(arm/$v)" "$ours" "$(per_run 1 "${what}_$v" "$pic")" 1000000
  done
  envs=(JSIMD_FORCENEON=1)
  row "$label(arm/peer-neon)" "$ours" "$(per_run 1 "peer_$what" "$pic" "$lib")" 1000000
  envs=(JSIMD_FORCENONE=1)
  row "$label(arm/peer-scalar)" "$ours" "$(per_run 1 "peer_$what" "$pic" "$lib")" 1000000
  envs=(TZ_BENCH=1)
}
codec decode decode portable twin_decblock twin_idct
codec encode encode-q98-mode1 portable twin_encblock twin_fdct
