package com.zel.vamo.yb.test;

import com.zel.vamo.yb.QelWWWInterface;
import com.zel.vamo.yb.YbCriteria;

import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.LocalDate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The session API's folders, searches, document ids, note status, bulk
 * retrieval, printers and engine action over the fixture's archive
 * (tests/com/bed/bed.ini): folder "Bed Statements" with a between-default
 * date, normal, decimal, choice, application, segment and group criteria;
 * 36 statements of branch NORTH; RCLERK sees NORTH only, at most 5 hits.
 * The fixture adds folder UMLAUT of letters beyond ASCII over the retail
 * group, and one note, on NORTH's R10001 statement of 2024-02-29.
 */
public class Folders {
    static final String FOLDER = "Bed Statements";
    static final String UMLAUT = "Kontoauszüge Zürich";
    static final String UMLAUT_DESC = "Auszüge für Privatkunden, groß und klein";
    static final int NORTH_HITS = 36;
    static final int OP_EQ = 0x1, OP_LIKE = 0x100, OP_BETWEEN = 0x400;

    static void run(QelWWWInterface q, Path fixture) throws Exception {
        String root = JniTest.archiveRoot(fixture);
        Check.equal("initialize", 0, q.initialize(fixture.resolve("cfg").toString(), 0));
        int h = q.apiInitialize();
        q.apiSetAppName(h, "/servlet/app");
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("logon", 0, q.apiLogon(h, JniTest.SERVER, SessionApi.ADMIN, SessionApi.ADMIN_PW,
                                           SessionApi.LOCAL, 0, root, rc));
        folders(q, h);
        RecordingFolder f = openFolder(q, h);
        List<String> ids = searches(q, h, f);
        docIdsAndNotes(q, h, f, ids);
        bulk(q, h, ids);
        printers(q, h);
        engineAction(q, h, ids.get(0));
        q.apiLogoff(h, new RecordingReturnCode());
        q.apiTerminate(h);
        restricted(q, root);
        Check.equal("terminate", 0, q.terminate());
    }

    /** A run whose configuration lists at most 10 hits. */
    static void runMaxHits(QelWWWInterface q, Path fixture) throws Exception {
        String root = JniTest.archiveRoot(fixture);
        Path cfg = fixture.resolve("cfg-maxhits");
        Files.createDirectories(cfg);
        String ini = new String(Files.readAllBytes(fixture.resolve("cfg/qelwww.ini")), StandardCharsets.UTF_8);
        Files.write(cfg.resolve("qelwww.ini"),
                    (ini + "\n[default browser]\nMaxHits=10\n").getBytes(StandardCharsets.UTF_8));
        Check.equal("initialize", 0, q.initialize(cfg.toString(), 0));
        int h = q.apiInitialize();
        Check.equal("logon", 0, q.apiLogon(h, JniTest.SERVER, SessionApi.ADMIN, SessionApi.ADMIN_PW,
                                           SessionApi.LOCAL, 0, root, new RecordingReturnCode()));
        List<String> tooMany = List.of("setRc(2124)", "setMsg(Only 10 documents can be listed for this folder)");
        RecordingFolder f = openFolder(q, h);
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("limited SQL search", 0, q.apiSearchWithSQL(h, f, "branch = 'NORTH'", null, null, null, rc));
        Check.equal("limited SQL search: hits", 10, f.ids.size());
        Check.calls("limited SQL search", tooMany, rc.calls);

        f.clearHits();
        north(f);
        rc = new RecordingReturnCode();
        Check.equal("limited criteria search", 0, q.apiSearchWithCriteria(h, f, rc));
        Check.equal("limited criteria search: hits", 10, f.ids.size());
        Check.calls("limited criteria search", tooMany, rc.calls);

        // Without the search callback the search finds all, and only the
        // limit is handed over.
        f.clearHits();
        f.ybCallback = false;
        rc = new RecordingReturnCode();
        Check.equal("limited criteria search after it", 0, q.apiSearchWithCriteria(h, f, rc));
        Check.equal("limited criteria search after it: hits", 10, f.ids.size());
        Check.calls("limited criteria search after it", JniTest.none(), rc.calls);
        Check.isTrue("hit 36 exists", q.apiGetDocId(h, f, NORTH_HITS, rc) != null);

        q.apiLogoff(h, new RecordingReturnCode());
        q.apiTerminate(h);
        Check.equal("terminate", 0, q.terminate());
    }

