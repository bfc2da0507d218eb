package com.zel.vamo.yb.test;

import com.zel.vamo.yb.QelWWWInterface;

import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;

/** The session API over the fixture's archive: handles, logon, logoff, passwords, cancel. */
public class SessionApi {
    static final int LOCAL = 'L';
    // The users of the archive (tests/com/bed/bed.ini); the fixture has reset
    // CLERK's password as the administrator, so its next logon must change it.
    static final String ADMIN = "ADMIN", ADMIN_PW = "Arch1ve!";
    static final String CLERK = "CLERK", CLERK_RESET = "Reset123", CLERK_NEW = "Ledger99";

    // What the return-code object receives for each refusal: the message
    // number users see and its text.
    static final List<String> WRONG_PASSWORD =
        List.of("setRc(2107)", "setMsg(The User ID or Password is not valid for the server)");
    static final List<String> MUST_CHANGE = List.of("setRc(2061)", "setMsg(Change Expired Logon Password)");
    static final List<String> TOO_SHORT = List.of("setRc(2108)", "setMsg(The new password must contain at least 6 characters)");
    static final List<String> NO_CONNECTION = List.of("setRc(142)",
        "setMsg(Connection cannot be established for the >JNIBED< server)");

    static void run(QelWWWInterface q, Path fixture) throws Exception {
        String root = JniTest.archiveRoot(fixture);
        Check.equal("initialize", 0, q.initialize(fixture.resolve("cfg").toString(), 0));

        logons(q, root);
        passwordChange(q, root);
        handles(q, root);
        cancelRace(q, root);

        Check.equal("terminate", 0, q.terminate());
        String log = JniTest.log(fixture);
        for (String line : List.of("apiLogon  <----------------------",
                                   "apiLogon  001 ---------------------->",
                                   "apiLogon  002 ---------------------->",
                                   "setMode: single node logon = 1",
                                   "Java JNI Exception! [setReturnCodeAndMessage 003]"))
            Check.isTrue("the web log holds \"" + line + "\"", log.contains(line));
    }

    /** Logon right, wrong password, null password, a local_dir not configured, logoff. */
    static void logons(QelWWWInterface q, String root) {
        int h = q.apiInitialize();
        Check.isTrue("apiInitialize gives a handle", h != 0);
        q.apiSetSingleNodeLogin(h, 0);
        q.apiSetAppName(h, "/servlet/app");
        q.apiSetAppName(h, null);

        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("logon right", 0, q.apiLogon(h, JniTest.SERVER, ADMIN, ADMIN_PW, LOCAL, 0, root, rc));
        Check.calls("logon right", JniTest.none(), rc.calls);
        rc = new RecordingReturnCode();
        Check.equal("logoff", 0, q.apiLogoff(h, rc));
        Check.calls("logoff", JniTest.none(), rc.calls);
        rc = new RecordingReturnCode();
        Check.equal("logoff without a logon", 1, q.apiLogoff(h, rc));
        Check.calls("logoff without a logon", NO_CONNECTION, rc.calls);

        // A handle logs on again after a logoff; the directory given first
        // stays when local_dir is null.
        rc = new RecordingReturnCode();
        Check.equal("logon again", 0, q.apiLogon(h, JniTest.SERVER, ADMIN, ADMIN_PW, LOCAL, 0, null, rc));
        Check.calls("logon again", JniTest.none(), rc.calls);
        Check.equal("logoff again", 0, q.apiLogoff(h, rc));

        rc = new RecordingReturnCode();
        Check.equal("wrong password", 1, q.apiLogon(h, JniTest.SERVER, ADMIN, "Wrong99!", LOCAL, 0, root, rc));
        Check.calls("wrong password", WRONG_PASSWORD, rc.calls);

        ReturnCodeWithoutMsg only = new ReturnCodeWithoutMsg();
        Check.equal("wrong password, no setMsg", 1,
                    q.apiLogon(h, JniTest.SERVER, ADMIN, "Wrong99!", LOCAL, 0, root, only));
        Check.calls("wrong password, no setMsg", WRONG_PASSWORD.subList(0, 1), only.calls);

        rc = new RecordingReturnCode();
        Check.equal("null password", -1, q.apiLogon(h, JniTest.SERVER, ADMIN, null, LOCAL, 0, root, rc));
        Check.equal("null user", -1, q.apiLogon(h, JniTest.SERVER, null, ADMIN_PW, LOCAL, 0, root, rc));
        Check.equal("null server", -1, q.apiLogon(h, null, ADMIN, ADMIN_PW, LOCAL, 0, root, rc));
        Check.calls("null arguments leave the object untouched", JniTest.none(), rc.calls);

        rc = new RecordingReturnCode();
        Check.equal("local_dir not configured", 1,
                    q.apiLogon(h, JniTest.SERVER, ADMIN, ADMIN_PW, LOCAL, 0, "/tmp", rc));
        Check.calls("local_dir not configured", NO_CONNECTION, rc.calls);
        // The server name crosses into the configured page (819) and its
        // message back into UTF-8.
        rc = new RecordingReturnCode();
        Check.equal("local_dir not configured, server in 819", 1,
                    q.apiLogon(h, "JNIB\u00c9D", ADMIN, ADMIN_PW, LOCAL, 0, "/tmp", rc));
        Check.calls("local_dir not configured, server in 819",
                    List.of("setRc(142)", "setMsg(Connection cannot be established for the >JNIB\u00c9D< server)"),
                    rc.calls);
        rc = new RecordingReturnCode();
        Check.equal("local_dir with a trailing slash", 0,
                    q.apiLogon(h, JniTest.SERVER, ADMIN, ADMIN_PW, LOCAL, 0, root + "/", rc));
        Check.calls("local_dir with a trailing slash", JniTest.none(), rc.calls);
        Check.equal("logoff after it", 0, q.apiLogoff(h, rc));

        rc = new RecordingReturnCode();
        Check.equal("password change without a logon", 1, q.apiChgPwd(h, "Whatever1", rc));
        Check.calls("password change without a logon", NO_CONNECTION, rc.calls);
        q.apiTerminate(h);
    }

