package com.quillon.tazendo.test;

/** Assertions that do not depend on the JVM's -ea flag. */
final class Check {
    private Check() {}

    static void that(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }

    static void equal(long expected, long actual, String what) {
        if (expected != actual) {
            throw new AssertionError(what + ": expected " + expected + ", got " + actual);
        }
    }

    static void isNull(Object o, String what) {
        if (o != null) {
            throw new AssertionError(what + ": expected null, got " + o);
        }
    }

    static void notNull(Object o, String what) {
        if (o == null) {
            throw new AssertionError(what + ": expected an object, got null");
        }
    }
}
