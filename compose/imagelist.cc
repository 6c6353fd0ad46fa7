// Doubly linked list of image records, each node owning a clone of an image and
// optionally a copy of a byte map of the image's size.

#include <cstdint>

#include "compose/compose.h"
#include "platform/platform.h"

namespace {

// Keeps cloned images in a doubly linked list with a movable cursor. Both insert calls end in
// insert, which finishes a node before linking it at the tail, and removals go through unlink,
// which mends the neighbours and the list ends before freeNode releases the memory. The two
// getters read at list->current and then step it, forwards or backwards, until it is null. Memory
// is released through the mgr given at removal, so it has to be the one used at insertion.
void freeNode(_tag_QTZD_IMAGENODE* node, MMemMgr mgr) {
    QTZDFreeImage_YIG(&node->image, mgr);
    if (node->map) MMemFree(mgr, node->map);
    MMemFree(mgr, node);
}

int32_t insert(_tag_QTZD_IMAGELIST* list, const __tag_KETH_OFFSCREEN* image, const uint8_t* map,
               const __tag_rect* rect, int32_t x, int32_t y, MMemMgr mgr) {
    if (!list || !image) return 2;
    uint8_t* mapCopy = nullptr;
    uint32_t mapBytes = 0;
    if (map) {
        if (image->width < 1 || image->height < 1) return 2;
        const uint64_t bytes = static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height);
        // The size has to fit 32 bits: 65536 x 65536 is 2^32, which the cast below would turn into
        // 0.
        if (bytes > UINT32_MAX) return 4;
        mapBytes = static_cast<uint32_t>(bytes);
    }
    auto* node = static_cast<_tag_QTZD_IMAGENODE*>(MMemAlloc(mgr, sizeof(_tag_QTZD_IMAGENODE)));
    if (!node) return 4;
    *node = {};
    const int32_t rc = QTZDCloneImageROI_YIG(&node->image, image, rect, mgr);
    if (rc) {
        // Nothing is linked yet, so a failed clone leaves the list unchanged.
        MMemFree(mgr, node);
        return rc;
    }
    if (map) {
        mapCopy = static_cast<uint8_t*>(MMemAlloc(mgr, mapBytes));
        if (!mapCopy) {
            // node->map is still null here, so this frees the clone and the node alone.
            freeNode(node, mgr);
            return 4;
        }
        MMemCpy(mapCopy, map, mapBytes);
    }
    node->map = mapCopy;
    node->x = x;
    node->y = y;
    node->prev = list->last;
    if (list->last) list->last->next = node;
    else list->first = node;
    list->last = node;
    // The cursor is also null after a finished walk; the next insert then puts it on the new node,
    // and reading resumes there.
    if (!list->current) list->current = node;
    ++list->count;
    return 0;
}

void unlink(_tag_QTZD_IMAGELIST* list, _tag_QTZD_IMAGENODE* node, MMemMgr mgr) {
    if (node->prev) node->prev->next = node->next;
    else list->first = node->next;
    if (node->next) node->next->prev = node->prev;
    else list->last = node->prev;
    // The cursor does not move to a neighbour: the getters return 0 until it is set again or an
    // insert places it.
    if (list->current == node) list->current = nullptr;
    freeNode(node, mgr);
    --list->count;
}

}  // namespace

extern "C" {

int32_t QTZDInsertImageToLink_YIG(_tag_QTZD_IMAGELIST* list, const __tag_KETH_OFFSCREEN* image,
                                  const uint8_t* map, int32_t x, int32_t y, MMemMgr mgr) {
    return insert(list, image, map, nullptr, x, y, mgr);
}

int32_t QTZDInsertImageToLinkROI_YIG(_tag_QTZD_IMAGELIST* list,
                                     const __tag_KETH_OFFSCREEN* image, const uint8_t* map,
                                     const __tag_rect* rect, int32_t x, int32_t y, MMemMgr mgr) {
    if (!rect) return 2;
    return insert(list, image, map, rect, x, y, mgr);
}

void QTZDSetCurrentImageToFirstOne_YIG(_tag_QTZD_IMAGELIST* list) {
    if (list) list->current = list->first;
}

void QTZDSetCurrentImageToLastOne_YIG(_tag_QTZD_IMAGELIST* list) {
    if (list) list->current = list->last;
}

// Hands out the node's own image, valid until that node is removed; on 0 the outputs are
// untouched. Three nodes read from the first give 1, 1, 1, then 0.
int32_t QTZDGetCurrentImage_YIG(_tag_QTZD_IMAGELIST* list, __tag_KETH_OFFSCREEN** image,
                                void* /*reserved*/, int32_t position[2]) {
    if (!list || !list->current) return 0;
    _tag_QTZD_IMAGENODE* node = list->current;
    if (image) *image = node->image;
    if (position) {
        position[0] = node->x;
        position[1] = node->y;
    }
    list->current = node->next;
    return 1;
}

// Same walk towards the front; *map becomes null for a node inserted without a map.
int32_t QTZDGetCurrentImageINV_YIG(_tag_QTZD_IMAGELIST* list, __tag_KETH_OFFSCREEN** image,
                                   uint8_t** map, int32_t position[2]) {
    if (!list || !list->current) return 0;
    _tag_QTZD_IMAGENODE* node = list->current;
    if (image) *image = node->image;
    if (map) *map = node->map;
    if (position) {
        position[0] = node->x;
        position[1] = node->y;
    }
    list->current = node->prev;
    return 1;
}

int32_t QTZDRemoveFirstImage_YIG(_tag_QTZD_IMAGELIST* list, MMemMgr mgr) {
    if (!list) return 2;
    if (list->first) unlink(list, list->first, mgr);
    return 0;
}

int32_t QTZDRemoveLastImage_YIG(_tag_QTZD_IMAGELIST* list, MMemMgr mgr) {
    if (!list) return 2;
    if (list->last) unlink(list, list->last, mgr);
    return 0;
}

int32_t QTZDFreeImageLink_YIG(_tag_QTZD_IMAGELIST* list, MMemMgr mgr) {
    if (!list) return 2;
    while (list->first) unlink(list, list->first, mgr);
    *list = {};
    return 0;
}

}  // extern "C"
