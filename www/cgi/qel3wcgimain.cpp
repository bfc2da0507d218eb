/*
 * qel3wcgimain.cpp - main of qel3wcgi: the program is QelWWW_CgiMain.
 */
#include "qel3wcgi.h"

int main(int argc, char **argv)
{
    return QelWWW_CgiMain(argc, argv);
}
