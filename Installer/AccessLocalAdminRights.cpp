/*
 * Tests for root once at construction and again until it succeeds.
 */
#include "AccessLocalAdminRights.h"

#include <unistd.h>

CAccessLocalAdminRights::CAccessLocalAdminRights() { IsLocalAdmin(); }

BOOL CAccessLocalAdminRights::IsLocalAdmin()
{
    // Stays TRUE even if the process later drops root.
    if (m_bIsAdmin) return TRUE;
    m_bIsAdmin = ::geteuid() == 0 ? TRUE : FALSE;
    return m_bIsAdmin;
}
