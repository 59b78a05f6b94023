/*
 * A document that holds no data: a new document gets only the base setup, and serializing writes
 * and reads nothing.
 */
#include "app/VamoraDoc.h"

IMPLEMENT_DYNCREATE(CVamoraDoc, CDocument)

CVamoraDoc::CVamoraDoc() = default;
CVamoraDoc::~CVamoraDoc() = default;

BOOL CVamoraDoc::OnNewDocument() { return CDocument::OnNewDocument(); }

void CVamoraDoc::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // nothing is stored
    } else {
        // nothing is loaded
    }
}
