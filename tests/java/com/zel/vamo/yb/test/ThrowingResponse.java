package com.zel.vamo.yb.test;

/** A response object whose setHttpHeader throws after recording the call. */
public class ThrowingResponse {
    public final Calls calls = new Calls();
    public byte[] data;

    public void setHttpHeader(String name, String value) {
        calls.add("setHttpHeader(" + name + ", " + value + ")");
        throw new IllegalStateException("refused header " + name);
    }
}
