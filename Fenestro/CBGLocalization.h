// Chooses the resource library of the control kit by language.
#pragma once

#include "Object.h"

class AFX_EXT_CLASS CBGLocalization : public CObject {
public:
    // A language id other than 0 loads that language at once.
    explicit CBGLocalization(WORD wLanguage = 0);
    ~CBGLocalization() override;
    CBGLocalization(const CBGLocalization&) = delete;
    CBGLocalization& operator=(const CBGLocalization&) = delete;

    // Loads "BCGCBProResDEU.dll" for German (primary language 7), "BCGCBProRes.dll" for any other
    // and makes it the kit's resource module; FALSE (the kit's module unchanged) when it cannot
    // be loaded.
    BOOL LoadLanguage(WORD wLanguage);

protected:
    HINSTANCE m_hResourceDll = nullptr;
};
