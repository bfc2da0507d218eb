package com.zel.vamo.yb.test;

/** A response object: records every header it is given; the body lands in data. */
public class RecordingResponse {
    public final Calls calls = new Calls();
    public byte[] data;

    public void setHttpHeader(String name, String value) {
        calls.add("setHttpHeader(" + name + ", " + value + ")");
    }
}
