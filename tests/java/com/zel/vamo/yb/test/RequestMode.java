package com.zel.vamo.yb.test;

import com.zel.vamo.yb.QelWWWInterface;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** Request mode: initialize, main with the recording response objects, encode and decode. */
public class RequestMode {
    static void run(QelWWWInterface q, Path fixture, String cgi) throws Exception {
        Check.equal("initialize without a configuration", 3,
                    q.initialize(fixture.resolve("nocfg").toString(), 0));
        Check.equal("initialize", 0, q.initialize(fixture.resolve("cfg").toString(), 0));

        coder(q);
        responses(q, fixture);
        engine(q, fixture);
        threads(q);

        Check.equal("terminate", 0, q.terminate());
    }

    static String text(byte[] b) {
        return b == null ? null : new String(b, StandardCharsets.UTF_8);
    }

    /** encodeString and decodeString: round trips, and the results that are null. */
    static void coder(QelWWWInterface q) {
        String[][] encoded = {
            {"hello", "aGVsbG8^"},
            {"a?b=c&d", "YT9iPWMmZA^^"},
            {"", ""},
        };
        for (String[] row : encoded) {
            Check.equal("encodeString(" + row[0] + ")", row[1], q.encodeString(row[0]));
            Check.equal("decodeString(" + row[1] + ")", row[0], q.decodeString(row[1]));
        }
        for (String s : List.of("Gr\u00fc\u00dfe \u20ac", "\ud83d\ude00 beyond the plane", "x"))
            Check.equal("round trip of " + s, s, q.decodeString(q.encodeString(s)));
        // Standard UTF-8 of U+1F600 (F0 9F 98 80) decodes to the same character.
        Check.equal("four-byte UTF-8", "\ud83d\ude00", q.decodeString("8J_YgA^^"));
        String[][] nulls = {
            {"AAAA", "decoded bytes hold a NUL"},
            {"aGVsAGxv", "a NUL inside"},
            {"--5B", "bytes FF FE 41 are not UTF-8"},
            {"wA^^", "an overlong form (C0)"},
            {"7aCA", "ED A0 80, a surrogate as modified UTF-8 writes it"},
        };
        for (int i = 0; i < 4; i++)
            Check.equal("decodeString(" + nulls[i][0] + "): " + nulls[i][1], null,
                        q.decodeString(nulls[i][0]));
        Check.equal("decodeString of a surrogate form", "\ud800", q.decodeString(nulls[4][0]));
        Check.equal("encodeString(null)", null, q.encodeString(null));
        Check.equal("decodeString(null)", null, q.decodeString(null));
    }

    /** main with the different response objects. */
    static void responses(QelWWWInterface q, Path fixture) throws Exception {
        // No response object: nothing is done, nothing breaks.
        q.main("_function=logon", "/cgi-bin/qel3wcgi", null, null, null);

        // A request that the set-up refuses: the error record in headers and body.
        String refused = "_function=logon&_server=" + JniTest.SERVER + "&_nohtml=1";
        RecordingResponse r = new RecordingResponse();
        q.main(refused, "/cgi-bin/qel3wcgi", "Mozilla/5.0", null, r);
        List<String> refusedHeaders = List.of("setHttpHeader(Content-type, text/plain; charset=UTF-8)");
        String refusedBody = "[ERROR]\nID=2171\nMSG=The argument '_user' was not specified\n";
        Check.calls("refused request: headers", refusedHeaders, r.calls);
        Check.equal("refused request: body", refusedBody, text(r.data));

        // A class without the field data: headers only.
        ResponseWithoutData nd = new ResponseWithoutData();
        q.main(refused, "/cgi-bin/qel3wcgi", "Mozilla/5.0", null, nd);
        Check.calls("response without data", refusedHeaders, nd.calls);

        // setHttpHeader throws: the exception is logged, described, cleared,
        // and main goes on to the body.
        ThrowingResponse t = new ThrowingResponse();
        q.main(refused, "/cgi-bin/qel3wcgi", "Mozilla/5.0", null, t);
        Check.calls("throwing response", refusedHeaders, t.calls);
        Check.equal("throwing response: body", refusedBody, text(t.data));
        Check.isTrue("the exception is in the web log",
                     JniTest.log(fixture).contains("Java JNI Exception! [QelWWWInterface_main 001]"));

        // Null script name, user agent and cookie: absent; the request may name its script.
        r = new RecordingResponse();
        q.main(refused + "&_cgibin=/jni", null, null, null, r);
        Check.calls("null strings: headers", refusedHeaders, r.calls);
        Check.equal("null strings: body", refusedBody, text(r.data));
        // Without a script name at all the set-up says so.
        r = new RecordingResponse();
        q.main(refused, null, null, null, r);
        Check.equal("no script name: body",
                    "[ERROR]\nID=2175\nMSG=The environment variable 'SCRIPT_NAME' was not found\n",
                    text(r.data));
    }

    static final String SCRIPT = "/cgi-bin/qel3wcgi";
    static final String AGENT = "Mozilla/5.0 (X11; Linux x86_64)";
    static final String LOGON =
        "_function=logon&_server=" + JniTest.SERVER + "&_user=ADMIN&_password=Arch1ve!";

