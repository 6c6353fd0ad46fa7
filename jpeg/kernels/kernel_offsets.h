/* Byte offsets of the record fields that the A32 kernels read and write, for the 32-bit
   ARM layout. Plain defines, so that the assembly files can include them; kernels_arm.cc
   checks every one against offsetof. */
#ifndef TAZENDO_JPEG_KERNELS_KERNEL_OFFSETS_H
#define TAZENDO_JPEG_KERNELS_KERNEL_OFFSETS_H

/* JpgReader */
#define TZ_RD_BUF 8
#define TZ_RD_POS 28
#define TZ_RD_BITSLEFT 32
#define TZ_RD_DCTABLES 48
#define TZ_RD_ACTABLES 64
#define TZ_RD_ACFAST 80
#define TZ_RD_SE 96

/* JpgComponent (decoder) */
#define TZ_DC_TD 36
#define TZ_DC_TA 40
#define TZ_DC_DCPRED 44
#define TZ_DC_LASTINDEX 60

/* JpgDecBlockEnd: where a block's bits ended, written by the decoder core */
#define TZ_END_POS 0
#define TZ_END_UNUSED 4
#define TZ_END_MARKER 8

/* JpgEncBitWriter */
#define TZ_BW_WP 20
#define TZ_BW_BITSUSED 24
#define TZ_BW_FREECOUNT 28
#define TZ_BW_DC 32
#define TZ_BW_AC 48
#define TZ_BW_SE 64

/* JpgEncComponent */
#define TZ_EC_TD 36
#define TZ_EC_TA 40
#define TZ_EC_DCPRED 48
#define TZ_EC_LASTINDEX 52

#endif