    /** A password that must change: result 1 with the message, then apiChgPwd on that handle. */
    static void passwordChange(QelWWWInterface q, String root) {
        int h = q.apiInitialize();
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("logon needing a change", 1,
                    q.apiLogon(h, JniTest.SERVER, CLERK, CLERK_RESET, LOCAL, 0, root, rc));
        Check.calls("logon needing a change", MUST_CHANGE, rc.calls);

        rc = new RecordingReturnCode();
        Check.equal("null new password", -1, q.apiChgPwd(h, null, rc));
        Check.equal("new password too short", 1, q.apiChgPwd(h, "abc", rc));
        Check.calls("new password too short", TOO_SHORT, rc.calls);

        rc = new RecordingReturnCode();
        Check.equal("password change", 0, q.apiChgPwd(h, CLERK_NEW, rc));
        Check.calls("password change", JniTest.none(), rc.calls);
        Check.equal("logoff after the change", 0, q.apiLogoff(h, rc));
        q.apiTerminate(h);

        h = q.apiInitialize();
        rc = new RecordingReturnCode();
        Check.equal("logon with the new password", 0,
                    q.apiLogon(h, JniTest.SERVER, CLERK, CLERK_NEW, LOCAL, 0, root, rc));
        Check.calls("logon with the new password", JniTest.none(), rc.calls);
        int other = q.apiInitialize();
        Check.equal("the old password is refused", 1,
                    q.apiLogon(other, JniTest.SERVER, CLERK, CLERK_RESET, LOCAL, 0, root, rc));
        Check.calls("the old password is refused", WRONG_PASSWORD, rc.calls);
        q.apiTerminate(other);
        Check.equal("logoff of the clerk", 0, q.apiLogoff(h, new RecordingReturnCode()));
        q.apiTerminate(h);
    }

    /** Zero, stale and forged handles are refused; the object stays untouched. */
    static void handles(QelWWWInterface q, String root) {
        int live = q.apiInitialize();
        int gone = q.apiInitialize();
        q.apiTerminate(gone);
        int reused = q.apiInitialize(); // takes gone's slot, with a new generation
        Check.isTrue("a reused slot gives a new handle", reused != gone);
        int[] bad = {0, gone, live ^ 0x10000, (live & 0x7FFF0000) | 0xFFFF, -live, 0x7FFFFFFF, -1};
        RecordingReturnCode rc = new RecordingReturnCode();
        for (int h : bad) {
            String what = "handle " + Integer.toHexString(h);
            Check.equal(what + " logon", -1, q.apiLogon(h, JniTest.SERVER, ADMIN, ADMIN_PW, LOCAL, 0, root, rc));
            Check.equal(what + " logoff", -1, q.apiLogoff(h, rc));
            Check.equal(what + " password change", -1, q.apiChgPwd(h, "Whatever1", rc));
            q.apiSetAppName(h, "/x");
            q.apiSetSingleNodeLogin(h, 1);
            q.cancel(h);
            q.apiTerminate(h);
        }
        Check.calls("bad handles leave the object untouched", JniTest.none(), rc.calls);
        // The live handles still work after all that.
        Check.equal("live handle logon", 0, q.apiLogon(live, JniTest.SERVER, ADMIN, ADMIN_PW, LOCAL, 0, root, rc));
        Check.equal("live handle logoff", 0, q.apiLogoff(live, rc));
        Check.calls("live handle", JniTest.none(), rc.calls);
        q.apiTerminate(live);
        q.apiTerminate(reused);
    }

    /** cancel from one thread while another makes and frees handles, and on a logged-on one. */
    static void cancelRace(QelWWWInterface q, String root) throws Exception {
        AtomicInteger current = new AtomicInteger();
        AtomicBoolean done = new AtomicBoolean();
        Thread churn = new Thread(() -> {
            for (int i = 0; i < 3000; i++) {
                int h = q.apiInitialize();
                current.set(h);
                q.apiSetSingleNodeLogin(h, 1);
                q.apiTerminate(h);
            }
            done.set(true);
        });
        int logged = q.apiInitialize();
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("logon for the cancel", 0,
                    q.apiLogon(logged, JniTest.SERVER, ADMIN, ADMIN_PW, LOCAL, 0, root, rc));
        Thread canceller = new Thread(() -> {
            while (!done.get()) {
                q.cancel(current.get());
                q.cancel(logged);
            }
        });
        churn.start();
        canceller.start();
        churn.join();
        canceller.join();
        Check.equal("logoff after the cancels", 0, q.apiLogoff(logged, rc));
        Check.calls("cancel race", JniTest.none(), rc.calls);
        q.apiTerminate(logged);
    }
}
