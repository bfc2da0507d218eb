package com.zel.vamo.yb.test;

import com.zel.vamo.yb.QelWWWInterface;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;

/** Request mode: initialize, main with the recording response objects, encode and decode. */
public class RequestMode {
    static void run(QelWWWInterface q, Path fixture, String cgi) throws Exception {
        Check.equal("initialize without a configuration", 3,
                    q.initialize(fixture.resolve("nocfg").toString(), 0));
        Check.equal("initialize", 0, q.initialize(fixture.resolve("cfg").toString(), 0));

        coder(q);
        responses(q, fixture);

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
}
