/*
 * qelcsv.h - the public records of client services that the line-data
 * viewer reads (interim subset; the full header replaces it).
 */
#ifndef QELCSV_H
#define QELCSV_H

#include <stdint.h>

typedef unsigned char CsvBool;
typedef int           CsvNum;
typedef long          CsvPageNum;

typedef enum CsvLanguage { CSV_LANGUAGE_KOR = 12, CSV_LANGUAGE_OTHER = 22 } CsvLanguage;

typedef void (*CsvStringConversionExit)(char *pSource, char *pDest);

typedef struct CsvLogView {
    char Name[31];
    char Public;
    long Zoom;
    long CopyGroup;
    long Contrast;
    long Brightness;
    char Grayscale;
    char BackgroundColor;
    char HeadingColor;
    char SelectedAreaColor;
    char ImageColor;
    char ImageIntensity;
    char TextFidelity;
    char Overstrike;
    char LockHeaderRows;
    long NumLockedFields;
    int  NumLDFieldDisplayOrders;
    int  LDFieldDisplayOrders[30];
} CsvLogView;

typedef struct CsvLDField {
    CsvBool MapsToCrit;
    CsvNum  CritNum;
    CsvNum  StartCol;
    CsvNum  EndCol;
    char    Desc[21];
} CsvLDField;

typedef struct CsvDoc {
    char        PrMode;
    char        RecordFormat;
    CsvNum      RecordLen;
    char        RecordDelimiter[17];
    char        CarriageControl;
    CsvBool     TrcPresent;
    CsvNum      Codepage;
    CsvNum      PageBreakLinecount;
    CsvNum      NumPageHeaderRows;
    CsvNum      NumFieldHeaderRows;
    CsvNum      HeaderValidationRow;
    CsvNum      HeaderValidationCol;
    char        HeaderValidationValue[9];
    CsvNum      NumLDFields;
    CsvLDField *pLDFields;
    CsvLogView  LogView;
    char       *pFixedViewBufferForAscii;
    void       *pUserData;
    void       *Reserved;
} CsvDoc;

#endif
