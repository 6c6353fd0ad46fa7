package com.quillon.tazendo.test;

import com.quillon.tazendo.jni.Tazendo_FaceGroupInfo;
import com.quillon.tazendo.jni.Tazendo_FaceInfo;
import com.quillon.tazendo.jni.Tazendo_NativeJni;
import com.quillon.tazendo.jni.Tazendo_NativeJni.OutBitmap;
import com.quillon.tazendo.jni.Tazendo_PersonGroupInfo;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * The whole job on a sample burst, as the application drives it: Init, the paths, Process
 * with its progress, each person's best face merged, the result saved. Prints what was
 * found beside what the burst was made with, and writes a before/after picture.
 * args: manifest, output folder. Exits 1 on an error code or a null answer.
 */
public final class DemoMain {
    private DemoMain() {}

    static void fail(String what) {
        System.out.println("demo: " + what);
        System.exit(1);
    }

    static double overlap(int[] a, android.graphics.Rect b) {
        int w = Math.min(a[2], b.right) - Math.max(a[0], b.left), h = Math.min(a[3], b.bottom) - Math.max(a[1], b.top);
        if (w <= 0 || h <= 0) {
            return 0;
        }
        double inter = (double) w * h;
        return inter / ((double) (a[2] - a[0]) * (a[3] - a[1]) + (double) b.width() * b.height() - inter);
    }

    // The manifest's person whose box in that frame overlaps the face most, or -1.
    static int intendedPerson(Manifest m, Tazendo_FaceInfo f) {
        int best = -1;
        double most = 0.2;
        for (int p = 0; p < m.persons; ++p) {
            int[] box = m.boxes[f.mFrameIndex][p];
            if (box != null && !"missing".equals(m.states[f.mFrameIndex][p]) && overlap(box, f.mRect) > most) {
                most = overlap(box, f.mRect);
                best = p;
            }
        }
        return best;
    }

    public static void main(String[] args) throws Exception {
        Manifest m = Manifest.read(Path.of(args[0]));
        Path outDir = Path.of(args[1]);
        Files.createDirectories(outDir);
        System.out.println("burst: " + m.frames + " frames of " + m.width + " x " + m.height + ", " + m.persons
                           + " persons, " + m.paths.get(0) + " ...");

        Tazendo_NativeJni jni = new Tazendo_NativeJni((what, a1, a2, obj) -> {
            if (what == Tazendo_NativeJni.MSG_FIRST_PHOTO) {
                System.out.println("first photo: " + a1 + " x " + a2 + " display bitmap");
            } else if (what == Tazendo_NativeJni.MSG_PROGRESS) {
                System.out.println("progress " + a1 + "%");
            }
        });
        int handle = jni.native_Init(m.width, m.height, 1280, 96, m.frames, 0, null, 0, null, null, 0);
        if (handle < 0x10000) {
            fail("native_Init answered " + handle);
        }
        int r = jni.native_SetImagePaths(handle, m.pathArray());
        if (r != 0) {
            fail("native_SetImagePaths answered " + r);
        }
        Tazendo_PersonGroupInfo persons = jni.native_Process(handle);
        if (persons == null) {
            fail("native_Process answered null");
        }
        Tazendo_FaceGroupInfo[] groups = persons.mGroups;

        for (int f = 0; f < m.frames; ++f) {
            int found = 0, intended = 0;
            for (Tazendo_FaceGroupInfo g : groups) {
                for (Tazendo_FaceInfo face : g.mFaces) {
                    found += face.mFrameIndex == f ? 1 : 0;
                }
            }
            StringBuilder states = new StringBuilder();
            for (int p = 0; p < m.persons; ++p) {
                intended += "missing".equals(m.states[f][p]) ? 0 : 1;
                states.append(p == 0 ? "" : ", ").append(m.states[f][p]);
            }
            System.out.printf("frame %d: %d faces found, %d intended (%s)%n", f, found, intended, states);
        }
        int[] all = new int[groups.length], best = new int[groups.length];
        for (int p = 0; p < groups.length; ++p) {
            Tazendo_FaceGroupInfo g = groups[p];
            all[p] = p;
            best[p] = g.mBestIndex;
            int votes[] = new int[m.persons], who = -1;
            System.out.printf("person %d: %d faces%n", p, g.mFaces.length);
            for (Tazendo_FaceInfo face : g.mFaces) {
                System.out.printf("    frame %d  box (%d, %d)-(%d, %d)  orientation %d  thumbnail %s%n", face.mFrameIndex,
                        face.mRect.left, face.mRect.top, face.mRect.right, face.mRect.bottom, face.mOrientation,
                        face.mThumbnail == null ? "none" : face.mThumbnail.getWidth() + " x " + face.mThumbnail.getHeight());
                int q = intendedPerson(m, face);
                if (q >= 0 && ++votes[q] > (who < 0 ? 0 : votes[who])) {
                    who = q;
                }
            }
            int chosen = g.mFaces[g.mBestIndex].mFrameIndex;
            System.out.printf("    chosen frame %d, intended %s%n", chosen,
                    who < 0 ? "(no burst person here)" : "frame " + m.bestFrames[who] + " (burst person " + who + ")");
        }

        OutBitmap out = new OutBitmap();
        r = jni.native_ApplyMultiMerge(handle, all, best, out);
        if (r != 0 || out.mBitmap == null) {
            fail("native_ApplyMultiMerge answered " + r);
        }
        Path result = outDir.resolve("result.jpg");
        Files.deleteIfExists(result);
        jni.native_SaveResultImage(handle, result.toString(), null);
        jni.native_UnInit(handle);
        if (!Files.isRegularFile(result)) {
            fail("native_SaveResultImage wrote no file");
        }

        BufferedImage before = javax.imageio.ImageIO.read(new File(m.paths.get(0)));
        BufferedImage after = javax.imageio.ImageIO.read(result.toFile());
        if (before == null || after == null) {
            fail("javax.imageio could not read the frames");
        }
        Path pair = outDir.resolve("before_after.png");
        Path small = outDir.resolve("before_after_small.jpg");
        javax.imageio.ImageIO.write(sideBySide(before, after, groups, 1.0), "png", pair.toFile());
        javax.imageio.ImageIO.write(sideBySide(before, after, groups, 320.0 / m.width), "jpg", small.toFile());
        System.out.println("result: " + result);
        System.out.println("before/after: " + pair + " (small: " + small + ")");
    }

    static BufferedImage sideBySide(BufferedImage before, BufferedImage after, Tazendo_FaceGroupInfo[] groups, double scale) {
        int w = (int) Math.round(before.getWidth() * scale), h = (int) Math.round(before.getHeight() * scale);
        int gap = Math.max(2, (int) (8 * scale));
        BufferedImage img = new BufferedImage(2 * w + gap, h, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = img.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, img.getWidth(), h);
        g.drawImage(before, 0, 0, w, h, null);
        g.drawImage(after, w + gap, 0, w, h, null);
        g.setStroke(new BasicStroke(Math.max(1f, (float) (3 * scale))));
        g.setColor(new Color(255, 210, 0));
        for (Tazendo_FaceGroupInfo grp : groups) {
            int x = (int) (grp.mRect.left * scale), y = (int) (grp.mRect.top * scale);
            int bw = (int) (grp.mRect.width() * scale), bh = (int) (grp.mRect.height() * scale);
            g.drawRect(x, y, bw, bh);
            g.drawRect(w + gap + x, y, bw, bh);
        }
        g.dispose();
        return img;
    }

}
