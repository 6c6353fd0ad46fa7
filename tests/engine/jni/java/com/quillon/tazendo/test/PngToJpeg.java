package com.quillon.tazendo.test;

import java.io.File;
import javax.imageio.ImageIO;

/** Writes a PNG as JPEG with javax.imageio, in a JVM of its own (see JpegToPng). */
public final class PngToJpeg {
    private PngToJpeg() {}

    public static void main(String[] args) throws Exception {
        if (!ImageIO.write(ImageIO.read(new File(args[0])), "jpg", new File(args[1]))) {
            throw new AssertionError("no JPEG writer");
        }
    }
}