    /** Requests through the engine: headers in order and body bytes as the CGI program answers. */
    static void engine(QelWWWInterface q, Path fixture) throws Exception {
        Path cgi = fixture.resolve("cfg/qel3wcgi");
        String[][] requests = {
            {"logon", LOGON},
            {"no-HTML logon", LOGON + "&_nohtml=1"},
            {"unknown action", LOGON.replace("=logon", "=nosuch") + "&_nohtml=1"},
            {"unknown action, not ASCII", LOGON.replace("=logon", "=n%C3%BCsch%E2%82%AC") + "&_nohtml=1"},
            {"unknown action, HTML", LOGON.replace("=logon", "=n%C3%BCsch")},
            {"missing password", "_function=logoff&_server=" + JniTest.SERVER + "&_user=ADMIN&_nohtml=1"},
        };
        for (String[] req : requests) {
            RecordingResponse r = new RecordingResponse();
            q.main(req[1], SCRIPT, AGENT, null, r);
            Cgi c = Cgi.run(cgi, req[1], SCRIPT, AGENT, null);
            compare(req[0], c, r);
        }

        // The no-HTML logon against its expected table.
        String local = "%2F" + JniTest.archiveRoot(fixture).substring(1).replace("/", "%2F");
        List<String> logonHeaders = List.of(
            "setHttpHeader(Content-type, text/plain; charset=UTF-8)",
            "setHttpHeader(Set-Cookie, UXAQS=_s=JNIBED&_pt=0&_cp=819&_u=ADMIN&_p=#&_local=" + local
                + "; HttpOnly; SameSite=Lax)",
            "setHttpHeader(Set-Cookie, UXALOGID=#; HttpOnly; SameSite=Lax)");
        String logonBody = "[BEGIN]\nACTION=/cgi-bin/qel3wcgi?_a=s\n"
            + "FOLDER=[Bed Statements^Statements of every customer, every kind of field]\n"
            + "FOLDER=[" + Folders.UMLAUT + "^" + Folders.UMLAUT_DESC + "]\n"
            + "FOLDER=[Retail Only^Statements of retail customers]\n[END]\n";
        RecordingResponse r = new RecordingResponse();
        q.main(LOGON + "&_nohtml=1", SCRIPT, AGENT, null, r);
        Check.equal("no-HTML logon: headers", logonHeaders, Cgi.normalized(r.calls));
        Check.equal("no-HTML logon: body", logonBody, text(r.data));

        // The cookies of a logon carry the session to the next request: a
        // logoff through main on main's cookies, through the program on its.
        String logoff = "_function=logoff&_nohtml=1";
        RecordingResponse off = new RecordingResponse();
        q.main(logoff, SCRIPT, AGENT, cookieOf(r.calls), off);
        Cgi c = Cgi.run(cgi, LOGON + "&_nohtml=1", SCRIPT, AGENT, null);
        Cgi coff = Cgi.run(cgi, logoff, SCRIPT, AGENT, cookieOf(c.headers));
        compare("logoff with the logon's cookies", coff, off);
        Check.calls("logoff: headers",
                    List.of("setHttpHeader(Content-type, text/plain; charset=UTF-8)",
                            "setHttpHeader(Set-Cookie, UXAQS=; HttpOnly; SameSite=Lax)",
                            "setHttpHeader(Set-Cookie, UXALOGID=; HttpOnly; SameSite=Lax)",
                            "setHttpHeader(Set-Cookie, UXATO=; HttpOnly; SameSite=Lax)"),
                    off.calls);
        Check.equal("logoff: body", "[BEGIN]\nUser logged off!\n[END]\n", text(off.data));
    }

    static void compare(String what, Cgi c, RecordingResponse r) {
        Check.equal(what + ": headers as the CGI program's", Cgi.normalized(c.headers),
                    Cgi.normalized(r.calls));
        if (!Arrays.equals(c.body, r.data))
            Check.fail(what + ": body differs from the CGI program's:\n" + text(r.data)
                       + "\n---- CGI:\n" + text(c.body));
    }

    /** The Cookie header a browser sends back for the Set-Cookie headers received. */
    static String cookieOf(Calls headers) {
        StringBuilder b = new StringBuilder();
        for (String h : headers.list()) {
            String prefix = "setHttpHeader(Set-Cookie, ";
            if (!h.startsWith(prefix))
                continue;
            String v = h.substring(prefix.length(), h.length() - 1);
            if (b.length() > 0)
                b.append("; ");
            b.append(v, 0, v.indexOf(';') < 0 ? v.length() : v.indexOf(';'));
        }
        return b.toString();
    }

    /** 16 threads run main at once, each with its own "_codepage": each sees its own page. */
    static void threads(QelWWWInterface q) throws Exception {
        int[] pages = {819, 850, 437, 1252, 923, 1208, 858, 1250, 1251, 1253, 1254, 912, 915, 920,
                       813, 852};
        List<Thread> threads = new ArrayList<>();
        List<String> seen = new ArrayList<>();
        for (int page : pages) {
            Thread t = new Thread(() -> {
                for (int round = 0; round < 3; round++) {
                    RecordingResponse r = new RecordingResponse();
                    q.main(LOGON + "&_nohtml=1&_codepage=" + page, SCRIPT, AGENT, null, r);
                    String cookie = null;
                    for (String c : r.calls.list())
                        if (c.contains("UXAQS="))
                            cookie = c;
                    synchronized (seen) {
                        seen.add(page + " " + (cookie != null && cookie.contains("&_cp=" + page + "&")));
                    }
                }
            });
            threads.add(t);
        }
        for (Thread t : threads)
            t.start();
        for (Thread t : threads)
            t.join();
        for (String s : seen)
            Check.isTrue("thread with page " + s.split(" ")[0] + " sees its own page in its cookie",
                         s.endsWith("true"));
        Check.equal("every call answered", pages.length * 3, seen.size());
    }
}
