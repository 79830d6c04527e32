/*
 * Switches the module used for resource lookups during an object's lifetime; nested objects must
 * therefore end in reverse order of creation.
 */
#include "CBGLocalResource.h"

#include "Resources.h"

IMPLEMENT_DYNAMIC(CBGLocalResource, CObject)

CBGLocalResource::CBGLocalResource() : m_hOldResource(nullptr), m_bRestore(FALSE) {}

CBGLocalResource::CBGLocalResource(HINSTANCE hResource) : m_hOldResource(AfxGetResourceHandle()), m_bRestore(TRUE)
{
    if (hResource) AfxSetResourceHandle(hResource);
}

CBGLocalResource::~CBGLocalResource()
{
    if (m_bRestore) AfxSetResourceHandle(m_hOldResource);
}
