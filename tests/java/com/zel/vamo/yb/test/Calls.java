package com.zel.vamo.yb.test;

import java.util.ArrayList;
import java.util.List;

/** The calls a recording fake received, one text per call, in order. */
public class Calls {
    private final List<String> calls = new ArrayList<>();

    public synchronized void add(String call) {
        calls.add(call);
    }

    public synchronized List<String> list() {
        return new ArrayList<>(calls);
    }
}
