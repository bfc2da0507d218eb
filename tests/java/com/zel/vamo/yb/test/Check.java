package com.zel.vamo.yb.test;

import java.util.List;
import java.util.Objects;

/** Expectations of a driver run: each failure is printed, and counted for the exit status. */
public class Check {
    private static int failures = 0;

    public static synchronized void fail(String what) {
        failures++;
        System.out.println("FAILED: " + what);
    }

    public static void equal(String what, Object expected, Object actual) {
        if (!Objects.equals(expected, actual))
            fail(what + ": expected <" + expected + "> but was <" + actual + ">");
    }

    public static void isTrue(String what, boolean condition) {
        if (!condition)
            fail(what);
    }

    /** The recorded calls against the expected table, row by row. */
    public static void calls(String what, List<String> expected, Calls actual) {
        List<String> got = actual.list();
        if (!expected.equals(got)) {
            StringBuilder b = new StringBuilder(what + ": calls differ\n  expected:");
            for (String e : expected)
                b.append("\n    ").append(e);
            b.append("\n  received:");
            for (String g : got)
                b.append("\n    ").append(g);
            fail(b.toString());
        }
    }

    public static int failures() {
        return failures;
    }
}
