#include "smileblink/engine_common.h"

#include "smileblink/crop_internal.h"

namespace tzsb {

int32_t CheckDetectArguments(const __tag_KETH_OFFSCREEN* pic, const YOVRI_FACEINPUT* faces) {
    if (!pic || !faces) return YOVRI_ERR_INVALID;
    if (pic->height < 1 || pic->width < 1 || !pic->plane[0] || pic->pitch[0] < 1) return YOVRI_ERR_INVALID;
    if (!IsAcceptedFormat(pic->format) || !PictureReadable(pic)) return YOVRI_ERR_INVALID;
    if (faces->count < 1 || faces->count > kMaxFaces) return YOVRI_ERR_INVALID;
    if (!faces->orient || !faces->rect) return YOVRI_ERR_INVALID;
    for (int32_t i = 0; i < faces->count; ++i)
        if (faces->orient[i] < 1 || faces->orient[i] > 13) return YOVRI_ERR_INVALID;
    return YOVRI_OK;
}

bool FaceInside(const __tag_KETH_OFFSCREEN* pic, const int32_t* b) {
    return b[0] >= 0 && b[0] < pic->width && b[2] >= 0 && b[2] < pic->width && b[1] >= 0 &&
           b[1] < pic->height && b[3] >= 0 && b[3] < pic->height && b[0] < b[2] && b[1] < b[3];
}

void ReleaseCascade(YOVRI_HAARCASCADE** c, MMemMgr mgr) {
    void* p = *c;
    YOVRI_qzqFree(&p, mgr);
    *c = nullptr;
}

void BindCascade(YOVRI_HAARCASCADE* c, const YOVRI_IMAGE* sum, const YOVRI_IMAGE* sqSum) {
    c->sum = *sum;
    c->sqSum = *sqSum;
    YOVRI_zqOneTimeForSetImages_SaveMem_ResizeImage(c);
    YOVRI_zqSetImagesForHaarClassifierCascade_SaveMem_ResizeImage(c);
}

YOVRI_IMAGE* CreateZeroedImage(int32_t w, int32_t h, uint32_t depth, MMemMgr mgr) {
    YOVRI_IMAGE* img = YOVRI_qzqCreateImage(w, h, depth, 1, mgr);
    if (img) MMemSet(img->imageData, 0, uint32_t(img->widthStep) * uint32_t(h));
    return img;
}

}  // namespace tzsb
