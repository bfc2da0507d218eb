package com.zel.vamo.yb.test;

/** A return-code object: records setRc and setMsg in order. */
public class RecordingReturnCode {
    public final Calls calls = new Calls();

    public void setRc(int rc) {
        calls.add("setRc(" + rc + ")");
    }

    public void setMsg(String msg) {
        calls.add("setMsg(" + msg + ")");
    }
}
