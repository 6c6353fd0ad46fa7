package com.quillon.tazendo.jni;

import android.graphics.Bitmap;
import android.graphics.Rect;

/** One face of a person: its thumbnail (or null), its box in its own frame, the frame, its orientation code. */
public class Tazendo_FaceInfo {
    public final Bitmap mThumbnail;
    public final Rect mRect;
    public final int mFrameIndex;
    public final int mOrientation;

    public Tazendo_FaceInfo(Bitmap thumbnail, Rect rect, int frameIndex, int orientation) {
        mThumbnail = thumbnail;
        mRect = rect;
        mFrameIndex = frameIndex;
        mOrientation = orientation;
    }
}
