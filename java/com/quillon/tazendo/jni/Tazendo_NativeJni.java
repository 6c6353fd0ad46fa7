package com.quillon.tazendo.jni;

import android.graphics.Bitmap;

/**
 * The library's natives. One object per burst: native_Init on it, then the other instance
 * natives with the handle it answered, then native_UnInit. The object must stay reachable
 * while its instance lives: the library holds it only weakly for the first-photo message.
 */
public class Tazendo_NativeJni {
    /** what of a progress message: arg1 is 25, 50 or 75. */
    public static final int MSG_PROGRESS = 0;
    /** what of the first-photo message: arg1 x arg2 display size, obj the Bitmap. */
    public static final int MSG_FIRST_PHOTO = 2;

    public interface Listener {
        void onMessage(int what, int arg1, int arg2, Object obj);
    }

    public static class OutBitmap {
        public Bitmap mBitmap;
    }

    public static class ImagesScore {
        public int[] mScores;
    }

    static {
        System.loadLibrary("tazendo");
    }

    private volatile Listener mListener;

    public Tazendo_NativeJni() {}

    public Tazendo_NativeJni(Listener listener) {
        mListener = listener;
    }

    public void setListener(Listener listener) {
        mListener = listener;
    }

    /** Called by the library, for progress on the calling thread and for the first photo on a decode thread. */
    public void handleMsg(int what, int arg1, int arg2, Object obj) {
        Listener l = mListener;
        if (l != null) {
            l.onMessage(what, arg1, arg2, obj);
        }
    }

    public native int native_Init(int width, int height, int maxDisplayWidth, int thumbSide, int frameCount,
                                  int rotation, int[] deleteTags, int deleteCount, int[] setTags, int[] setValues,
                                  int setCount);
    public native int native_SetImagePaths(int handle, String[] paths);
    public native Tazendo_PersonGroupInfo native_Process(int handle);
    public native int native_ApplyMerge(int handle, int person, int face, OutBitmap out);
    public native int native_ApplyMultiMerge(int handle, int[] persons, int[] faces, OutBitmap out);
    public native Tazendo_PersonGroupInfo native_GetResultFaceInfo(int handle);
    public native void native_SetDebugable(int handle, int flag);
    public native void native_SaveResultImage(int handle, String path, String unused);
    public static native int native_ImageScore(String[] paths, ImagesScore scores);
    public native void native_UnInit(int handle);
}
