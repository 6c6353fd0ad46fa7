package com.quillon.tazendo.test;

import android.graphics.Bitmap;
import com.quillon.tazendo.jni.Tazendo_FaceGroupInfo;
import com.quillon.tazendo.jni.Tazendo_FaceInfo;
import com.quillon.tazendo.jni.Tazendo_NativeJni;
import com.quillon.tazendo.jni.Tazendo_NativeJni.ImagesScore;
import com.quillon.tazendo.jni.Tazendo_NativeJni.OutBitmap;
import com.quillon.tazendo.jni.Tazendo_PersonGroupInfo;
import java.awt.image.BufferedImage;
import java.awt.image.ConvolveOp;
import java.awt.image.Kernel;
import java.io.File;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import javax.imageio.ImageIO;

/** JVM cases over a burst written by the test burst maker: args = group, manifest path, scratch folder. */
public final class BurstMain {
    private BurstMain() {}

    static final class Msg {
        final int what, arg1, arg2;
        final Object obj;
        final Thread thread;

        Msg(int what, int arg1, int arg2, Object obj) {
            this.what = what;
            this.arg1 = arg1;
            this.arg2 = arg2;
            this.obj = obj;
            this.thread = Thread.currentThread();
        }

        @Override
        public String toString() {
            return "(" + what + ", " + arg1 + ", " + arg2 + ", " + obj + " on " + thread.getName() + ")";
        }
    }

    static final class Recorder implements Tazendo_NativeJni.Listener {
        final List<Msg> messages = new ArrayList<>();

        @Override
        public synchronized void onMessage(int what, int arg1, int arg2, Object obj) {
            messages.add(new Msg(what, arg1, arg2, obj));
        }

        synchronized List<Msg> copy() {
            return new ArrayList<>(messages);
        }
    }

    static Manifest manifest;
    static Path scratch;

    public static void main(String[] args) throws Exception {
        manifest = Manifest.read(Path.of(args[1]));
        scratch = Path.of(args[2]);
        Files.createDirectories(scratch);
        switch (args[0]) {
            case "flow":
                flow(0);
                break;
            case "rotated":
                flow(90);
                break;
            case "lifetime":
                releaseRightAfterPaths();
                collectedObject();
                throwingListener();
                break;
            case "score":
                score();
                break;
            default:
                throw new IllegalArgumentException("unknown group " + args[0]);
        }
        System.out.println("ok " + args[0]);
    }

    static int init(Tazendo_NativeJni jni, int rotation) {
        // Delete one tag, set two (one of them in a 4-byte slot).
        int h = jni.native_Init(manifest.width, manifest.height, manifest.width, 96, manifest.frames, rotation,
                new int[] {0x0131}, 1, new int[] {0x0128, 0x9207}, new int[] {2, 5}, 2);
        Check.that(h >= 0x10000, "Init answers a handle, got " + h);
        return h;
    }

    static void badPaths(Tazendo_NativeJni jni, int h) {
        String[] p = manifest.pathArray();
        Check.equal(2, jni.native_SetImagePaths(h, Arrays.copyOf(p, p.length - 1)), "one path short");
        Check.equal(2, jni.native_SetImagePaths(h, Arrays.copyOf(p, p.length + 1)), "one path too many (null)");
        String[][] bad = {p.clone(), p.clone(), p.clone(), p.clone()};
        bad[0][1] = null;
        bad[1][1] = p[1] + "\udc00";                // unpaired low surrogate
        bad[2][1] = "/" + "x".repeat(300);          // longer than 255 bytes
        bad[3][1] = p[1] + "\u0000";                // U+0000
        for (String[] b : bad) {
            Check.equal(2, jni.native_SetImagePaths(h, b), "bad path refused");
        }
        Check.equal(2, jni.native_SetImagePaths(h, null), "null array");
    }

