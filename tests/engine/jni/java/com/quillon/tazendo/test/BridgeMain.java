package com.quillon.tazendo.test;

import android.graphics.Bitmap;
import com.quillon.tazendo.jni.Tazendo_NativeJni;
import com.quillon.tazendo.jni.Tazendo_NativeJni.ImagesScore;
import com.quillon.tazendo.jni.Tazendo_NativeJni.OutBitmap;

/** JVM cases of the bridge that need no burst: bad calls and Bitmap conversion. */
public final class BridgeMain {
    private BridgeMain() {}

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "calls":
                badCalls();
                badInitArguments();
                break;
            case "bitmaps":
                bitmaps();
                break;
            default:
                throw new IllegalArgumentException("unknown group " + args[0]);
        }
        System.out.println("ok " + args[0]);
    }

    // Handles that name no instance: 0, one never given out, small codes.
    static final int[] NO_INSTANCE = {0, 1, 2, 4, 0x80000, 0x10000 + 0x7654321, -1};

    static void badCalls() {
        Tazendo_NativeJni jni = new Tazendo_NativeJni();
        String[] paths = {"/nonexistent/a.jpg"};
        for (int h : NO_INSTANCE) {
            String at = "handle " + Integer.toHexString(h);
            Check.equal(2, jni.native_SetImagePaths(h, paths), at + " SetImagePaths");
            Check.equal(2, jni.native_SetImagePaths(h, null), at + " SetImagePaths null");
            Check.isNull(jni.native_Process(h), at + " Process");
            Check.isNull(jni.native_GetResultFaceInfo(h), at + " GetResultFaceInfo");
            OutBitmap out = new OutBitmap();
            Check.equal(2, jni.native_ApplyMerge(h, 0, 0, out), at + " ApplyMerge");
            Check.equal(2, jni.native_ApplyMerge(h, 0, 0, null), at + " ApplyMerge null out");
            Check.equal(2, jni.native_ApplyMultiMerge(h, new int[] {0}, new int[] {0}, out), at + " ApplyMultiMerge");
            Check.isNull(out.mBitmap, at + " mBitmap untouched");
            jni.native_SaveResultImage(h, "/nonexistent/out.jpg", null);
            jni.native_SaveResultImage(h, null, null);
            jni.native_SetDebugable(h, 1);
            jni.native_SetDebugable(h, 0);
            jni.native_UnInit(h);
            jni.native_UnInit(h);
        }
        ImagesScore scores = new ImagesScore();
        Check.equal(2, Tazendo_NativeJni.native_ImageScore(null, scores), "ImageScore null paths");
        Check.equal(2, Tazendo_NativeJni.native_ImageScore(new String[] {"/x.jpg"}, null), "ImageScore null scores");
        Check.equal(2, Tazendo_NativeJni.native_ImageScore(new String[0], scores), "ImageScore no paths");
        String[] many = new String[21];
        java.util.Arrays.fill(many, "/nonexistent/a.jpg");
        Check.equal(2, Tazendo_NativeJni.native_ImageScore(many, scores), "ImageScore 21 paths");
        String[] withNull = {"/nonexistent/a.jpg", null};
        Check.equal(2, Tazendo_NativeJni.native_ImageScore(withNull, scores), "ImageScore null path");
        Check.equal(2, Tazendo_NativeJni.native_ImageScore(new String[] {"/a" + "\ud800"}, scores), "ImageScore half pair");
        Check.equal(2, Tazendo_NativeJni.native_ImageScore(new String[] {"/a\u0000b"}, scores), "ImageScore U+0000");
        Check.equal(2, Tazendo_NativeJni.native_ImageScore(new String[] {"/" + "a".repeat(255)}, scores),
                "ImageScore 256 bytes");
        Check.isNull(scores.mScores, "mScores untouched");
    }

    // {width, height, maxDisplayWidth, thumbSide, frameCount, rotation, deleteCount, setCount} with
    // arrays of deleteLen, setTagLen, setValueLen entries (-1: null).
    static final int[][] BAD_INIT = {
        {0, 480, 640, 96, 3, 0, 0, 0, -1, -1, -1},
        {640, 0, 640, 96, 3, 0, 0, 0, -1, -1, -1},
        {640, 480, 15, 96, 3, 0, 0, 0, -1, -1, -1},
        {640, 480, 640, 0, 3, 0, 0, 0, -1, -1, -1},
        {640, 480, 640, 1025, 3, 0, 0, 0, -1, -1, -1},
        {640, 480, 640, 96, 0, 0, 0, 0, -1, -1, -1},
        {640, 480, 640, 96, 21, 0, 0, 0, -1, -1, -1},
        {640, 480, 640, 96, 3, 45, 0, 0, -1, -1, -1},
        {640, 480, 640, 96, 3, -90, 0, 0, -1, -1, -1},
        {640, 480, 640, 96, 3, 360, 0, 0, -1, -1, -1},
        {640, 480, 640, 96, 3, 0, 1, 0, -1, -1, -1},
        {640, 480, 640, 96, 3, 0, 3, 0, 2, -1, -1},
        {640, 480, 640, 96, 3, 0, -1, 0, 2, -1, -1},
        {640, 480, 640, 96, 3, 0, 0, 1, -1, -1, -1},
        {640, 480, 640, 96, 3, 0, 0, 2, -1, 2, 1},
        {640, 480, 640, 96, 3, 0, 0, 2, -1, 1, 2},
        {640, 480, 640, 96, 3, 0, 0, 1, -1, 1, -1},
        {640, 480, 640, 96, 3, 0, 0, -1, -1, 1, 1},
    };

    static int[] array(int n) {
        return n < 0 ? null : new int[n];
    }

    static void badInitArguments() {
        Tazendo_NativeJni jni = new Tazendo_NativeJni();
        for (int[] c : BAD_INIT) {
            int r = jni.native_Init(c[0], c[1], c[2], c[3], c[4], c[5], array(c[8]), c[6], array(c[9]), array(c[10]), c[7]);
            Check.equal(2, r, "Init " + java.util.Arrays.toString(c));
        }
    }

    static byte[] ramp(int n) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; ++i) {
            b[i] = (byte) (i * 7 + 3);
        }
        return b;
    }

    static void bitmaps() {
        // {format, bytes per pixel, expected config}: the byte order of each config.
        Object[][] kinds = {
            {0x37000777, 4, Bitmap.Config.ARGB_8888},
            {0x37001777, 4, Bitmap.Config.ARGB_8888},
            {0x15000454, 2, Bitmap.Config.RGB_565},
            {0x64000000, 1, Bitmap.Config.ALPHA_8},
        };
        for (Object[] k : kinds) {
            int format = (Integer) k[0], bpp = (Integer) k[1];
            // Odd sizes and a pitch beyond the row: each side keeps its own stride.
            int w = 7, h = 5, pitch = w * bpp + 6;
            byte[] px = ramp(pitch * h);
            Bitmap b = BitmapProbe.make(format, w, h, pitch, px);
            String at = Integer.toHexString(format);
            Check.notNull(b, at);
            Check.that(b.getConfig() == k[2], at + " config");
            Check.equal(w, b.getWidth(), at + " width");
            Check.equal(h, b.getHeight(), at + " height");
            Check.that(b.getRowBytes() != pitch, at + " the stand-in's stride differs from the picture's");
            Check.that(!b.isLocked(), at + " unlocked after the copy");
            java.nio.ByteBuffer buf = b.getPixelBuffer();
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w * bpp; ++x) {
                    int src = x;
                    if (format == 0x37000777 && (x % 4) != 1 && (x % 4) != 3) {
                        src = x - (x % 4) + (2 - (x % 4)); // bytes 0 and 2 exchanged
                    }
                    Check.equal(px[y * pitch + src], buf.get(y * b.getRowBytes() + x), at + " byte " + x + "," + y);
                }
            }
        }
        // The documented pixel: (10, 20, 30, 40) swaps to (30, 20, 10, 40) for one order only.
        byte[] one = {10, 20, 30, 40};
        Check.equal(0x281E140A, BitmapProbe.make(0x37000777, 1, 1, 4, one).getPixel(0, 0), "swapped order");
        Check.equal(0x280A141E, BitmapProbe.make(0x37001777, 1, 1, 4, one).getPixel(0, 0), "kept order");
        // No Bitmap: other formats, no pixels, bad sizes, a pitch short of the row.
        int[][] none = {
            {0x50000811, 4, 4, 4}, {0x16000777, 4, 4, 12}, {0, 4, 4, 16},
            {0x37001777, 0, 4, 16}, {0x37001777, 4, 0, 16}, {0x37001777, -4, 4, 16},
            {0x37001777, 4, 4, 15}, {0x15000454, 4, 4, 7}, {0x64000000, 4, 4, 3},
        };
        for (int[] c : none) {
            Check.isNull(BitmapProbe.make(c[0], c[1], c[2], c[3], new byte[64]), "no Bitmap " + java.util.Arrays.toString(c));
        }
        Check.isNull(BitmapProbe.make(0x37001777, 2, 2, 8, null), "no pixels");
        // Too large for the stand-in: createBitmap throws, the bridge clears it and gives null.
        Check.isNull(BitmapProbe.make(0x37001777, 30000, 30000, 120000, new byte[16]), "refused by createBitmap");
        // ReturnBitmap: 0 and a Bitmap stored, 4 and the field untouched.
        OutBitmap out = new OutBitmap();
        Check.equal(0, BitmapProbe.store(out, 0x37001777, 2, 2, 8, ramp(16)), "stored");
        Bitmap first = out.mBitmap;
        Check.notNull(first, "stored Bitmap");
        Check.equal(4, BitmapProbe.store(out, 0x50000811, 2, 2, 2, ramp(16)), "not stored");
        Check.that(out.mBitmap == first, "mBitmap untouched");
        Check.equal(3, BitmapProbe.store(new Object(), 0x37001777, 2, 2, 8, ramp(16)), "no mBitmap field");
    }
}