    static void folders(QelWWWInterface q, int h) {
        RecordingServer srv = new RecordingServer();
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("apiGetFolders", 0, q.apiGetFolders(h, srv, null, rc));
        Check.calls("apiGetFolders", List.of(
            "addFolder(Bed Statements, Statements of every customer, every kind of field)",
            "addFolder(" + UMLAUT + ", " + UMLAUT_DESC + ")",
            "addFolder(Retail Only, Statements of retail customers)"), srv.calls);
        Check.calls("apiGetFolders: return code", JniTest.none(), rc.calls);

        // A name the list holds already: the list stays as the logon made it.
        srv = new RecordingServer();
        Check.equal("apiGetFolders by name", 0, q.apiGetFolders(h, srv, "Retail Only", rc));
        Check.isTrue("apiGetFolders by name: listed",
                     srv.calls.list().contains("addFolder(Retail Only, Statements of retail customers)"));

        rc = new RecordingReturnCode();
        Check.equal("apiOpenFolder unknown", 1, q.apiOpenFolder(h, new RecordingFolder("No Such Folder"), rc));
        Check.isTrue("apiOpenFolder unknown: a message", rc.calls.list().size() == 2);

        // A pattern that matches no folder.
        srv = new RecordingServer();
        rc = new RecordingReturnCode();
        Check.equal("apiGetFolders matching none", 1, q.apiGetFolders(h, srv, "No Such%", rc));
        Check.calls("apiGetFolders matching none", JniTest.none(), srv.calls);
        Check.calls("apiGetFolders matching none: return code", List.of(
            "setRc(2176)", "setMsg(The user specified does not have access to any folders)"), rc.calls);

        // A pattern beyond ASCII reaches the server in the archive's page,
        // and the folder it matches comes back intact.
        srv = new RecordingServer();
        rc = new RecordingReturnCode();
        Check.equal("apiGetFolders by a pattern beyond ASCII", 0, q.apiGetFolders(h, srv, "%Zürich", rc));
        Check.calls("apiGetFolders by a pattern beyond ASCII",
                    List.of("addFolder(" + UMLAUT + ", " + UMLAUT_DESC + ")"), srv.calls);
        Check.calls("apiGetFolders by a pattern beyond ASCII: return code", JniTest.none(), rc.calls);
        umlautFolder(q, h);

        // The list now holds that folder alone; "%" reads all of them again.
        srv = new RecordingServer();
        Check.equal("apiGetFolders by %", 0, q.apiGetFolders(h, srv, "%", rc));
        Check.equal("apiGetFolders by %: all", 3, srv.calls.list().size());
    }

    /** Criteria names beyond ASCII, told to the folder and read back by a search. */
    static void umlautFolder(QelWWWInterface q, int h) {
        RecordingFolder f = new RecordingFolder(UMLAUT);
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("apiOpenFolder " + UMLAUT, 0, q.apiOpenFolder(h, f, rc));
        Check.calls("apiOpenFolder " + UMLAUT + ": return code", JniTest.none(), rc.calls);
        List<String> added = new ArrayList<>();
        for (String call : f.calls.list())
            if (call.startsWith("addCriteria("))
                added.add(call);
        Check.equal("apiOpenFolder " + UMLAUT + ": criteria", List.of(
            "addCriteria(Datum)", "addCriteria(Kundennummer)", "addCriteria(Filialkürzel)",
            "addCriteria(Schlußsaldo)", "addCriteria(Währungsgebiet)"), added);

        for (YbCriteria c : f.criteria.values())
            c.use(OP_EQ, "").sort(0, false);
        f.criteria.get("Kundennummer").use(OP_LIKE, "%");
        f.criteria.get("Filialkürzel").use(OP_EQ, "NORTH");
        Check.equal("criteria search by Filialkürzel", 0, q.apiSearchWithCriteria(h, f, rc));
        Check.calls("criteria search by Filialkürzel: return code", JniTest.none(), rc.calls);
        int hits = f.ids.size();
        for (List<String> v : f.values)
            Check.equal("criteria search by Filialkürzel: branch", "NORTH", v.get(2));
        f.clearHits();
        Check.equal("SQL search of the same", 0, q.apiSearchWithSQL(h, f, "branch = 'NORTH'", null, null, null, rc));
        Check.isTrue("criteria search by Filialkürzel: the retail NORTH statements",
                     hits > 0 && hits == f.ids.size());
        q.apiCloseFolder(h, f);
    }

