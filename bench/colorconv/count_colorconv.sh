#!/usr/bin/env bash
# Instructions per destination pixel of the colour conversion cases on 32-bit ARM, counted
# by qemu-arm (every executed instruction logged, one line each): three frames minus one,
# per destination pixel of the two frames between, for the generated loops and for the
# portable ones, with the code block's share of the generated count. Counts are not times.
#   bench/colorconv/count_colorconv.sh <armhf build folder>
set -euo pipefail
build=${1:?armhf build folder}
prog="$build/bench/colorconv/count_colorconv"
[ -x "$prog" ] || { echo "count_colorconv: build it first ($prog)"; exit 1; }
qemu=(qemu-arm -cpu cortex-a9 -L /usr/arm-linux-gnueabihf -singlestep -d exec,nochain)
# Hexadecimal to a number in any awk.
hex='function hex(s,  i, v) { s = tolower(s); sub(/^0x/, "", s); v = 0;
  for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1; return v }'

# The code block of a run (its addresses repeat from run to run under qemu), as two numbers,
# or "none none".
range() {
  qemu-arm -cpu cortex-a9 -L /usr/arm-linux-gnueabihf "$@" |
    awk "$hex"' /^block/ { if ($2 == "none") print "none none"; else printf "%.0f %.0f\n", hex($2), hex($3) }'
}

# Lines "Trace ...: 0x<host> [<cs base>/<pc>/...]": the count, and those with pc in the block.
count() {
  local lo hi
  read -r lo hi < <(range "$@")
  "${qemu[@]}" "$@" 2>&1 >/dev/null | awk -v lo="$lo" -v hi="$hi" "$hex"'
    /^Trace/ { n++; if (lo != "none") { split($0, a, "/"); pc = hex(a[2]); if (pc >= lo + 0 && pc < hi + 0) b++ } }
    END { printf "%d %d\n", n, b }'
}

printf '%-24s %12s %12s %12s %8s\n' case generated block_share portable ratio
for c in I420_to_37001777 I420_to_RGB565_dither 37001777_to_I420 I420_filtered_half I420_quarter_turn; do
  read -r lo _ < <(range "$prog" "$c" 1)
  read -r g3 b3 < <(count "$prog" "$c" 3)
  read -r g1 b1 < <(count "$prog" "$c" 1)
  read -r p3 _ < <(count "$prog" "$c" 3 portable)
  read -r p1 _ < <(count "$prog" "$c" 1 portable)
  px=$(( 2 * $(qemu-arm -cpu cortex-a9 -L /usr/arm-linux-gnueabihf "$prog" "$c" 1 | awk '/^pixels/ { print $2 }') ))
  awk -v c="$c" -v g=$((g3 - g1)) -v b=$((b3 - b1)) -v p=$((p3 - p1)) -v px=$px -v lo="$lo" 'BEGIN {
    share = lo == "none" ? "-" : sprintf("%.2f", b / px);
    printf "%-24s %12.2f %12s %12.2f %8.3f\n", c, g / px, share, p / px, g / p }'
done
