package com.zel.vamo.yb.test;

/** A return-code object that has setRc only. */
public class ReturnCodeWithoutMsg {
    public final Calls calls = new Calls();

    public void setRc(int rc) {
        calls.add("setRc(" + rc + ")");
    }
}