    /** Opens the folder and compares what the folder and its criteria were told. */
    static RecordingFolder openFolder(QelWWWInterface q, int h) {
        RecordingFolder f = new RecordingFolder(FOLDER);
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("apiOpenFolder", 0, q.apiOpenFolder(h, f, rc));
        Check.calls("apiOpenFolder: return code", JniTest.none(), rc.calls);
        Check.calls("apiOpenFolder: folder", List.of(
            "addApplGroup(Retail Statements)", "addApplGroup(Business Statements)",
            "setDisplayOrder([Statement Date, Customer Number, Customer Name, Branch, Closing Balance, Region])",
            "addCriteria(Statement Date)", "addCriteria(Customer Number)", "addCriteria(Customer Name)",
            "addCriteria(Branch)", "addCriteria(Closing Balance)", "addCriteria(Region)",
            "addCriteria(Application)", "addCriteria(Segment)", "addCriteria(Group)",
            "setFolderSortOrder([Statement Date, Customer Number], [1, 2], [false, true])"), f.calls);
        LocalDate today = LocalDate.now();
        String[][] expected = {
            {"Statement Date", "setValidOperands([1, 2, 4, 8, 16, 32, 1024, 2048])", "setOperand(0x400)",
             "setType(N)", "setSubType(I)", "setFieldQualifier(D)", "setFieldIdMask(0,2,0)",
             "setMaxEntryChars(254)", "setMaxDisplayChars(10)",
             "setSearchValues(" + today + "," + today.plusDays(7) + ")",
             "setDefaultFmt(%Y-%m-%d)", "setDefaultFmtQual(D)", "setDisplayFmt(%d.%m.%Y)", "setDisplayFmtQual(D)",
             "addDBFieldMapping(Retail Statements,STMT_DATE,)", "addDBFieldMapping(Business Statements,STMT_DATE,)"},
            {"Customer Number", "setValidOperands([1, 64, 128, 256])", "setOperand(0x1)", "setType(N)",
             "setSubType(S)", "setFieldQualifier(B)", "setFieldIdMask(1,0,0)", "setMaxEntryChars(6)",
             "setMaxDisplayChars(6)", "setSearchValue()",
             "addDBFieldMapping(Retail Statements,CUST_NO,)", "addDBFieldMapping(Business Statements,CUST_NO,)"},
            {"Closing Balance", "setValidOperands([1, 2, 4, 8, 16, 32, 1024, 2048])", "setOperand(0x20)",
             "setType(N)", "setSubType(D)", "setFieldQualifier(B)", "setFieldIdMask(0,2,0)",
             "setMaxEntryChars(10)", "setMaxDisplayChars(10)", "setSearchValue(12.50)",
             "addDBFieldMapping(Retail Statements,BALANCE,)", "addDBFieldMapping(Business Statements,BALANCE,)"},
            {"Region", "setValidOperands([1])", "setOperand(0x1)", "setType(C)", "setSubType(S)",
             "setFieldQualifier(B)", "setFieldIdMask(0,0,0)", "setMaxEntryChars(5)", "setMaxDisplayChars(5)",
             "setValidValues([North, South, East])",
             "addDBFieldMapping(Retail Statements,REGION,)", "addDBFieldMapping(Business Statements,REGION,)"},
            {"Segment", "setValidOperands([1])", "setOperand(0x1)", "setType(S)", "setSubType(R)",
             "setFieldQualifier(B)", "setFieldIdMask(0,2,0)", "setMaxEntryChars(17)", "setMaxDisplayChars(17)",
             "setValidValues([])", "addDBFieldMapping(Retail Statements,,)",
             "addDBFieldMapping(Business Statements,,)"},
        };
        for (String[] row : expected) {
            YbCriteria c = f.criteria.get(row[0]);
            if (c == null) {
                Check.fail("no criterion " + row[0]);
                continue;
            }
            Calls got = new Calls();
            for (String call : c.calls())
                got.add(call);
            Check.calls("YbCriteria " + row[0], Arrays.asList(row).subList(1, row.length), got);
        }
        return f;
    }

