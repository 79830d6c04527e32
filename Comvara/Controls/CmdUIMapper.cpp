#include "CmdUIMapper.h"

namespace {
// The innermost attachment of the thread; each one links to the one it hides.
thread_local CCmdUIMapper* t_pInnermost = nullptr;
}  // namespace

CCmdUIMapper::CCmdUIMapper(void* pExtra) { Attach(static_cast<CCmdUI*>(pExtra)); }

CCmdUIMapper::~CCmdUIMapper() { Detach(); }

BOOL CCmdUIMapper::Attach(CCmdUI* pCmdUI)
{
    Detach();
    if (!pCmdUI) return FALSE;
    m_pCmdUI = pCmdUI;
    // A fresh record of what the plug-in sets during this routing.
    m_pCmdUI->m_bEnableChanged = FALSE;
    m_pOuter = t_pInnermost;
    t_pInnermost = this;
    return TRUE;
}

void CCmdUIMapper::Detach()
{
    if (!m_pCmdUI) return;
    // Attachments end in reverse order on their thread; one ending out of order is unlinked where it stands.
    if (t_pInnermost == this) {
        t_pInnermost = m_pOuter;
    } else {
        for (CCmdUIMapper* p = t_pInnermost; p; p = p->m_pOuter) {
            if (p->m_pOuter == this) {
                p->m_pOuter = m_pOuter;
                break;
            }
        }
    }
    m_pCmdUI = nullptr;
    m_pOuter = nullptr;
}

CCmdUI* CCmdUIMapper::Lookup(UINT nID)
{
    for (CCmdUIMapper* p = t_pInnermost; p; p = p->m_pOuter) {
        if (p->m_pCmdUI && p->m_pCmdUI->m_nID == nID) return p->m_pCmdUI;
    }
    return nullptr;
}
