package com.zel.vamo.yb;

/**
 * The Java side of libqelwwwsl: the 23 native methods of the servlet's
 * interface class. Object parameters are typed Object: the library finds
 * the members it calls through each object's own class.
 */
public class QelWWWInterface {
    // Request mode.
    public native int initialize(String config_dir, int code_page);
    public native int terminate();
    public native void main(String query_string, String script_name, String http_user_agent,
                            String http_cookie, Object jobjResult);
    public native String encodeString(String str);
    public native String decodeString(String str);

    // Session API: handles, logon and return codes.
    public native int apiInitialize();
    public native void apiTerminate(int session_int);
    public native void apiSetAppName(int session_int, String appName);
    public native int apiLogon(int session_int, String server, String user, String password,
                               int connect_type, int port, String local_dir, Object jobjResult);
    public native int apiLogoff(int session_int, Object jobjResult);
    public native int apiChgPwd(int session_int, String new_password, Object jobjResult);
    public native void apiSetSingleNodeLogin(int session_int, int snl);
    public native void cancel(int session_int);

    // Session API: folders and criteria.
    public native int apiGetFolders(int session_int, Object jobjServer, String criteria,
                                    Object jobjResult);
    public native int apiOpenFolder(int session_int, Object jobjFolder, Object jobjResult);
    public native void apiCloseFolder(int session_int, Object jobjFolder);

    // Session API: search, document ids and note status.
    public native int apiSearchWithSQL(int session_int, Object jobjFolder, String sql, String date1,
                                       String date2, String dateFmt, Object jobjResult);
    public native int apiSearchWithCriteria(int session_int, Object jobjFolder, Object jobjResult);
    public native String apiGetDocId(int session_int, Object jobjFolder, int id, Object jobjResult);
    public native int apiGetNoteStatus(int session_int, Object jobjFolder, String doc_id,
                                       int allow_unknown, Object jobjResult);

    // Session API: bulk retrieval and printers.
    public native int apiBulkRetrieval(int session_int, Object jobjFolder, String[] jobjaIds,
                                       Object jobjResult);
    public native int apiGetServerPrinters(int session_int, Object jobjServer, Object jobjResult);

    // Session API: one engine action.
    public native void api(int session_int, String query_string, Object jobjResult);

    static {
        System.loadLibrary("qelwwwsl");
    }
}
