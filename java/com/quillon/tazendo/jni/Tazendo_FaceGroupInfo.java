package com.quillon.tazendo.jni;

import android.graphics.Rect;

/** One person: its faces (null when only the current choice was asked for), its box in the result, the chosen face. */
public class Tazendo_FaceGroupInfo {
    public final Tazendo_FaceInfo[] mFaces;
    public final Rect mRect;
    public final int mBestIndex;

    public Tazendo_FaceGroupInfo(Tazendo_FaceInfo[] faces, Rect rect, int bestIndex) {
        mFaces = faces;
        mRect = rect;
        mBestIndex = bestIndex;
    }
}