    /** The criteria of the NORTH statements of 2024. */
    static void north(RecordingFolder f) {
        for (YbCriteria c : f.criteria.values())
            c.use(OP_EQ, "").sort(0, false);
        f.criteria.get("Statement Date").use(OP_BETWEEN, "2024-01-01", "2024-12-31");
        f.criteria.get("Customer Number").use(OP_LIKE, "%");
        f.criteria.get("Branch").use(OP_EQ, "NORTH");
    }

    static List<String> sorted(List<String> l) {
        List<String> c = new ArrayList<>(l);
        c.sort(null);
        return c;
    }

    /** The display values of each hit as one text. */
    static List<String> texts(RecordingFolder f) {
        List<String> l = new ArrayList<>();
        for (List<String> v : f.values)
            l.add(v.toString());
        return l;
    }

    static List<String> searches(QelWWWInterface q, int h, RecordingFolder f) {
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("SQL search", 0, q.apiSearchWithSQL(h, f, "branch = 'NORTH'", null, null, null, rc));
        Check.equal("SQL search: hits", NORTH_HITS, f.ids.size());
        Check.calls("SQL search: return code", JniTest.none(), rc.calls);
        // An array of all ten criteria, of which the six displayed are set.
        for (List<String> v : f.values) {
            Check.equal("SQL search: values per hit", 10, v.size());
            Check.equal("SQL search: branch", "NORTH", v.get(3));
            Check.isTrue("SQL search: six values", v.get(5) != null && v.get(6) == null);
        }
        List<String> sqlIds = new ArrayList<>(f.ids);
        List<String> sqlValues = new ArrayList<>();
        for (List<String> v : f.values)
            sqlValues.add(v.subList(0, 6).toString());

        f.clearHits();
        north(f);
        rc = new RecordingReturnCode();
        Check.equal("criteria search", 0, q.apiSearchWithCriteria(h, f, rc));
        Check.calls("criteria search: return code", JniTest.none(), rc.calls);
        Check.equal("criteria and SQL find the same", sorted(sqlValues), sorted(texts(f)));

        // The same hits handed over after the search, in hit-list order.
        f.clearHits();
        f.ybCallback = false;
        f.sortEnabled = true;
        f.criteria.get("Customer Number").sort(1, true);
        Check.equal("criteria search, hits after it", 0, q.apiSearchWithCriteria(h, f, rc));
        Check.equal("criteria search, hits after it: same", sorted(sqlValues), sorted(texts(f)));
        List<String> numbers = new ArrayList<>();
        for (List<String> v : f.values)
            numbers.add(v.get(1));
        Check.equal("criteria search sorted by customer number", sorted(numbers), numbers);
        // A single sort place beyond the criterion's own: the order is by it
        // alone, and the criteria without a place erase nothing.
        f.clearHits();
        f.criteria.get("Customer Number").sort(0, false);
        f.criteria.get("Customer Name").sort(4, true);
        Check.equal("criteria search sorted by name", 0, q.apiSearchWithCriteria(h, f, rc));
        List<String> names = new ArrayList<>();
        for (List<String> v : f.values)
            names.add(v.get(2));
        Check.equal("criteria search sorted by name: order", sorted(names), names);
        Check.equal("criteria search sorted by name: hits", NORTH_HITS, names.size());
        f.criteria.get("Customer Name").sort(0, false);
        f.ybCallback = true;
        f.sortEnabled = false;

        // A HitCallback that answers false stops the search.
        f.clearHits();
        f.stopHitsAfter = 2;
        rc = new RecordingReturnCode();
        Check.equal("stopped search", 0, q.apiSearchWithSQL(h, f, "branch = 'NORTH'", null, null, null, rc));
        Check.equal("stopped search: hits", 2, f.ids.size());
        Check.calls("stopped search: return code", JniTest.none(), rc.calls);
        f.stopHitsAfter = -1;

        // A condition whose parentheses do not balance is refused.
        f.clearHits();
        rc = new RecordingReturnCode();
        Check.equal("unbalanced condition", 1,
                    q.apiSearchWithSQL(h, f, "branch = 'X') OR (branch <> 'X'", null, null, null, rc));
        Check.calls("unbalanced condition", List.of("setRc(2090)", "setMsg(The server failed during a search operation)"),
                    rc.calls);
        Check.equal("unbalanced condition: no hits", 0, f.ids.size());
        return sqlIds;
    }

