package com.zel.vamo.yb.test;

import com.zel.vamo.yb.QelWWWInterface;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/**
 * The driver of the bridge's tests under a real VM (run with -Xcheck:jni):
 *   JniTest request <fixture> [cgi program]   request mode
 *   JniTest api <fixture>                     session API: handles, logon, return codes
 *   JniTest folders <fixture>                 session API: folders, searches, ids, bulk, api
 *   JniTest maxhits <fixture>                 session API: searches under a hit limit
 * The fixture directory is made by jnifixture: cfg/ (a configuration with a
 * local server JNIBED), nocfg/ (none), arch/archive (the archive), log/.
 * Exits 0 when every expectation held.
 */
public class JniTest {
    static final String SERVER = "JNIBED";

    public static void main(String[] args) throws Exception {
        Path fixture = Paths.get(args[1]);
        QelWWWInterface q = new QelWWWInterface();
        if (args[0].equals("request"))
            RequestMode.run(q, fixture, args.length > 2 ? args[2] : null);
        else if (args[0].equals("api"))
            SessionApi.run(q, fixture);
        else if (args[0].equals("folders"))
            Folders.run(q, fixture);
        else if (args[0].equals("maxhits"))
            Folders.runMaxHits(q, fixture);
        else
            Check.fail("unknown mode " + args[0]);
        System.out.println(Check.failures() == 0 ? "PASSED" : Check.failures() + " FAILED");
        System.exit(Check.failures() == 0 ? 0 : 1);
    }

    static String log(Path fixture) throws Exception {
        Path p = fixture.resolve("log/qelwww.log");
        return Files.exists(p) ? new String(Files.readAllBytes(p), StandardCharsets.ISO_8859_1) : "";
    }

    static String archiveRoot(Path fixture) throws Exception {
        return new String(Files.readAllBytes(fixture.resolve("root")), StandardCharsets.UTF_8).trim();
    }

    static List<String> none() {
        return List.of();
    }
}
