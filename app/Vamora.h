// The application object.
#pragma once

#include "platform/mfc/afxwin.h"

class CVamoraApp : public CWinApp {
public:
    CVamoraApp();
    ~CVamoraApp() override;
    BOOL InitInstance() override;
    void OnAppAbout();

protected:
    DECLARE_MESSAGE_MAP()
};

// The single application object, made at static initialization; its constructor registers the
// resources.
extern CVamoraApp theApp;
