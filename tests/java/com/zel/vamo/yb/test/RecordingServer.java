package com.zel.vamo.yb.test;

/** A server object: records the folders and printers it is given. */
public class RecordingServer {
    public final Calls calls = new Calls();

    public void addFolder(String name, String description) {
        calls.add("addFolder(" + name + ", " + description + ")");
    }

    public void addPrinter(String name) {
        calls.add("addPrinter(" + name + ")");
    }
}
