@ ARMv6 form of the RGB565 to 4:2:0 conversion of one 16x16 block, two source rows per
@ step. Two pixels travel in one word, one per halfword: every product and sum of a lane
@ stays within 16 bits (Y below 64089, the chroma terms in 1096..64512 once 32768 is
@ added), so one MUL or MLA serves both lanes and UXTB16 takes both results >> 8.
@ Pixel words are packed as (2, 0) and (3, 1) so that four Y bytes come out in order and
@ the first word holds the top-left pixels of two 2x2 groups.
@
@ void JpgEncCSC_RGB565_YUV420_ARMV6(const uint8_t* src, uint8_t* y, uint8_t* cb,
@                                    uint8_t* cr, int32_t pitch)

    .syntax unified
    .arm
    .text

src     .req r0
yo      .req r1
cbo     .req r2
cro     .req r3
m5      .req r4         @ 0x001F001F
m6      .req r5         @ 0x003F003F
c616    .req r6
c600    .req r7
c232    .req r8

@ Luma of the four pixels at byte `off` of the source row into Y byte `yoff`; with
@ `chroma` set, also Cb and Cr of pixels 0 and 2 into chroma byte `coff`.
.macro GROUP off, yoff, chroma, coff
    ldr     r9, [src, #\off]
    ldr     r10, [src, #\off + 4]
    pkhbt   r11, r9, r10, lsl #16       @ pixels 2 | 0
    pkhtb   r12, r10, r9, asr #16       @ pixels 3 | 1
    and     r9, m5, r12, lsr #11
    and     r10, m6, r12, lsr #5
    and     r12, m5, r12
    mul     lr, r9, c616
    mla     lr, r10, c600, lr
    mla     lr, r12, c232, lr
    uxtb16  lr, lr, ror #8              @ Y3 | Y1
    and     r9, m5, r11, lsr #11        @ R
    and     r10, m6, r11, lsr #5        @ G
    and     r11, m5, r11                @ B
    mul     r12, r9, c616
    mla     r12, r10, c600, r12
    mla     r12, r11, c232, r12
    uxtb16  r12, r12, ror #8            @ Y2 | Y0
    orr     r12, r12, lr, lsl #8
    str     r12, [yo, #\yoff]
.if \chroma
    add     r12, r9, r10
    mov     lr, #336
    mul     r12, r12, lr
    rsb     r12, r12, r11, lsl #10      @ 1024 B - 336 (R + G)
    add     r12, r12, #0x8000
    add     r12, r12, #0x80000000
    uxtb16  r12, r12, ror #8
    orr     r12, r12, r12, lsr #8
    strh    r12, [cbo, #\coff]
    mov     lr, #424
    mul     r10, r10, lr
    mov     lr, #160
    mla     r10, r11, lr, r10
    rsb     r10, r10, r9, lsl #10       @ 1024 R - 424 G - 160 B
    add     r10, r10, #0x8000
    add     r10, r10, #0x80000000
    uxtb16  r10, r10, ror #8
    orr     r10, r10, r10, lsr #8
    strh    r10, [cro, #\coff]
.endif
.endm

    .align 2
    .global JpgEncCSC_RGB565_YUV420_ARMV6
    .type JpgEncCSC_RGB565_YUV420_ARMV6, %function
JpgEncCSC_RGB565_YUV420_ARMV6:
    push    {r4-r11, lr}
    sub     sp, sp, #4
    add     r12, cbo, #64
    str     r12, [sp]                   @ end of the Cb block
    mov     m5, #0x1F
    orr     m5, m5, m5, lsl #16
    mov     m6, #0x3F
    orr     m6, m6, m6, lsl #16
    mov     c616, #616
    mov     c600, #600
    mov     c232, #232
.Lrows:
    GROUP   0, 0, 1, 0
    GROUP   8, 4, 1, 2
    GROUP   16, 8, 1, 4
    GROUP   24, 12, 1, 6
    ldr     lr, [sp, #40]               @ pitch
    add     src, src, lr
    GROUP   0, 16, 0, 0
    GROUP   8, 20, 0, 0
    GROUP   16, 24, 0, 0
    GROUP   24, 28, 0, 0
    ldr     lr, [sp, #40]
    add     src, src, lr
    add     yo, yo, #32
    add     cbo, cbo, #8
    add     cro, cro, #8
    ldr     r12, [sp]
    cmp     cbo, r12
    bne     .Lrows
    add     sp, sp, #4
    pop     {r4-r11, lr}
    bx      lr
    .size JpgEncCSC_RGB565_YUV420_ARMV6, .-JpgEncCSC_RGB565_YUV420_ARMV6

    .section .note.GNU-stack, "", %progbits
