package com.zel.vamo.yb.test;

/** A response object whose class has no field data: it can only take headers. */
public class ResponseWithoutData {
    public final Calls calls = new Calls();

    public void setHttpHeader(String name, String value) {
        calls.add("setHttpHeader(" + name + ", " + value + ")");
    }
}
