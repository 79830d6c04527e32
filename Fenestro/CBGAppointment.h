// A planner appointment carrying an object of its owner (the calendar's recording), kept
// through copies and clones, never owned, never stored.
#pragma once

#include "KitGantt.h"

class AFX_EXT_CLASS CBGAppointment : public CBCGPAppointment {
    DECLARE_SERIAL(CBGAppointment)

public:
    CBGAppointment();
    CBGAppointment(const COleDateTime& dtStart, const COleDateTime& dtFinish, const CString& strDescription,
                   COLORREF clrBackground = CLR_DEFAULT, COLORREF clrForeground = CLR_DEFAULT,
                   COLORREF clrDuration = CLR_DEFAULT);
    CObject* GetUserData() const { return m_pUserData; }
    void SetUserData(CObject* pData) { m_pUserData = pData; }
    void Serialize(CArchive& ar) override;

protected:
    CBGAppointment(const CBGAppointment& other);
    CBGAppointment& operator=(const CBGAppointment& other);
    void _CommonConstruct() override;
    void AdditionalClone(CBCGPAppointment* pDest, const CBCGPAppointment* pSrc) const override;
    CBCGPAppointment* CreateCopy() const override;

    CObject* m_pUserData = nullptr;
};
