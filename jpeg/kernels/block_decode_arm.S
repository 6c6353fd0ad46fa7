@ A32 core of the sequential block decoder: a 32-bit bit window filled byte by byte
@ (stuffing skipped; a marker stops the real bytes and zero bits follow it), one table
@ lookup for codes up to 8 bits and two for longer ones; a short AC code whose value
@ bits fit in the same 8 bits is taken whole from the reader's per-table shortcut. The caller tests for a pending
@ marker and makes kBlockAhead bytes available before, and gives back the unused bytes
@ after, from what the core leaves in the end record.
@
@ uint32_t JpgDecBlockCore_ARMV5(JpgReader* r, int16_t* block, JpgComponent* comp,
@                                JpgDecBlockEnd* end)
@ Result 0, or 0x8010 for a DC size above 15 (predictor and last index then untouched).

#include "jpeg/kernels/kernel_offsets.h"

    .syntax unified
    .arm
    .text

ext     .req r0         @ jpg_extend_tbl
blk     .req r1
acc     .req r3         @ window: the low `nb` bits are unread
nb      .req r4
p       .req r5         @ next byte to load
ph      .req r6         @ zero bits added behind a marker (non-zero once one is met)
tbl     .req r7         @ Huffman lookup table
k       .req r8
last    .req r9
se      .req r10
nat     .req r11

