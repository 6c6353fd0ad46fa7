package com.quillon.tazendo.test;

import android.graphics.Bitmap;

/** The bridge's picture-to-Bitmap conversion, reached with pictures made here. */
final class BitmapProbe {
    static {
        System.loadLibrary("tazendo_bitmap_probe");
    }

    private BitmapProbe() {}

    /** A Bitmap of the picture {format, width x height, row pitch, pixels}, or null. */
    static native Bitmap make(int format, int width, int height, int pitch, byte[] pixels);

    /** Stores that Bitmap into out.mBitmap; answers the bridge's code. */
    static native int store(Object out, int format, int width, int height, int pitch, byte[] pixels);
}
