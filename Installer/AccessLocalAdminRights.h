// Whether the Installer runs with administrator rights: here, with the effective user root.
#pragma once

#include "WinTypes.h"

class AFX_EXT_CLASS CAccessLocalAdminRights {
public:
    CAccessLocalAdminRights();
    // The cached TRUE, or a new check.
    BOOL IsLocalAdmin();

private:
    BOOL m_bIsAdmin = FALSE;
};
