// What the content folder gave the module, told once at start in plain lines for the caregiver:
// the folder itself when it cannot be used, photos after the end of the series, captions that are
// cut, sounds that will not play, and one summary line. Everything is derived from the panels as
// they were loaded, so that it tells what the program will really show.
#pragma once

#include "platform/core/cstring.h"

class CKelButtonPanel;

void ReportContent(const CString& folder, CKelButtonPanel* pTitlePanel, CKelButtonPanel* pSeriesPanel);
