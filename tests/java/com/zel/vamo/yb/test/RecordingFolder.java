package com.zel.vamo.yb.test;

import com.zel.vamo.yb.YbCriteria;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * A folder object: records what the library tells it (application groups,
 * display and sort order, criteria, hits, bulk data) and answers the
 * library's questions with what the test set.
 */
public class RecordingFolder {
    public final Calls calls = new Calls();
    public final Map<String, YbCriteria> criteria = new LinkedHashMap<>();
    public final List<String> ids = new ArrayList<>();
    public final List<List<String>> values = new ArrayList<>();
    public final List<int[]> handles = new ArrayList<>();
    public final ByteArrayOutputStream data = new ByteArrayOutputStream();
    private final String name;
    public boolean sortEnabled = false, ybCallback = true;
    public int stopHitsAfter = -1, stopDataAfter = -1;
    public int chunks = 0;

    public RecordingFolder(String name) {
        this.name = name;
    }

    public String getName() { return name; }

    public void addApplGroup(String g) { calls.add("addApplGroup(" + g + ")"); }
    public void setDisplayOrder(String[] names) { calls.add("setDisplayOrder(" + Arrays.toString(names) + ")"); }
    public void addCriteria(YbCriteria c) {
        calls.add("addCriteria(" + c.getName() + ")");
        criteria.put(c.getName(), c);
    }
    public void setFolderSortOrder(String[] names, String[] places, String[] asc) {
        calls.add("setFolderSortOrder(" + Arrays.toString(names) + ", " + Arrays.toString(places)
                  + ", " + Arrays.toString(asc) + ")");
    }

    public YbCriteria getCriteria(String n) { return criteria.get(n); }
    public boolean isSortEnabled() { return sortEnabled; }
    public boolean hasYbCallback() { return ybCallback; }

    public boolean HitCallback(String id, char type, int location, String[] vals) {
        ids.add(id);
        values.add(Arrays.asList(vals.clone()));
        return stopHitsAfter < 0 || ids.size() < stopHitsAfter;
    }

    public void HitHandleCallback(int hit, int offset, int length) {
        handles.add(new int[] {hit, offset, length});
    }

    public boolean DataCallback(byte[] chunk) {
        data.write(chunk, 0, chunk.length);
        chunks++;
        return stopDataAfter < 0 || chunks < stopDataAfter;
    }

    public void clearHits() {
        ids.clear();
        values.clear();
        handles.clear();
        data.reset();
        chunks = 0;
    }
}