    static void docIdsAndNotes(QelWWWInterface q, int h, RecordingFolder f, List<String> ids) {
        RecordingReturnCode rc = new RecordingReturnCode();
        // The hits of the last search: the stopped one found 2.
        Check.equal("SQL search again", 0, q.apiSearchWithSQL(h, f, "branch = 'NORTH'", null, null, null, rc));
        for (int id : new int[] {0, -1, NORTH_HITS + 1})
            Check.isTrue("apiGetDocId(" + id + ") is null", q.apiGetDocId(h, f, id, rc) == null);
        String first = q.apiGetDocId(h, f, 1, rc);
        Check.isTrue("apiGetDocId(1) is signed", first != null && first.matches("(?s).*~[0-9a-f]{64}"));
        Check.isTrue("apiGetDocId(36) is there", q.apiGetDocId(h, f, NORTH_HITS, rc) != null);

        // The one document with a note: 1; every other: 2.
        String noted = null;
        for (int i = 0; i < f.ids.size(); ++i) {
            List<String> v = f.values.get(i);
            boolean has = v.get(0).equals("29.02.2024") && v.get(1).equals("R10001");
            if (has)
                noted = f.ids.get(i);
            Check.equal("note status of " + v.subList(0, 2), has ? 1 : 2,
                        q.apiGetNoteStatus(h, f, f.ids.get(i), 0, rc));
        }
        Check.isTrue("the noted document is a hit", noted != null);
        Check.equal("note status of a document without notes", 2, q.apiGetNoteStatus(h, f, first, 0, rc));
        Check.equal("note status, unknown allowed", 0, q.apiGetNoteStatus(h, f, ids.get(0), 1, rc));
        String escaped = URLEncoder.encode(ids.get(0), StandardCharsets.UTF_8);
        Check.equal("note status of an escaped id", 2, q.apiGetNoteStatus(h, f, escaped, 0, rc));
        Check.calls("note status: return code", JniTest.none(), rc.calls);

        // A forged id of the noted document tells nothing of its note.
        String signed = noted != null ? noted : ids.get(0);
        String forged = signed.substring(0, signed.length() - 1) + (signed.endsWith("0") ? "1" : "0");
        Check.equal("note status of a forged id", 9, q.apiGetNoteStatus(h, f, forged, 0, rc));
        List<String> got = rc.calls.list();
        Check.isTrue("forged id: row 501", got.size() == 2 && got.get(0).equals("setRc(2166)"));
        rc = new RecordingReturnCode();
        String unsigned = ids.get(0).substring(0, ids.get(0).lastIndexOf('~'));
        Check.equal("note status of an unsigned id", 9, q.apiGetNoteStatus(h, f, unsigned, 0, rc));
    }

    /** The object name of a document id (its fifth field). */
    static String object(String id) {
        return id.split("-")[4];
    }