@ Stack: [sp] marker code, [sp, #4] AC shortcut table, [sp, #12] r, [sp, #16] block,
@ [sp, #20] comp, [sp, #24] end.
    .equ MARKER, 0
    .equ FAST, 4
    .equ RD, 12
    .equ COMP, 20
    .equ END, 24

@ Tops the window up to 25 bits or more when it holds fewer than `need` bits
@ (an immediate). Clobbers r2 and lr.
.macro NEED need
    cmp     nb, #\need
    bge     .Lfilled\@
    FILL
.Lfilled\@:
.endm
@ The same for a register count.
.macro NEEDR need
    cmp     nb, \need
    bge     .Lfilled\@
    FILL
.Lfilled\@:
.endm

.macro FILL
.Lbyte\@:
    cmp     ph, #0
    bne     .Lzero\@
    cmp     nb, #16                 @ room for two bytes: both at once unless one is 0xFF
    bgt     .Lone\@
    ldrb    r2, [p]
    ldrb    lr, [p, #1]
    cmp     r2, #0xFF
    cmpne   lr, #0xFF
    beq     .Lone\@
    orr     r2, lr, r2, lsl #8
    orr     acc, r2, acc, lsl #16
    add     p, p, #2
    add     nb, nb, #16
    cmp     nb, #24
    ble     .Lbyte\@
    b       .Ldone\@
.Lone\@:
    ldrb    r2, [p]
    cmp     r2, #0xFF
    addne   p, p, #1
    bne     .Lappend\@
    ldrb    lr, [p, #1]
    cmp     lr, #0
    addeq   p, p, #2
    beq     .Lappend\@
    str     lr, [sp, #MARKER]       @ a marker: the pointer stays on its 0xFF
.Lzero\@:
    mov     r2, #0
    add     ph, ph, #8
.Lappend\@:
    orr     acc, r2, acc, lsl #8
    add     nb, nb, #8
    cmp     nb, #24
    ble     .Lbyte\@
.Ldone\@:
.endm

@ Decodes one symbol into r12 (needs 16 bits in the window). An empty entry gives
@ symbol 0 of length 0. Clobbers r2 and lr.
.macro DECODE
    sub     r2, nb, #8
    lsr     r12, acc, r2
    and     r12, r12, #0xFF
    add     r12, tbl, r12, lsl #1
    ldrh    r12, [r12]
    cmp     r12, #0x4000
    blo     .Lshort\@
    sub     nb, nb, #8
    and     r2, r12, #0x3F          @ further bits to look at
    lsr     r12, r12, #6            @ second-level group
    sub     lr, nb, r2
    lsr     lr, acc, lr
    rsb     r2, r2, #32
    lsl     lr, lr, r2
    lsr     lr, lr, r2
    add     r12, r12, lr
    add     r12, tbl, r12, lsl #1
    ldrh    r12, [r12]
.Lshort\@:
    and     r2, r12, #0x3F
    sub     nb, nb, r2
    lsr     r12, r12, #6
.endm

@ Reads `s` bits (1..15, in a register; the window holds them) as a value extended by
@ jpg_extend_tbl into r2. Clobbers lr.
.macro VALUE s
    sub     nb, nb, \s
    lsr     r2, acc, nb
    rsb     lr, \s, #32
    lsls    r2, r2, lr              @ N: the value's first bit
    lsr     r2, r2, lr
    ldrpl   lr, [ext, \s, lsl #2]
    addpl   r2, r2, lr
.endm

    .align 2
    .global JpgDecBlockCore_ARMV5
    .type JpgDecBlockCore_ARMV5, %function
JpgDecBlockCore_ARMV5:
    push    {r0-r11, lr}
    sub     sp, sp, #12
    ldr     p, [r0, #TZ_RD_BUF]
    ldr     r12, [r0, #TZ_RD_POS]
    add     p, p, r12
    ldr     se, [r0, #TZ_RD_SE]
    ldr     r12, [r2, #TZ_DC_TD]
    and     r12, r12, #3
    add     r12, r0, r12, lsl #2
    ldr     tbl, [r12, #TZ_RD_DCTABLES]
    ldr     r12, [r0, #TZ_RD_BITSLEFT]
    mov     acc, #0
    mov     nb, #0
    mov     ph, #0
    str     ph, [sp, #MARKER]
    ldr     ext, .Lext_got
.Lext_pc:
    ldr     ext, [pc, ext]
    ldr     nat, .Lnat_got
.Lnat_pc:
    ldr     nat, [pc, nat]
    FILL
    rsb     r12, r12, #8            @ bits of the first byte already read
    sub     nb, nb, r12

    @ DC difference.
    DECODE
    cmp     r12, #15
    bhi     .Lcorrupt
    mov     r2, #0
    cmp     r12, #0
    beq     .Ldc_sum
    NEEDR   r12
    VALUE   r12
.Ldc_sum:
    ldr     lr, [sp, #COMP]
    ldr     r12, [lr, #TZ_DC_DCPRED]
    add     r2, r2, r12
    str     r2, [lr, #TZ_DC_DCPRED]
    strh    r2, [blk]
    ldr     r12, [lr, #TZ_DC_TA]
    and     r12, r12, #3
    ldr     r2, [sp, #RD]
    add     r2, r2, r12, lsl #2
    ldr     tbl, [r2, #TZ_RD_ACTABLES]
    ldr     r2, [r2, #TZ_RD_ACFAST]
    str     r2, [sp, #FAST]

    @ AC coefficients up to the last position kept.
    mov     k, #1
    mov     last, #0
.Lac:
    cmp     k, se
    bgt     .Lac_end
    NEED    16
    @ Shortcut entry: value << 8 | run << 4 | bits used, 0 where none fits.
    sub     r2, nb, #8
    lsr     r2, acc, r2
    and     r2, r2, #0xFF
    ldr     r12, [sp, #FAST]
    add     r12, r12, r2, lsl #1
    ldrsh   r12, [r12]
    cmp     r12, #0
    beq     .Lac_code
    and     r2, r12, #15
    sub     nb, nb, r2
    ubfx    r2, r12, #4, #4
    add     k, k, r2
    asr     r12, r12, #8
    ldrb    lr, [nat, k]
    add     lr, blk, lr, lsl #1
    strh    r12, [lr]
    mov     last, k
    add     k, k, #1
    b       .Lac
.Lac_code:
    DECODE
    ands    r2, r12, #15
    beq     .Lac_nosize
    add     k, k, r12, lsr #4
    mov     r12, r2
    NEEDR   r12
    VALUE   r12
    ldrb    lr, [nat, k]
    add     lr, blk, lr, lsl #1
    strh    r2, [lr]
    mov     last, k
    add     k, k, #1
    b       .Lac
.Lac_nosize:
    cmp     r12, #0xF0
    bne     .Lstore_last            @ EOB
    add     k, k, #16
    b       .Lac

.Lac_end:
    @ Reduced scales: the rest of the block is parsed, not stored.
    cmp     se, #63
    bge     .Lstore_last
.Lskip:
    cmp     k, #63
    bgt     .Lstore_last
    NEED    16
    DECODE
    ands    r2, r12, #15
    beq     .Lskip_nosize
    add     k, k, r12, lsr #4
    add     k, k, #1
    mov     r12, r2
    NEEDR   r12
    sub     nb, nb, r12
    b       .Lskip
.Lskip_nosize:
    cmp     r12, #0xF0
    bne     .Lstore_last
    add     k, k, #16
    b       .Lskip

.Lstore_last:
    cmp     last, #63
    movgt   last, #63
    ldr     lr, [sp, #COMP]
    str     last, [lr, #TZ_DC_LASTINDEX]
    mov     r0, #0
    b       .Lend
.Lcorrupt:
    mov     r0, #0x8000
    orr     r0, r0, #0x10
.Lend:
    @ Where the bits ended: byte index, unread real bits (negative once zero bits behind
    @ a marker were used), marker code.
    ldr     r2, [sp, #END]
    ldr     lr, [sp, #RD]
    ldr     lr, [lr, #TZ_RD_BUF]
    sub     p, p, lr
    str     p, [r2, #TZ_END_POS]
    sub     nb, nb, ph
    str     nb, [r2, #TZ_END_UNUSED]
    ldr     lr, [sp, #MARKER]
    str     lr, [r2, #TZ_END_MARKER]
    add     sp, sp, #28
    pop     {r4-r11, lr}
    bx      lr

    .align 2
.Lext_got:
    .word   _ZN7tz_jpeg14jpg_extend_tblE(GOT_PREL) + (. - (.Lext_pc + 8))
.Lnat_got:
    .word   _ZN7tz_jpeg17jpg_natural_orderE(GOT_PREL) + (. - (.Lnat_pc + 8))
    .size JpgDecBlockCore_ARMV5, .-JpgDecBlockCore_ARMV5

    .section .note.GNU-stack, "", %progbits
