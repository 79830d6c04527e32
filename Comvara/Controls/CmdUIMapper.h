// Attaches a command-UI object that the host hands over (the pExtra of OnCmdMsg with
// CN_UPDATE_COMMAND_UI) for the duration of one update routing: while attached, the plug-in's
// code on that thread finds it by command id (Lookup), and the attachment records whether a
// handler of the plug-in set the command's state. Attachments nest (innermost first) and each
// thread sees only its own.
#pragma once

#include "Wnd.h"

class AFX_EXT_CLASS CCmdUIMapper {
public:
    CCmdUIMapper() = default;
    // Attaches pExtra as a CCmdUI when it is one (not NULL).
    explicit CCmdUIMapper(void* pExtra);
    ~CCmdUIMapper();
    CCmdUIMapper(const CCmdUIMapper&) = delete;
    CCmdUIMapper& operator=(const CCmdUIMapper&) = delete;

    // Attaches the object (detaching the previous one); FALSE for NULL.
    BOOL Attach(CCmdUI* pCmdUI);
    void Detach();
    CCmdUI* GetCmdUI() const { return m_pCmdUI; }
    UINT GetID() const { return m_pCmdUI ? m_pCmdUI->m_nID : 0; }
    // Whether a handler changed the enabled state since the attachment.
    BOOL IsStateChanged() const { return m_pCmdUI && m_pCmdUI->m_bEnableChanged ? TRUE : FALSE; }

    // The innermost command-UI object attached on this thread for the command id, NULL when none.
    static CCmdUI* Lookup(UINT nID);

private:
    CCmdUI* m_pCmdUI = nullptr;
    CCmdUIMapper* m_pOuter = nullptr;  // the attachment this one hides on the thread
};