    static void bulk(QelWWWInterface q, int h, List<String> ids) {
        // Three documents stored in one object.
        List<String> three = new ArrayList<>();
        for (String id : ids)
            if (three.size() < 3 && (three.isEmpty() || object(id).equals(object(three.get(0)))))
                three.add(id);
        Check.equal("three ids of one object", 3, three.size());
        RecordingFolder f = new RecordingFolder(FOLDER);
        RecordingReturnCode rc = new RecordingReturnCode();
        List<byte[]> single = new ArrayList<>();
        for (String id : three) {
            f.clearHits();
            Check.equal("bulk of one", 0, q.apiBulkRetrieval(h, f, new String[] {id}, rc));
            Check.equal("bulk of one: one handle", 1, f.handles.size());
            if (f.handles.size() == 1) {
                int[] hh = f.handles.get(0);
                Check.equal("bulk of one: hit 0 at 0", "0 0", hh[0] + " " + hh[1]);
                Check.equal("bulk of one: its length is the stream", f.data.size(), hh[2]);
            }
            single.add(f.data.toByteArray());
        }
        f.clearHits();
        Check.equal("bulk of three", 0, q.apiBulkRetrieval(h, f, three.toArray(new String[0]), rc));
        Check.calls("bulk of three: return code", JniTest.none(), rc.calls);
        Check.equal("bulk of three: handles", 3, f.handles.size());
        byte[] stream = f.data.toByteArray();
        // The stream holds each document as it is fetched alone, in the
        // order of the handles, each handle giving its hit number and length.
        java.io.ByteArrayOutputStream joined = new java.io.ByteArrayOutputStream();
        boolean[] seen = new boolean[3];
        for (int[] hh : f.handles) {
            if (hh[0] < 0 || hh[0] > 2) {
                Check.fail("bulk of three: hit number " + hh[0]);
                continue;
            }
            seen[hh[0]] = true;
            Check.equal("bulk of three: length of hit " + hh[0], single.get(hh[0]).length, hh[2]);
            joined.write(single.get(hh[0]), 0, single.get(hh[0]).length);
        }
        Check.isTrue("bulk of three: hits 0, 1, 2", seen[0] && seen[1] && seen[2]);
        Check.isTrue("bulk of three: the documents in the stream", Arrays.equals(joined.toByteArray(), stream));

        // Without ids: the hits of the folder's last search (the three).
        f.clearHits();
        Check.equal("bulk of the last hits", 0, q.apiBulkRetrieval(h, f, null, rc));
        Check.equal("bulk of the last hits: handles", 3, f.handles.size());

        // DataCallback answering false cancels.
        f.clearHits();
        f.stopDataAfter = 1;
        Check.equal("bulk cancelled", 1, q.apiBulkRetrieval(h, f, three.toArray(new String[0]), rc));
        Check.equal("bulk cancelled: one chunk", 1, f.chunks);
        Check.isTrue("bulk cancelled: a message", rc.calls.list().size() >= 1);

        // A forged id fetches nothing.
        f = new RecordingFolder(FOLDER);
        rc = new RecordingReturnCode();
        String forged = three.get(0).replace('~', '-');
        Check.equal("bulk of a forged id", 1, q.apiBulkRetrieval(h, f, new String[] {forged}, rc));
        Check.equal("bulk of a forged id: no data", 0, f.data.size());
        Check.isTrue("bulk of a forged id: row 501", rc.calls.list().contains("setRc(2166)"));
    }

    static void printers(QelWWWInterface q, int h) {
        RecordingServer srv = new RecordingServer();
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("printers of a local server", 0, q.apiGetServerPrinters(h, srv, rc));
        Check.calls("printers of a local server", JniTest.none(), srv.calls);
        Check.calls("printers of a local server: return code", JniTest.none(), rc.calls);
    }

    static String body(RecordingResponse r) {
        return r.data == null ? "" : new String(r.data, StandardCharsets.UTF_8);
    }

