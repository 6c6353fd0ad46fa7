package com.quillon.tazendo.test;

/**
 * Loads the library in a JVM whose class path lacks the library's Java class: the load
 * must fail with UnsatisfiedLinkError (and nothing else).
 */
public final class MissingClassMain {
    private MissingClassMain() {}

    public static void main(String[] args) {
        try {
            Class.forName("com.quillon.tazendo.jni.Tazendo_NativeJni");
            throw new AssertionError("the JNI class is on the class path; the case needs it missing");
        } catch (ClassNotFoundException expected) {
            // as meant
        }
        try {
            System.load(args[0]);
        } catch (UnsatisfiedLinkError e) {
            System.out.println("ok: " + e.getMessage());
            return;
        }
        throw new AssertionError("the library loaded without its Java class");
    }
}