    static void flow(int rotation) throws Exception {
        Recorder rec = new Recorder();
        Tazendo_NativeJni jni = new Tazendo_NativeJni(rec);
        int h = init(jni, rotation);
        // Nothing happens before the paths.
        Check.isNull(jni.native_Process(h), "Process before SetImagePaths");
        OutBitmap early = new OutBitmap();
        Check.equal(5, jni.native_ApplyMerge(h, 0, 0, early), "merge before Process");
        Check.equal(5, jni.native_ApplyMultiMerge(h, new int[] {0}, new int[] {0}, early), "multi-merge before Process");
        Check.isNull(jni.native_GetResultFaceInfo(h), "persons before Process");
        badPaths(jni, h);
        Check.that(rec.copy().isEmpty(), "no message before the paths: " + rec.copy());

        Check.equal(0, jni.native_SetImagePaths(h, manifest.pathArray()), "SetImagePaths");
        Check.equal(5, jni.native_SetImagePaths(h, manifest.pathArray()), "second SetImagePaths");
        Tazendo_PersonGroupInfo persons = jni.native_Process(h);
        Check.notNull(persons, "Process");
        Check.isNull(jni.native_Process(h), "second Process");

        // Message 2 from another thread, then 25, 50, 75 on this one.
        List<Msg> msgs = rec.copy();
        Check.equal(4, msgs.size(), "messages " + msgs);
        Msg first = msgs.get(0);
        Check.equal(2, first.what, "first message is the first photo " + msgs);
        Check.that(first.thread != Thread.currentThread(), "first photo from a decode thread");
        boolean turned = rotation == 90 || rotation == 270;
        int dw = turned ? manifest.height : manifest.width, dh = turned ? manifest.width : manifest.height;
        Check.equal(dw, first.arg1, "display width");
        Check.equal(dh, first.arg2, "display height");
        Bitmap display = (Bitmap) first.obj;
        Check.equal(dw, display.getWidth(), "display Bitmap width");
        Check.equal(dh, display.getHeight(), "display Bitmap height");
        int[] percent = {25, 50, 75};
        for (int i = 0; i < 3; ++i) {
            Msg m = msgs.get(i + 1);
            Check.that(m.what == 0 && m.arg1 == percent[i] && m.arg2 == 0 && m.obj == null, "progress " + m);
            Check.that(m.thread == Thread.currentThread(), "progress on the calling thread " + m);
        }
        BufferedImage frame0 = Pictures.decodeJpeg(manifest.paths.get(0));
        if (rotation == 0) {
            double d = Pictures.maxBlockMeanDifference(Pictures.of(display), Pictures.of(frame0), dw, dh, 40, 30);
            System.out.println("display against frame 0: largest 40 x 30 block mean difference " + d);
            Check.that(d <= 8, "display Bitmap matches frame 0 (" + d + ")");
        } else {
            // Turned a quarter: one of the two directions matches frame 0.
            BufferedImage cw = turn(frame0, true), ccw = turn(frame0, false);
            double a = Pictures.maxBlockMeanDifference(Pictures.of(display), Pictures.of(cw), dw, dh, 30, 40);
            double b = Pictures.maxBlockMeanDifference(Pictures.of(display), Pictures.of(ccw), dw, dh, 30, 40);
            System.out.println("turned display against frame 0 turned: " + a + " / " + b);
            Check.that(Math.min(a, b) <= 8, "turned display matches frame 0 turned");
        }

        // Persons: every face listed with its thumbnail, box and frame.
        Tazendo_FaceGroupInfo[] groups = persons.mGroups;
        Check.equal(manifest.persons, groups.length, "persons found");
        for (Tazendo_FaceGroupInfo g : groups) {
            Check.notNull(g.mFaces, "faces of a person");
            Check.that(g.mFaces.length >= 1 && g.mFaces.length <= manifest.frames, "face count " + g.mFaces.length);
            Check.that(g.mBestIndex >= 0 && g.mBestIndex < g.mFaces.length, "best index");
            for (Tazendo_FaceInfo f : g.mFaces) {
                Check.that(f.mFrameIndex >= 0 && f.mFrameIndex < manifest.frames, "frame index");
                Check.that(f.mRect.left >= 0 && f.mRect.top >= 0 && f.mRect.right <= manifest.width
                           && f.mRect.bottom <= manifest.height && f.mRect.width() > 0, "face box " + f.mRect);
                Check.notNull(f.mThumbnail, "thumbnail");
                Check.that(f.mThumbnail.getConfig() == Bitmap.Config.RGB_565, "thumbnail config");
                Check.equal(96, f.mThumbnail.getWidth(), "thumbnail side");
                Check.equal(96, f.mThumbnail.getHeight(), "thumbnail side");
            }
        }
        Tazendo_PersonGroupInfo current = jni.native_GetResultFaceInfo(h);
        Check.notNull(current, "GetResultFaceInfo");
        Check.equal(groups.length, current.mGroups.length, "current persons");
        for (Tazendo_FaceGroupInfo g : current.mGroups) {
            Check.isNull(g.mFaces, "no faces in the current choice");
            Check.equal(0, g.mBestIndex, "best index 0 in the current choice");
        }

        // Bad merges: indices beyond the counts, short and null arrays.
        OutBitmap out = new OutBitmap();
        int[][] badOne = {{groups.length, 0}, {-1, 0}, {0, groups[0].mFaces.length}, {0, -1}};
        for (int[] c : badOne) {
            Check.equal(2, jni.native_ApplyMerge(h, c[0], c[1], out), "merge " + Arrays.toString(c));
        }
        Check.equal(2, jni.native_ApplyMerge(h, 0, 0, null), "merge into null");
        Check.equal(2, jni.native_ApplyMultiMerge(h, new int[] {0, 1}, new int[] {0}, out), "faces shorter");
        Check.equal(2, jni.native_ApplyMultiMerge(h, null, new int[] {0}, out), "null persons");
        Check.equal(2, jni.native_ApplyMultiMerge(h, new int[] {0}, null, out), "null faces");
        Check.isNull(out.mBitmap, "no Bitmap after refused merges");

        // Before a merge the save is the first file byte for byte.
        Path copy = scratch.resolve("copy-" + rotation + ".jpg");
        Files.deleteIfExists(copy);
        jni.native_SaveResultImage(h, copy.toString(), null);
        Check.that(Arrays.equals(Files.readAllBytes(copy), Files.readAllBytes(Path.of(manifest.paths.get(0)))),
                   "save before a merge copies the first file");

        Check.equal(0, jni.native_ApplyMerge(h, 0, groups[0].mBestIndex, out), "ApplyMerge");
        Check.notNull(out.mBitmap, "merged Bitmap");
        int[] all = new int[groups.length], best = new int[groups.length];
        for (int p = 0; p < groups.length; ++p) {
            all[p] = p;
            best[p] = groups[p].mBestIndex;
        }
        out.mBitmap = null;
        Check.equal(0, jni.native_ApplyMultiMerge(h, all, best, out), "ApplyMultiMerge");
        Bitmap merged = out.mBitmap;
        Check.notNull(merged, "multi-merged Bitmap");
        Check.equal(dw, merged.getWidth(), "merged width");
        Check.equal(dh, merged.getHeight(), "merged height");

        // Saved under a name beyond ASCII: the file of exactly that name appears.
        Path saved = scratch.resolve("r\u00e9sultat-\ud83d\ude00-" + rotation + ".jpg");
        Files.deleteIfExists(saved);
        jni.native_SaveResultImage(h, saved.toString(), "ignored");
        Check.that(Files.isRegularFile(saved), "saved file " + saved);
        BufferedImage result = Pictures.decodeJpeg(saved.toString());
        Check.equal(manifest.width, result.getWidth(), "saved width");
        Check.equal(manifest.height, result.getHeight(), "saved height");
        if (rotation == 0) {
            double d = Pictures.maxBlockMeanDifference(Pictures.of(merged), Pictures.of(result), dw, dh, 40, 30);
            System.out.println("merged Bitmap against the saved result: largest 40 x 30 block mean difference " + d);
            Check.that(d <= 8, "merged Bitmap matches the saved result (" + d + ")");
        }
        // Saves that cannot happen throw nothing and write nothing.
        jni.native_SaveResultImage(h, scratch.resolve("no-such-folder").resolve("x.jpg").toString(), null);
        // (Java's own file names refuse half a pair; the library gets it as a string.)
        jni.native_SaveResultImage(h, scratch + "/half-\ud83d.jpg", null);
        jni.native_SaveResultImage(h, null, null);
        Check.that(!Files.exists(scratch.resolve("no-such-folder")), "nothing made for a missing folder");

        int before = rec.copy().size();
        jni.native_UnInit(h);
        jni.native_UnInit(h);
        // A released handle is stale.
        Check.equal(2, jni.native_SetImagePaths(h, manifest.pathArray()), "stale SetImagePaths");
        Check.isNull(jni.native_Process(h), "stale Process");
        Check.isNull(jni.native_GetResultFaceInfo(h), "stale GetResultFaceInfo");
        Check.equal(2, jni.native_ApplyMerge(h, 0, 0, out), "stale ApplyMerge");
        Check.equal(before, rec.copy().size(), "no message during or after UnInit");
    }

