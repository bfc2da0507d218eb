package com.zel.vamo.yb.bench;

/** The folder object of the bridge's search benchmark: counts the hits it is given. */
public class BenchFolder {
    private final String name;
    public long hits;

    public BenchFolder(String name) {
        this.name = name;
    }

    public String getName() {
        return name;
    }

    public boolean HitCallback(String id, char type, int location, String[] values) {
        hits++;
        return true;
    }
}
