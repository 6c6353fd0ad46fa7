package com.quillon.tazendo.test;

import android.graphics.Bitmap;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;

/** Block means of pictures, to compare what the library shows with an independent decode. */
final class Pictures {
    private Pictures() {}

    /** A JPEG decoded by javax.imageio, in a JVM without the JNI checker. */
    static BufferedImage decodeJpeg(String jpeg) throws IOException, InterruptedException {
        Path png = Files.createTempFile("tazendo-decoded", ".png");
        try {
            String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
            Process p = new ProcessBuilder(java, "-cp", System.getProperty("java.class.path"),
                    JpegToPng.class.getName(), jpeg, png.toString()).inheritIO().start();
            if (p.waitFor() != 0) {
                throw new IOException("javax.imageio did not decode " + jpeg);
            }
            return ImageIO.read(new File(png.toString()));
        } finally {
            Files.deleteIfExists(png);
        }
    }

    interface Rgb {
        int at(int x, int y); // 0x..RRGGBB
    }

    static Rgb of(Bitmap b) {
        return b::getPixel;
    }

    static Rgb of(BufferedImage img) {
        return img::getRGB;
    }

    /** The largest difference of R, G or B block means over bw x bh blocks. */
    static double maxBlockMeanDifference(Rgb a, Rgb b, int width, int height, int bw, int bh) {
        double worst = 0;
        for (int by = 0; by + bh <= height; by += bh) {
            for (int bx = 0; bx + bw <= width; bx += bw) {
                long[] sa = new long[3], sb = new long[3];
                for (int y = by; y < by + bh; ++y) {
                    for (int x = bx; x < bx + bw; ++x) {
                        int pa = a.at(x, y), pb = b.at(x, y);
                        for (int c = 0; c < 3; ++c) {
                            sa[c] += (pa >> (16 - 8 * c)) & 0xFF;
                            sb[c] += (pb >> (16 - 8 * c)) & 0xFF;
                        }
                    }
                }
                for (int c = 0; c < 3; ++c) {
                    worst = Math.max(worst, Math.abs(sa[c] - sb[c]) / (double) (bw * bh));
                }
            }
        }
        return worst;
    }
}
