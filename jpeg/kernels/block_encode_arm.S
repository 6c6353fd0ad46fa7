@ A32 core of the Huffman block coder: DC difference, AC run/size symbols with ZRL and
@ EOB, sizes by CLZ, bits gathered in a 32-bit register window and stored byte by byte
@ (a 0x00 behind every 0xFF). The flush stays with the C++ caller.
@
@ uint32_t JpgEncBlockCore_ARMV5(JpgEncBitWriter* w, const int16_t* block,
@                                JpgEncComponent* comp)
@ Result 0, or 0x8004 for a value the tables cannot code: nothing written for a DC
@ difference (the predictor has moved on), the bits so far kept for an AC value.

#include "jpeg/kernels/kernel_offsets.h"

    .syntax unified
    .arm
    .text

acc     .req r3         @ window: the low `nb` bits are pending
nb      .req r4
p       .req r5         @ next byte to store
ac      .req r6         @ AC code table
nat     .req r7         @ natural order
k       .req r8
run     .req r9
last    .req r10
se      .req r11

@ Appends `len` bits of `code` (len + nb <= 32).
.macro PUT code, len
    orr     acc, \code, acc, lsl \len
    add     nb, nb, \len
.endm

@ Stores the completed bytes, stuffing a 0x00 behind 0xFF; leaves nb below 8.
.macro EMIT t
.Lemit\@:
    subs    nb, nb, #8
    blt     .Lemitted\@
    lsr     \t, acc, nb
    and     \t, \t, #0xFF
    strb    \t, [p], #1
    cmp     \t, #0xFF
    moveq   \t, #0
    strbeq  \t, [p], #1
    b       .Lemit\@
.Lemitted\@:
    add     nb, nb, #8
.endm

@ Puts the code of table entry `e` ({u16 length, u16 code}), or refuses a missing one.
.macro PUTCODE e, t
    uxth    \t, \e
    cmp     \t, #0
    beq     .Lrefuse
    lsr     \e, \e, #16
    PUT     \e, \t
    EMIT    \t
.endm

@ Puts the low `size` bits of value `v` (of v - 1 when negative); size 1..11.
.macro PUTVALUE v, size, t, u
    add     \t, \v, \v, asr #31
    rsb     \u, \size, #32
    lsl     \t, \t, \u
    lsr     \t, \t, \u
    PUT     \t, \size
    EMIT    \t
.endm

    .align 2
    .global JpgEncBlockCore_ARMV5
    .type JpgEncBlockCore_ARMV5, %function
JpgEncBlockCore_ARMV5:
    push    {r0-r2, r4-r11, lr}     @ w at [sp], comp at [sp, #8]
    @ DC difference; the predictor takes the new value whatever follows.
    ldr     r12, [r2, #TZ_EC_TD]
    and     r12, r12, #3
    add     r12, r0, r12, lsl #2
    ldr     lr, [r12, #TZ_BW_DC]
    ldrsh   r8, [r1]
    ldr     r9, [r2, #TZ_EC_DCPRED]
    str     r8, [r2, #TZ_EC_DCPRED]
    sub     r9, r8, r9              @ diff
    eor     r10, r9, r9, asr #31
    sub     r10, r10, r9, asr #31
    clz     r10, r10
    rsb     r10, r10, #32           @ size
    cmp     r10, #11
    bgt     .Lrefuse_dc
    ldr     r12, [lr, r10, lsl #2]
    uxth    r11, r12
    cmp     r11, #0
    beq     .Lrefuse_dc

    @ The pending byte's bits start the window.
    ldr     p, [r0, #TZ_BW_WP]
    ldr     nb, [r0, #TZ_BW_BITSUSED]
    ldrb    acc, [p]
    rsb     lr, nb, #8
    lsr     acc, acc, lr

    lsr     r12, r12, #16
    PUT     r12, r11
    EMIT    r12
    cmp     r10, #0
    beq     .Ldc_done
    PUTVALUE r9, r10, r12, lr
.Ldc_done:
    ldr     r12, [r2, #TZ_EC_TA]
    and     r12, r12, #3
    add     r12, r0, r12, lsl #2
    ldr     ac, [r12, #TZ_BW_AC]
    ldr     se, [r0, #TZ_BW_SE]
    ldr     nat, .Lnat_got
.Lnat_pc:
    ldr     nat, [pc, nat]
    mov     k, #1
    mov     run, #0
    mov     last, #0

.Lac:
    cmp     k, se
    bgt     .Lac_end
    ldrb    r12, [nat, k]
    add     r12, r1, r12, lsl #1
    ldrsh   r12, [r12]
    cmp     r12, #0
    addeq   run, run, #1
    addeq   k, k, #1
    beq     .Lac
.Lzrl:
    cmp     run, #15
    ble     .Lcoef
    ldr     r0, [ac, #0xF0 * 4]
    PUTCODE r0, r2
    sub     run, run, #16
    b       .Lzrl
.Lcoef:
    eor     r0, r12, r12, asr #31
    sub     r0, r0, r12, asr #31
    clz     r0, r0
    rsb     r0, r0, #32             @ size
    cmp     r0, #10
    bgt     .Lrefuse
    add     r2, r0, run, lsl #4
    ldr     r2, [ac, r2, lsl #2]
    PUTCODE r2, lr
    PUTVALUE r12, r0, r2, lr
    mov     last, k
    mov     run, #0
    add     k, k, #1
    b       .Lac

.Lac_end:
    @ EOB after trailing zeros, or when the block stops short of position 63.
    cmp     run, #0
    bgt     .Leob
    cmp     se, #63
    bge     .Lok
.Leob:
    ldr     r0, [ac]
    PUTCODE r0, r2
.Lok:
    mov     r0, #0
    b       .Lfinish
.Lrefuse:
    mov     r0, #0x8000
    orr     r0, r0, #4
.Lfinish:
    @ Last index, the incomplete byte at the current position, the writer's fields.
    ldr     r2, [sp, #8]
    str     last, [r2, #TZ_EC_LASTINDEX]
    cmp     nb, #0
    rsbne   r12, nb, #8
    lslne   r12, acc, r12
    strbne  r12, [p]
    ldr     r2, [sp]
    ldr     r12, [r2, #TZ_BW_WP]
    ldr     lr, [r2, #TZ_BW_FREECOUNT]
    sub     r12, p, r12
    sub     lr, lr, r12
    str     lr, [r2, #TZ_BW_FREECOUNT]
    str     nb, [r2, #TZ_BW_BITSUSED]
    str     p, [r2, #TZ_BW_WP]
    add     sp, sp, #12
    pop     {r4-r11, lr}
    bx      lr
.Lrefuse_dc:
    mov     r0, #0x8000
    orr     r0, r0, #4
    add     sp, sp, #12
    pop     {r4-r11, lr}
    bx      lr

    .align 2
.Lnat_got:
    .word   _ZN7tz_jpeg17jpg_natural_orderE(GOT_PREL) + (. - (.Lnat_pc + 8))
    .size JpgEncBlockCore_ARMV5, .-JpgEncBlockCore_ARMV5

    .section .note.GNU-stack, "", %progbits
