package com.zel.vamo.yb.test;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * One run of the CGI program qel3wcgi (the fixture's copy beside the same
 * configuration) for a GET request: its headers as setHttpHeader calls, in
 * order, and its body bytes. The program's Content-length, which request
 * mode leaves to the servlet, is not among the headers.
 */
public class Cgi {
    public final Calls headers = new Calls();
    public byte[] body;

    public static Cgi run(Path program, String query, String scriptName, String userAgent,
                          String cookie) throws Exception {
        ProcessBuilder pb = new ProcessBuilder(program.toString());
        Map<String, String> env = pb.environment();
        // The program is a test copy that finds the staged installation by
        // itself; what is preloaded into the VM is not for it.
        env.remove("LD_PRELOAD");
        env.put("REQUEST_METHOD", "GET");
        env.put("QUERY_STRING", query);
        env.put("SCRIPT_NAME", scriptName);
        if (userAgent != null)
            env.put("HTTP_USER_AGENT", userAgent);
        if (cookie != null)
            env.put("HTTP_COOKIE", cookie);
        pb.redirectError(ProcessBuilder.Redirect.INHERIT);
        Process p = pb.start();
        p.getOutputStream().close();
        byte[] out;
        try (InputStream in = p.getInputStream()) {
            ByteArrayOutputStream b = new ByteArrayOutputStream();
            in.transferTo(b);
            out = b.toByteArray();
        }
        if (p.waitFor() != 0)
            Check.fail("qel3wcgi exited with " + p.exitValue());
        Cgi c = new Cgi();
        int end = indexOf(out, "\r\n\r\n".getBytes(StandardCharsets.ISO_8859_1));
        int sep = 4;
        if (end < 0) {
            end = indexOf(out, "\n\n".getBytes(StandardCharsets.ISO_8859_1));
            sep = 2;
        }
        if (end < 0) {
            Check.fail("qel3wcgi answered no header block");
            c.body = out;
            return c;
        }
        String head = new String(out, 0, end, StandardCharsets.ISO_8859_1);
        for (String line : head.split("\r?\n")) {
            int colon = line.indexOf(':');
            String name = line.substring(0, colon);
            String value = line.substring(colon + 1).trim();
            if (!name.equalsIgnoreCase("Content-length"))
                c.headers.add("setHttpHeader(" + name + ", " + value + ")");
        }
        c.body = Arrays.copyOfRange(out, end + sep, out.length);
        return c;
    }

    static int indexOf(byte[] data, byte[] pattern) {
        outer:
        for (int i = 0; i + pattern.length <= data.length; i++) {
            for (int j = 0; j < pattern.length; j++)
                if (data[i + j] != pattern[j])
                    continue outer;
            return i;
        }
        return -1;
    }

    /**
     * Header calls with the values that differ from run to run made
     * constant: the server log id of a logon and the sealed password.
     */
    public static List<String> normalized(Calls calls) {
        List<String> out = new ArrayList<>();
        for (String c : calls.list())
            out.add(c.replaceAll("UXALOGID=[0-9-]+", "UXALOGID=#").replaceAll("_p=[^&;]*", "_p=#"));
        return out;
    }
}
