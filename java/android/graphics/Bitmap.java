package android.graphics;

import java.nio.ByteBuffer;

/**
 * Host-side bitmap for running the library on a desktop JVM. Pixels live in a direct
 * ByteBuffer so that native code can reach them; rows are padded past the pixels, so a
 * copy that assumes a row is exactly width x bytes-per-pixel long shows up at once.
 * The native side reads the private fields by name (engine/jni/android_bitmap.cc).
 */
public final class Bitmap {
    public enum Config {
        ALPHA_8(1, 8),
        RGB_565(2, 4),
        ARGB_8888(4, 1);

        final int bytesPerPixel;
        final int format; // the native side's format code

        Config(int bytesPerPixel, int format) {
            this.bytesPerPixel = bytesPerPixel;
            this.format = format;
        }
    }

    private static final int ROW_PADDING = 16;

    private final int mWidth;
    private final int mHeight;
    private final int mRowBytes;
    private final int mFormat;
    private final Config mConfig;
    private final ByteBuffer mBuffer;
    private int mLockCount;

    private Bitmap(int width, int height, Config config) {
        long row = (long) width * config.bytesPerPixel;
        long rowBytes = ((row + 15) & ~15L) + ROW_PADDING;
        long size = rowBytes * height;
        if (size > Integer.MAX_VALUE) {
            throw new IllegalArgumentException("bitmap too large: " + width + " x " + height);
        }
        mWidth = width;
        mHeight = height;
        mRowBytes = (int) rowBytes;
        mFormat = config.format;
        mConfig = config;
        mBuffer = ByteBuffer.allocateDirect((int) size);
    }

    public static Bitmap createBitmap(int width, int height, Config config) {
        if (width <= 0 || height <= 0) {
            throw new IllegalArgumentException("width and height must be > 0");
        }
        if (config == null) {
            throw new NullPointerException("config");
        }
        return new Bitmap(width, height, config);
    }

    public int getWidth() { return mWidth; }
    public int getHeight() { return mHeight; }
    public int getRowBytes() { return mRowBytes; }
    public Config getConfig() { return mConfig; }
    public boolean isLocked() { return mLockCount != 0; }

    /** The pixel bytes, rows getRowBytes() apart. */
    public ByteBuffer getPixelBuffer() { return mBuffer.duplicate(); }

    /** The pixel at (x, y) as 0xAARRGGBB. */
    public int getPixel(int x, int y) {
        if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) {
            throw new IllegalArgumentException("pixel (" + x + ", " + y + ") outside the bitmap");
        }
        int at = y * mRowBytes + x * mConfig.bytesPerPixel;
        switch (mConfig) {
            case ARGB_8888: {
                int r = mBuffer.get(at) & 0xFF, g = mBuffer.get(at + 1) & 0xFF;
                int b = mBuffer.get(at + 2) & 0xFF, a = mBuffer.get(at + 3) & 0xFF;
                return (a << 24) | (r << 16) | (g << 8) | b;
            }
            case RGB_565: {
                int v = (mBuffer.get(at) & 0xFF) | ((mBuffer.get(at + 1) & 0xFF) << 8);
                int r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
                return 0xFF000000 | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
            }
            default:
                return (mBuffer.get(at) & 0xFF) << 24;
        }
    }
}
