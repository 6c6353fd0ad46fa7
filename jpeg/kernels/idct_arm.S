@ A32 forms of the 2x2 and 1x1 dequantising inverse DCTs. The 2x2 form shifts every
@ product by 6 before the sums, as the portable form does (the shift rides on the ADD).
@ Arguments: r0 out, r1 coef, r2 step, r3 pitch, [sp] dq, [sp+4] duplicate, [sp+8] last,
@ [sp+12] work (unused).
    .syntax unified
    .arm
    .text

    .align 2
    .global JpgDQIDCT2_ARMV7A
    .type JpgDQIDCT2_ARMV7A, %function
JpgDQIDCT2_ARMV7A:
    push    {r4-r11, lr}
    ldr     r4, [sp, #36]           @ dq
    ldr     r5, [sp, #40]           @ duplicate
    ldr     r6, [sp, #44]           @ last index
    cmp     r5, #0                  @ second line: pitch / 2 toward zero, or none
    addne   r5, r3, r3, lsr #31
    asrne   r5, r5, #1
    ldrsh   r7, [r1]
    ldr     r8, [r4]
    mul     r7, r8, r7
    mov     r12, #0x40000           @ +128 with 11 fraction bits
    add     r7, r12, r7, asr #6     @ a0
    mov     r12, #0
    strh    r12, [r1]
    cmp     r6, #0
    ble     .Ldc2
    ldrsh   r8, [r1, #2]
    ldr     r9, [r4, #4]
    mul     r8, r9, r8              @ dq1 x c1
    ldrsh   r9, [r1, #16]
    ldr     r10, [r4, #32]
    mul     r9, r10, r9             @ dq8 x c8
    ldrsh   r10, [r1, #18]
    ldr     r11, [r4, #36]
    mul     r10, r11, r10           @ dq9 x c9
    strh    r12, [r1, #2]
    strh    r12, [r1, #16]
    strh    r12, [r1, #18]
    add     r11, r7, r9, asr #6     @ a0 + a8
    sub     r7, r7, r9, asr #6      @ a0 - a8
    asr     r8, r8, #6              @ a1
    add     r9, r8, r10, asr #6     @ a1 + a9
    sub     r8, r8, r10, asr #6     @ a1 - a9
    add     r10, r11, r9            @ (0,0)
    sub     r11, r11, r9            @ (0,1)
    add     r9, r7, r8              @ (1,0)
    sub     r7, r7, r8              @ (1,1)
    usat    r10, #8, r10, asr #11
    usat    r11, #8, r11, asr #11
    usat    r9, #8, r9, asr #11
    usat    r7, #8, r7, asr #11
    b       .Lstore2
.Ldc2:
    usat    r7, #8, r7, asr #11
    mov     r9, r7
    mov     r10, r7
    mov     r11, r7
.Lstore2:
    add     r12, r0, r3
    strb    r10, [r0]
    strb    r11, [r0, r2]
    strb    r9, [r12]
    strb    r7, [r12, r2]
    cmp     r5, #0
    beq     .Ldone2
    add     r0, r0, r5
    add     r12, r12, r5
    strb    r10, [r0]
    strb    r11, [r0, r2]
    strb    r9, [r12]
    strb    r7, [r12, r2]
.Ldone2:
    pop     {r4-r11, lr}
    bx      lr
    .size JpgDQIDCT2_ARMV7A, .-JpgDQIDCT2_ARMV7A

    .align 2
    .global JpgDQIDCT1_ARMV7A
    .type JpgDQIDCT1_ARMV7A, %function
JpgDQIDCT1_ARMV7A:
    push    {r4, lr}
    ldr     r12, [sp, #8]           @ dq
    ldr     r12, [r12]
    ldrsh   r4, [r1]
    mul     r4, r12, r4
    asr     r4, r4, #9
    add     r4, r4, #128
    usat    r4, #8, r4
    mov     r12, #0
    strh    r12, [r1]
    strb    r4, [r0]
    ldr     r12, [sp, #12]          @ duplicate
    cmp     r12, #0
    beq     .Ldone1
    add     r12, r3, r3, lsr #31
    asr     r12, r12, #1
    strb    r4, [r0, r12]
.Ldone1:
    pop     {r4, lr}
    bx      lr
    .size JpgDQIDCT1_ARMV7A, .-JpgDQIDCT1_ARMV7A

    .section .note.GNU-stack, "", %progbits
