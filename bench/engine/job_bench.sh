#!/bin/sh
# The whole job from Java on 5 frames of 4000 x 3000, on CPUs 0 to 7, with a small fixed
# heap, beside the JPEG peer's figures for one frame: a 1/1 decode and a quality 98 encode
# from YUV, with and without its SIMD paths. Lines: case ours_ms peer_ms ratio.
# Usage: job_bench.sh <build folder> [work folder]
set -eu
build=$1
work=${2:-$build/bench_job}
mkdir -p "$work"
[ -f "$work/frame.manifest" ] ||
  "$build/tests/engine/jni/tazendo_make_burst" "$work" frame 4000 3000 5 4 11 > /dev/null
frames=$(for i in 0 1 2 3 4; do printf '%s ' "$work/frame$i.jpg"; done)
# shellcheck disable=SC2086
taskset -c 0-7 java -Xms64m -Xmx64m -XX:+UseSerialGC -Djava.library.path="$build" \
  -cp "$build/java/tazendo.jar:$build/bench/engine/tazendo_job_bench.jar" \
  com.quillon.tazendo.bench.JobBench 4000 3000 "$work/result.jpg" $frames

rate() {  # tjbench's frame rate of a section as milliseconds per picture
  awk -v s="$1" 'index($0, s) == 1 { for (i = 1; i < NF; ++i) if ($i == "rate:") { printf "%.1f", 1000 / $(i + 1); exit } }'
}
djpeg -ppm "$work/frame0.jpg" > "$work/frame0.ppm"
for simd in 1 0; do
  env_=""
  [ $simd -eq 1 ] || env_="JSIMD_FORCENONE=1"
  tag=$([ $simd -eq 1 ] && echo simd || echo scalar)
  d=$(env $env_ taskset -c 0 tjbench "$work/frame0.jpg" -yuv -nowrite -benchtime 2 2>&1 | rate "Decomp to YUV")
  e=$(env $env_ taskset -c 0 tjbench "$work/frame0.ppm" 98 -yuv -subsamp 420 -nowrite -benchtime 2 2>&1 | rate "Comp from YUV")
  echo "peer_decode_1_1_$tag - $d -"
  echo "peer_encode_q98_from_yuv_$tag - $e -"
done
