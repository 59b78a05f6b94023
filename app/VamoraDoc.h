// The document: it holds no data.
#pragma once

#include "platform/mfc/afxwin.h"

class CVamoraDoc : public CDocument {
    DECLARE_DYNCREATE(CVamoraDoc)
public:
    CVamoraDoc();
    ~CVamoraDoc() override;
    BOOL OnNewDocument() override;
    void Serialize(CArchive& ar) override;
};
