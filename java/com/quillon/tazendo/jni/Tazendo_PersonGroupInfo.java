package com.quillon.tazendo.jni;

/** The persons of a burst. */
public class Tazendo_PersonGroupInfo {
    public final Tazendo_FaceGroupInfo[] mGroups;
    public final int mFlags;

    public Tazendo_PersonGroupInfo(Tazendo_FaceGroupInfo[] groups, int flags) {
        mGroups = groups;
        mFlags = flags;
    }
}
