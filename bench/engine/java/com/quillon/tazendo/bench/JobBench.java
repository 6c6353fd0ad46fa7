package com.quillon.tazendo.bench;

import com.quillon.tazendo.jni.Tazendo_FaceGroupInfo;
import com.quillon.tazendo.jni.Tazendo_NativeJni;
import com.quillon.tazendo.jni.Tazendo_NativeJni.OutBitmap;
import com.quillon.tazendo.jni.Tazendo_PersonGroupInfo;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * One burst from Init to the saved file, driven from Java as the application does, with
 * the time of each stage: the Init call, SetImagePaths to the first-photo message, to
 * progress 25 (decode and detection), to 50 (engine), to 75 (thumbnails), the
 * ApplyMultiMerge and SaveResultImage calls, the total; and the process's peak and
 * starting memory. args: frame width, height, output file, then the frame files.
 * Prints one line per stage: case ours_ms peer_ms ratio (no peer: "-").
 */
public final class JobBench {
    private JobBench() {}

    static long statusKb(String key) throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith(key + ":")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        return -1;
    }

    static volatile long firstPhoto, p25, p50, p75;

    static void line(String name, double ms) {
        System.out.printf("%s %.1f - -%n", name, ms);
    }

    public static void main(String[] args) throws Exception {
        int width = Integer.parseInt(args[0]), height = Integer.parseInt(args[1]);
        Path out = Path.of(args[2]);
        List<String> frames = new ArrayList<>();
        for (int i = 3; i < args.length; ++i) {
            frames.add(args[i]);
        }
        Tazendo_NativeJni jni = new Tazendo_NativeJni((what, a1, a2, obj) -> {
            long now = System.nanoTime();
            if (what == Tazendo_NativeJni.MSG_FIRST_PHOTO) {
                firstPhoto = now;
            } else if (a1 == 25) {
                p25 = now;
            } else if (a1 == 50) {
                p50 = now;
            } else if (a1 == 75) {
                p75 = now;
            }
        });
        long rssBefore = statusKb("VmRSS");
        long t0 = System.nanoTime();
        int h = jni.native_Init(width, height, 1280, 96, frames.size(), 0, null, 0, null, null, 0);
        long t1 = System.nanoTime();
        if (h < 0x10000) {
            throw new IllegalStateException("native_Init answered " + h);
        }
        if (jni.native_SetImagePaths(h, frames.toArray(new String[0])) != 0) {
            throw new IllegalStateException("native_SetImagePaths failed");
        }
        Tazendo_PersonGroupInfo persons = jni.native_Process(h);
        if (persons == null) {
            throw new IllegalStateException("native_Process answered null");
        }
        Tazendo_FaceGroupInfo[] g = persons.mGroups;
        int[] all = new int[g.length], best = new int[g.length];
        for (int p = 0; p < g.length; ++p) {
            all[p] = p;
            best[p] = g[p].mBestIndex;
        }
        OutBitmap bitmap = new OutBitmap();
        long t2 = System.nanoTime();
        int r = jni.native_ApplyMultiMerge(h, all, best, bitmap);
        long t3 = System.nanoTime();
        if (r != 0) {
            throw new IllegalStateException("native_ApplyMultiMerge answered " + r);
        }
        Files.deleteIfExists(out);
        jni.native_SaveResultImage(h, out.toString(), null);
        long t4 = System.nanoTime();
        if (!Files.isRegularFile(out)) {
            throw new IllegalStateException("no file saved");
        }
        long hwm = statusKb("VmHWM");
        jni.native_UnInit(h);
        final double ms = 1e-6;
        line("init_call", (t1 - t0) * ms);
        line("paths_to_first_photo", (firstPhoto - t1) * ms);
        line("paths_to_25_decode_detect", (p25 - t1) * ms);
        line("25_to_50_engine", (p50 - p25) * ms);
        line("50_to_75_thumbnails", (p75 - p50) * ms);
        line("multi_merge_call", (t3 - t2) * ms);
        line("save_call", (t4 - t3) * ms);
        line("total_ours", ((t1 - t0) + (p75 - t1) + (t4 - t2)) * ms);
        System.out.printf("vmhwm_mb %.1f - -%n", hwm / 1024.0);
        System.out.printf("rss_before_init_mb %.1f - -%n", rssBefore / 1024.0);
        System.out.println("persons " + g.length);
    }
}
