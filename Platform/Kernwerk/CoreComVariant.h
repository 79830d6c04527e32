// CCoreComVariant: a VARIANT that frees what it holds, with the conversions the parameter arrays
// of the plug-in interface use (int, text, double, window and menu handles).
#pragma once

#include "Com.h"
#include "CString.h"

class AFX_EXT_CLASS CCoreComVariant : public tagVARIANT {
public:
    CCoreComVariant() { VariantInit(this); }
    CCoreComVariant(const VARIANT& other);
    CCoreComVariant(const CCoreComVariant& other);
    explicit CCoreComVariant(SHORT value);
    explicit CCoreComVariant(LONG value);
    explicit CCoreComVariant(double value);
    explicit CCoreComVariant(LPCTSTR text);
    // Handles travel as their 32-bit handle value (VT_I4).
    explicit CCoreComVariant(HWND hWnd);
    explicit CCoreComVariant(HMENU hMenu);
    ~CCoreComVariant() { VariantClear(this); }
    CCoreComVariant& operator=(const CCoreComVariant& other);

    void Clear() { VariantClear(this); }
    // Takes over `source` (which is left empty) after freeing what this one held.
    void Attach(VARIANT& source);
    // Hands over the content; this one is left empty.
    VARIANT Detach();

    // Each gives FALSE when the content cannot be read as the kind asked for.
    BOOL GetInt(int& value) const;
    BOOL GetDouble(double& value) const;
    BOOL GetString(CString& value) const;
    BOOL GetHWND(HWND& value) const;
    BOOL GetHMENU(HMENU& value) const;
};
