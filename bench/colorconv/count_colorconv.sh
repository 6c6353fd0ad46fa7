#!/usr/bin/env bash
# Instructions per destination pixel of the colour conversion cases on 32-bit ARM, counted
# by qemu-arm (every executed instruction logged, one line each, piped into a counter):
# three frames minus one, per destination pixel of the two frames between, for the
# generated loops, for libyuv's armhf build (scalar, and NEON set by hand) and for the
# portable loops, with the code block's share of the generated count. Counts are not times.
# Prints: case ours peer ratio (peer: libyuv scalar), then neon, ours/neon, block share,
# portable.
#   bench/colorconv/count_colorconv.sh [build folder]   (default build/armhf-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$root/build/armhf-bench}
jobs=${TAZENDO_JOBS:-3}
sysroot=/usr/arm-linux-gnueabihf
mkdir -p "$dir"

# The peer: libyuv for armhf (and the JPEG library it needs), fetched with package lists
# of its own and unpacked into the build folder, never installed.
peer="$dir/yuv-peer"
if [ ! -f "$peer/root/usr/include/libyuv.h" ] || [ ! -e "$peer/root/usr/lib/arm-linux-gnueabihf/libjpeg.so.62" ]; then
  rm -rf "$peer"
  mkdir -p "$peer/lists/partial" "$peer/cache/archives/partial" "$peer/debs" "$peer/root"
  apt_opts=(-o Dir::State::Lists="$peer/lists" -o Dir::Cache="$peer/cache" -o APT::Architecture=armhf
            -o APT::Architectures::=armhf -o Debug::NoLocking=1)
  apt-get "${apt_opts[@]}" update > "$peer/apt.log" 2>&1 || { cat "$peer/apt.log"; exit 1; }
  (cd "$peer/debs" && apt-get "${apt_opts[@]}" download libyuv0:armhf libyuv-dev:armhf libjpeg62-turbo:armhf) \
    >> "$peer/apt.log" 2>&1 || { cat "$peer/apt.log"; exit 1; }
  for deb in "$peer"/debs/*.deb; do dpkg-deb -x "$deb" "$peer/root"; done
fi

cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf.cmake" \
      -DTAZENDO_BUILD_TESTS=OFF -DTAZENDO_BUILD_BENCH=ON -DTAZENDO_YUV_ARM_ROOT="$peer/root" \
      > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" --target count_colorconv > "$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; exit 1; }
prog="$dir/bench/colorconv/count_colorconv"

run=(qemu-arm -cpu cortex-a9 -L "$sysroot")
# Hexadecimal to a number in any awk.
hex='function hex(s,  i, v) { s = tolower(s); sub(/^0x/, "", s); v = 0;
  for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }'

# The code block of a run (its addresses repeat from run to run under qemu), as two numbers,
# or "none none".
range() {
  "${run[@]}" "$@" |
    awk "$hex"' /^block/ { if ($2 == "none") print "none none"; else printf "%.0f %.0f\n", hex($2), hex($3) }'
}

# Lines "Trace ...: 0x<host> [<cs base>/<pc>/...]": the count, and those with pc in the block.
count() {
  local lo hi
  read -r lo hi < <(range "$@")
  "${run[@]}" -singlestep -d exec,nochain "$@" 2>&1 >/dev/null | awk -v lo="$lo" -v hi="$hi" "$hex"'
    /^Trace/ { n++; if (lo != "none") { split($0, a, "/"); pc = hex(a[2]); if (pc >= lo + 0 && pc < hi + 0) b++ } }
    END { printf "%d %d\n", n, b }'
}

# Instructions of frames 2 and 3 of a mode: "total block".
between() {
  local c=$1; shift
  local n3 b3 n1 b1
  read -r n3 b3 < <(count "$prog" "$c" 3 "$@")
  read -r n1 b1 < <(count "$prog" "$c" 1 "$@")
  echo $((n3 - n1)) $((b3 - b1))
}

printf '%-30s %8s %8s %7s %8s %8s %12s %9s\n' case ours peer ratio neon ours/neon block_share portable
for c in I420_to_37001777 I420_to_RGB565_dither I420_to_RGB565_dither_bright1 37001777_to_I420 \
         I420_filtered_half I420_quarter_turn; do
  read -r lo _ < <(range "$prog" "$c" 1)
  read -r g b < <(between "$c")
  read -r p _ < <(between "$c" peer)
  read -r n _ < <(between "$c" peer-neon)
  read -r q _ < <(between "$c" portable)
  px=$(( 2 * $("${run[@]}" "$prog" "$c" 1 | awk '/^pixels/ { print $2 }') ))
  awk -v c="$c" -v g="$g" -v b="$b" -v p="$p" -v n="$n" -v q="$q" -v px="$px" -v lo="$lo" 'BEGIN {
    share = lo == "none" ? "-" : sprintf("%.2f", b / px);
    printf "%-30s %8.2f %8.2f %7.3f %8.2f %8.3f %12s %9.2f\n", c, g / px, p / px, g / p, n / px, g / n, share, q / px }'
done
