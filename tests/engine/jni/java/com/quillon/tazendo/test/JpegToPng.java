package com.quillon.tazendo.test;

import java.io.File;
import javax.imageio.ImageIO;

/**
 * Decodes a JPEG with javax.imageio and writes it as PNG. Run in a JVM of its own: the
 * JDK's own JPEG natives trip the JNI checker's local-reference count, which the cases
 * under the checker must only see from the library.
 */
public final class JpegToPng {
    private JpegToPng() {}

    public static void main(String[] args) throws Exception {
        if (!ImageIO.write(ImageIO.read(new File(args[0])), "png", new File(args[1]))) {
            throw new AssertionError("no PNG writer");
        }
    }
}
