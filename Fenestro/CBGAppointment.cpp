/*
 * Adds one unowned object pointer to the kit's appointment and carries it along each copying
 * route: copy construction, assignment, AdditionalClone and CreateCopy. Copies share the same
 * object, so it must outlive every appointment that still uses it.
 */
#include "CBGAppointment.h"

#include "Archive.h"

IMPLEMENT_SERIAL(CBGAppointment, CBCGPAppointment, 0)

CBGAppointment::CBGAppointment() = default;

CBGAppointment::CBGAppointment(const COleDateTime& dtStart, const COleDateTime& dtFinish, const CString& strDescription,
                               COLORREF clrBackground, COLORREF clrForeground, COLORREF clrDuration)
    : CBCGPAppointment(dtStart, dtFinish, strDescription, clrBackground, clrForeground, clrDuration)
{
}

CBGAppointment::CBGAppointment(const CBGAppointment& other) : CBCGPAppointment(), m_pUserData(other.m_pUserData) {}

CBGAppointment& CBGAppointment::operator=(const CBGAppointment& other)
{
    m_pUserData = other.m_pUserData;
    return *this;
}

// The pointer is not archived: a newly created appointment has null after loading, and an existing
// one keeps its own.
void CBGAppointment::Serialize(CArchive& ar) { CBCGPAppointment::Serialize(ar); }

void CBGAppointment::_CommonConstruct() { CBCGPAppointment::_CommonConstruct(); }

void CBGAppointment::AdditionalClone(CBCGPAppointment* pDest, const CBCGPAppointment* pSrc) const
{
    auto* dest = dynamic_cast<CBGAppointment*>(pDest);
    const auto* src = dynamic_cast<const CBGAppointment*>(pSrc);
    // If either side is not a CBGAppointment, the destination stays as it was.
    if (dest && src) dest->m_pUserData = src->m_pUserData;
}

CBCGPAppointment* CBGAppointment::CreateCopy() const
{
    // Creating through the runtime class gives a copy of the object's actual class, not always
    // CBGAppointment itself.
    CObject* obj = GetRuntimeClass()->CreateObject();
    auto* app = dynamic_cast<CBGAppointment*>(obj);
    if (!app) {
        delete obj;
        return nullptr;
    }
    app->m_pUserData = m_pUserData;
    return app;
}
