package com.zel.vamo.yb;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * A recording stand-in of the search criterion class: every setter the
 * library calls is recorded in order; the values a search reads back
 * (operator, values, sort place, ascending) are set by the test with use().
 */
public class YbCriteria {
    private final String name;
    private final List<String> calls = new ArrayList<>();
    private int operand;
    private String[] searchValues;
    private int sortOrder;
    private boolean ascending;

    public YbCriteria(String name) {
        this.name = name;
    }

    public String getName() { return name; }
    public List<String> calls() { return new ArrayList<>(calls); }

    /** What the next criteria search takes of this criterion. */
    public YbCriteria use(int operand, String... values) {
        this.operand = operand;
        this.searchValues = values;
        return this;
    }

    public YbCriteria sort(int place, boolean ascending) {
        this.sortOrder = place;
        this.ascending = ascending;
        return this;
    }

    public void setValidOperands(int[] ops) { calls.add("setValidOperands(" + Arrays.toString(ops) + ")"); }
    public void setOperand(int op) { operand = op; calls.add("setOperand(0x" + Integer.toHexString(op) + ")"); }
    public void setType(char t) { calls.add("setType(" + t + ")"); }
    public void setSubType(char t) { calls.add("setSubType(" + t + ")"); }
    public void setFieldQualifier(char q) { calls.add("setFieldQualifier(" + q + ")"); }
    public void setFieldIdMask(int a, int b, int c) { calls.add("setFieldIdMask(" + a + "," + b + "," + c + ")"); }
    public void setMaxEntryChars(int n) { calls.add("setMaxEntryChars(" + n + ")"); }
    public void setMaxDisplayChars(int n) { calls.add("setMaxDisplayChars(" + n + ")"); }
    public void setSearchValue(String v) { calls.add("setSearchValue(" + v + ")"); }
    public void setSearchValues(String v1, String v2) { calls.add("setSearchValues(" + v1 + "," + v2 + ")"); }
    public void setValidValues(String[] v) { calls.add("setValidValues(" + Arrays.toString(v) + ")"); }
    public void setDefaultFmt(String f) { calls.add("setDefaultFmt(" + f + ")"); }
    public void setDisplayFmt(String f) { calls.add("setDisplayFmt(" + f + ")"); }
    public void setDefaultFmtQual(char q) { calls.add("setDefaultFmtQual(" + q + ")"); }
    public void setDisplayFmtQual(char q) { calls.add("setDisplayFmtQual(" + q + ")"); }
    public void addDBFieldMapping(String group, String db1, String db2) {
        calls.add("addDBFieldMapping(" + group + "," + db1 + "," + db2 + ")");
    }

    public int getOperand() { return operand; }
    public String[] getSearchValues() { return searchValues; }
    public int getSortOrder() { return sortOrder; }
    public boolean getAscending() { return ascending; }
}
