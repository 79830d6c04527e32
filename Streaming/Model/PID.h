// CPID: one elementary stream of the tuned channel. Its kind is carried by the name alone:
// a name containing "Video" is video, "PCR", "pmt" and "VTXT" (any case, whole name) are the
// clock, the programme map and teletext, and every other name is an audio track titled as the
// receiver reports it. Some audio tests depend on the user's UI language (German or not).
#pragma once

#include "Afx.h"
#include "DragDropObject.h"

class AFX_EXT_CLASS CPID : public CDragDropObject {
    DECLARE_SERIAL(CPID)

public:
    CPID();
    // A NULL name gives "Video"; the PID text loses its leading '0' characters ("0" becomes empty).
    CPID(LPCTSTR pszPID, LPCTSTR pszName, int nIndex, int bAC3);
    CPID(const CPID& src);
    CPID& operator=(const CPID& src);
    ~CPID() override;

    LPCTSTR GetName() const { return m_sName; }
    LPCTSTR GetPID() const { return m_sPID; }
    int GetIndex() const { return m_nIndex; }
    BOOL IsAC3() const { return m_bAC3; }

    BOOL IsVideo() const { return IsVideo(m_sName); }
    BOOL IsHD() const { return IsHD(m_sName); }
    BOOL IsVTXT() const { return IsVTXT(m_sName); }
    BOOL IsPCR() const { return IsPCR(m_sName); }
    BOOL IsPMT() const { return IsPMT(m_sName); }
    BOOL IsAudio() const { return IsAudio(m_sName); }
    BOOL IsOriginal() const { return IsOriginal(m_sName); }
    BOOL IsStereo() const { return IsStereo(m_sName); }
    // AC3 by name (with the force flag) or marked AC3 by the receiver.
    BOOL IsDigital(int bForce) const { return IsAC3(m_sName, bForce) || m_bAC3; }
    BOOL IsInvalid() const { return m_sPID.IsEmpty(); }

    static BOOL IsVideo(LPCTSTR pszName);
    static BOOL IsHD(LPCTSTR pszName);
    static BOOL IsAudio(LPCTSTR pszName);
    static BOOL IsMono(LPCTSTR pszName);
    static BOOL IsDD2(LPCTSTR pszName);
    static BOOL IsVTXT(LPCTSTR pszName);
    static BOOL IsPCR(LPCTSTR pszName);
    static BOOL IsPMT(LPCTSTR pszName);
    static BOOL IsOriginal(LPCTSTR pszName);
    static BOOL IsStereo(LPCTSTR pszName);
    static BOOL IsAC3(LPCTSTR pszName, int bForce);
    static BOOL IsPAT(UINT nPID) { return nPID == 0; }
    // The PID text's decimal value as a C long reads it (0 when it holds no number).
    static LONG PIDValue(LPCTSTR pszPID);

    // Name, PID text, AC3 flag, index. A load that breaks off keeps what was read, sets the
    // index to 0 and reports nothing.
    void Serialize(CArchive& ar) override;
    virtual void Dump();

protected:
    void Clone(const CPID& src);
    // The same four items, but an archive error is thrown on.
    void Load(CArchive& ar);

    CString m_sName;
    CString m_sPID;
    int m_nIndex;
    BOOL m_bAC3;

    friend class CPIDArray;
};
