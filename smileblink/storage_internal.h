// Storage and sequence helpers shared inside the classifier runtime.
#ifndef TAZENDO_SMILEBLINK_STORAGE_INTERNAL_H
#define TAZENDO_SMILEBLINK_STORAGE_INTERNAL_H

#include "smileblink/smileblink.h"

namespace tzsb {

// Bytes of a sequence block descriptor, rounded up to 8 (its data follows).
int32_t SeqBlockHeader();
// Makes the storage's next block current (reused, taken from the parent, or allocated);
// an allocation failure leaves the storage as it was.
void GoNextMemBlock(YOVRI_MemStorage* storage, MMemMgr mgr);
bool GrowSeq(YOVRI_Seq* seq, MMemMgr mgr);

// The header size the engines pass to YOVRI_qzqCreateSeq (56 bytes on 32-bit ARM).
constexpr int32_t kSeqHeader = int32_t(sizeof(YOVRI_Seq));

}  // namespace tzsb

#endif