    static void engineAction(QelWWWInterface q, int h, String id) throws Exception {
        RecordingResponse r = new RecordingResponse();
        String encoded = URLEncoder.encode(id, StandardCharsets.UTF_8);
        q.api(h, "_a=YbA2H&_d=" + encoded, r);
        Check.isTrue("YbA2H: the applet page", body(r).contains("YbAfp2Html"));

        r = new RecordingResponse();
        q.api(h, "_a=Retrieve&_nohtml=1", r);
        Check.calls("Retrieve: headers", List.of("setHttpHeader(Content-type, text/plain; charset=UTF-8)"), r.calls);
        Check.isTrue("Retrieve: row 507", body(r).contains("ID=2172") && body(r).contains("'Retrieve'"));
        // The next call starts afresh: no "_nohtml" from the one before.
        r = new RecordingResponse();
        q.api(h, "_a=Retrieve", r);
        Check.calls("second call: headers", List.of("setHttpHeader(Content-type, text/html; charset=UTF-8)"), r.calls);

        String query = "_a=retrieve&_f=" + URLEncoder.encode(FOLDER, StandardCharsets.UTF_8) + "&_d="
                       + encoded;
        r = new RecordingResponse();
        q.api(h, query, r);
        String doc = body(r);
        Check.isTrue("retrieve: the document", doc.length() > 100 && !doc.contains("ERROR") && !doc.contains("<h4>"));

        r = new RecordingResponse();
        q.api(h, query.replace("%7E", "-"), r);
        Check.isTrue("retrieve of a forged id: row 501", body(r).contains("is not permitted"));

        // A password with '&' and ';' injects nothing into the cookie.
        RecordingReturnCode rc = new RecordingReturnCode();
        String odd = "a&b;c9";
        Check.equal("password with & and ;", 0, q.apiChgPwd(h, odd, rc));
        r = new RecordingResponse();
        q.api(h, query, r);
        Check.equal("retrieve after the password change", doc, body(r));
        Check.equal("password back", 0, q.apiChgPwd(h, SessionApi.ADMIN_PW, rc));
        Check.calls("password changes", JniTest.none(), rc.calls);

        // A handle without a logon answers nothing.
        int other = q.apiInitialize();
        r = new RecordingResponse();
        q.apiSetAppName(other, "/servlet/app");
        q.api(other, query, r);
        Check.isTrue("api without a logon: no body", r.data == null);
        q.apiTerminate(other);
    }

    /** A condition with OR does not widen the restricted user's hits. */
    static void restricted(QelWWWInterface q, String root) {
        int h = q.apiInitialize();
        RecordingReturnCode rc = new RecordingReturnCode();
        Check.equal("RCLERK logon", 0, q.apiLogon(h, JniTest.SERVER, "RCLERK", "Restr24", SessionApi.LOCAL, 0, root, rc));
        RecordingFolder f = new RecordingFolder(FOLDER);
        Check.equal("RCLERK opens", 0, q.apiOpenFolder(h, f, rc));
        rc = new RecordingReturnCode();
        Check.equal("RCLERK OR search", 0,
                    q.apiSearchWithSQL(h, f, "branch <> 'NORTH' OR branch = 'NORTH'", null, null, null, rc));
        Check.equal("RCLERK OR search: the folder's limit", 5, f.ids.size());
        for (List<String> v : f.values)
            Check.equal("RCLERK OR search: branch", "NORTH", v.get(3));
        Check.calls("RCLERK OR search: return code",
                    List.of("setRc(2124)", "setMsg(Only 5 documents can be listed for this folder)"), rc.calls);
        f.clearHits();
        rc = new RecordingReturnCode();
        Check.equal("RCLERK other branches", 0, q.apiSearchWithSQL(h, f, "branch <> 'NORTH'", null, null, null, rc));
        Check.equal("RCLERK other branches: none", 0, f.ids.size());

        // RCLERK's group may see notes: of R10001's three statements the one
        // with a note is 1, the others 2.
        Check.equal("RCLERK R10001", 0, q.apiSearchWithSQL(h, f, "cust_no = 'R10001'", null, null, null, rc));
        Check.equal("RCLERK R10001: three statements", 3, f.ids.size());
        for (int i = 0; i < f.ids.size(); ++i)
            Check.equal("RCLERK note status of " + f.values.get(i).subList(0, 2),
                        f.values.get(i).get(0).equals("29.02.2024") ? 1 : 2,
                        q.apiGetNoteStatus(h, f, f.ids.get(i), 0, rc));
        Check.calls("RCLERK note status: return code", JniTest.none(), rc.calls);
        q.apiLogoff(h, rc);
        q.apiTerminate(h);
    }
}