    static BufferedImage turn(BufferedImage src, boolean clockwise) {
        int w = src.getWidth(), h = src.getHeight();
        BufferedImage dst = new BufferedImage(h, w, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (clockwise) {
                    dst.setRGB(h - 1 - y, x, src.getRGB(x, y));
                } else {
                    dst.setRGB(y, w - 1 - x, src.getRGB(x, y));
                }
            }
        }
        return dst;
    }

    static void releaseRightAfterPaths() throws Exception {
        for (int round = 0; round < 3; ++round) {
            Recorder rec = new Recorder();
            Tazendo_NativeJni jni = new Tazendo_NativeJni(rec);
            int h = init(jni, 0);
            Check.equal(0, jni.native_SetImagePaths(h, manifest.pathArray()), "SetImagePaths");
            jni.native_UnInit(h);
            int n = rec.copy().size();
            Check.that(n <= 1, "at most the first photo before UnInit returned: " + rec.copy());
            Thread.sleep(200);
            Check.equal(n, rec.copy().size(), "no message after UnInit returned");
        }
    }

    static final AtomicInteger collectedMessages = new AtomicInteger();

    static void collectedObject() throws Exception {
        Tazendo_NativeJni doomed = new Tazendo_NativeJni((w, a1, a2, o) -> collectedMessages.incrementAndGet());
        int h = init(doomed, 0);
        WeakReference<Tazendo_NativeJni> ref = new WeakReference<>(doomed);
        doomed = null;
        for (int i = 0; i < 50 && ref.get() != null; ++i) {
            System.gc();
            Thread.sleep(20);
        }
        Check.isNull(ref.get(), "the Java object was collected");
        // Another object drives the same instance; the frame-0 message has nobody to go to.
        Recorder rec = new Recorder();
        Tazendo_NativeJni other = new Tazendo_NativeJni(rec);
        Check.equal(0, other.native_SetImagePaths(h, manifest.pathArray()), "SetImagePaths");
        Tazendo_PersonGroupInfo persons = other.native_Process(h);
        Check.notNull(persons, "Process after the object was collected");
        for (Msg m : rec.copy()) {
            Check.equal(0, m.what, "only progress reaches the other object " + m);
        }
        Check.equal(3, rec.copy().size(), "three progress messages");
        Check.equal(0, collectedMessages.get(), "nothing reached the collected object's listener");
        other.native_UnInit(h);
    }

    static final class Thrown extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Thrown(String what) {
            super(what);
        }
    }

    // A listener that throws: from the first photo the decode thread drops it; from progress
    // it reaches the caller of native_Process, which then answers nothing more.
    static void throwingListener() throws Exception {
        AtomicInteger firstPhotos = new AtomicInteger();
        Tazendo_NativeJni jni = new Tazendo_NativeJni((what, a1, a2, o) -> {
            if (what == Tazendo_NativeJni.MSG_FIRST_PHOTO) {
                firstPhotos.incrementAndGet();
                throw new Thrown("first photo");
            }
            if (what == Tazendo_NativeJni.MSG_PROGRESS && a1 == 50) {
                throw new Thrown("progress " + a1);
            }
        });
        int h = init(jni, 0);
        Check.equal(0, jni.native_SetImagePaths(h, manifest.pathArray()), "SetImagePaths");
        try {
            jni.native_Process(h);
            throw new AssertionError("the listener's exception did not reach the caller");
        } catch (Thrown expected) {
            Check.that(expected.getMessage().equals("progress 50"), "the progress exception came back: " + expected);
        }
        Check.equal(1, firstPhotos.get(), "the first photo was sent once");
        Check.isNull(jni.native_Process(h), "Process ran once");
        jni.native_UnInit(h);
    }

    static void score() throws Exception {
        // The burst's frames and a blurred copy of frame 1: the copy ranks below its original.
        BufferedImage sharp = Pictures.decodeJpeg(manifest.paths.get(1));
        float[] k = new float[81];
        Arrays.fill(k, 1f / 81);
        BufferedImage rgb = new BufferedImage(sharp.getWidth(), sharp.getHeight(), BufferedImage.TYPE_INT_RGB);
        rgb.getGraphics().drawImage(sharp, 0, 0, null);
        BufferedImage blurred = new ConvolveOp(new Kernel(9, 9, k), ConvolveOp.EDGE_NO_OP, null).filter(rgb, null);
        Path blurredPath = scratch.resolve("blurred1.jpg");
        Check.that(ImageIO.write(blurred, "png", scratch.resolve("blurred1.png").toFile()), "PNG written");
        Check.equal(0, new ProcessBuilder(Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-cp",
                System.getProperty("java.class.path"), PngToJpeg.class.getName(), scratch.resolve("blurred1.png").toString(),
                blurredPath.toString()).inheritIO().start().waitFor(), "blurred copy written as JPEG");
        List<String> paths = new ArrayList<>(manifest.paths);
        paths.add(blurredPath.toString());
        ImagesScore scores = new ImagesScore();
        Check.equal(0, Tazendo_NativeJni.native_ImageScore(paths.toArray(new String[0]), scores), "ImageScore");
        Check.notNull(scores.mScores, "scores");
        Check.equal(paths.size(), scores.mScores.length, "one score per file");
        System.out.println("scores " + Arrays.toString(scores.mScores));
        int last = paths.size() - 1;
        Check.that(scores.mScores[1] > 0, "the sharp frame scores");
        Check.that(scores.mScores[last] < scores.mScores[1], "the blurred copy ranks below its original");
        // A file that is missing scores 0 and fails nothing.
        ImagesScore two = new ImagesScore();
        Check.equal(0, Tazendo_NativeJni.native_ImageScore(
                new String[] {manifest.paths.get(1), scratch.resolve("missing.jpg").toString()}, two), "with a missing file");
        Check.equal(0, two.mScores[1], "missing file scores 0");
    }
}
