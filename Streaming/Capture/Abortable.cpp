/*
 * Keeps an atomic abort flag that, once set, is not cleared again here.
 */
#include "Abortable.h"

IMPLEMENT_DYNAMIC(CAbortable, CObject)

CAbortable::CAbortable() = default;

CAbortable::~CAbortable() = default;

int CAbortable::Abort()
{
    m_bAborted = true;
    return -878;
}

bool CAbortable::IsAborted() { return m_bAborted; }
