/*
 * Keeps a process-wide, mutex-guarded list of class records and answers type questions from those
 * records. AFX_CLASSINIT objects add and remove records through AfxClassInit and AfxClassTerm;
 * FromName searches the list, and both Load and creation by name go through it. IsKindOf needs no
 * list: it follows the base-class pointers from the record that the virtual GetRuntimeClass
 * returns. A class is therefore found by name only while its record is registered.
 */
#include "Object.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Archive.h"
#include "Exceptions.h"

namespace {

struct ClassRegistry {
    std::mutex lock;
    std::vector<CRuntimeClass*> classes;
};

// Never destroyed: libraries unloaded at exit may still take their classes out.
ClassRegistry& Registry()
{
    static ClassRegistry* r = new ClassRegistry;
    return *r;
}

// Longest class name accepted from an archive.
constexpr WORD kMaxClassNameLength = 255;

}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
static const AFX_CLASSINIT _init_CObject(RUNTIME_CLASS(CObject));

void AfxClassInit(CRuntimeClass* pNewClass)
{
    if (!pNewClass || !pNewClass->m_lpszClassName) return;
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.classes.push_back(pNewClass);
}

void AfxClassTerm(CRuntimeClass* pClass)
{
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (auto it = r.classes.begin(); it != r.classes.end(); ++it) {
        // Matches by address, not by name, so of two classes with the same name only the given
        // record leaves.
        if (*it == pClass) {
            r.classes.erase(it);
            return;
        }
    }
}

CObject* CRuntimeClass::CreateObject() const
{
    if (!m_pfnCreateObject) return nullptr;
    try {
        return m_pfnCreateObject();
    } catch (CException* e) {
        // The exception arrives as a pointer, so the handler has to release it. Exceptions other
        // than CException and bad_alloc pass on to the caller.
        e->Delete();
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass)
        if (p == pBaseClass) return TRUE;
    return FALSE;
}

void CRuntimeClass::Store(CArchive& ar) const
{
    size_t n = std::strlen(m_lpszClassName);
    if (n > 0xFFFF) AfxThrowArchiveException(CArchiveException::badClass);
    // The WORD cast drops the VERSIONABLE_SCHEMA bit: 0x80000002 is stored as 2.
    ar << static_cast<WORD>(m_wSchema) << static_cast<WORD>(n);
    ar.Write(m_lpszClassName, static_cast<UINT>(n));
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* pwSchemaNum)
{
    WORD schema = 0, length = 0;
    ar >> schema >> length;
    // Reported before the name is judged, so the caller learns the stored schema even when the
    // result is NULL.
    if (pwSchemaNum) *pwSchemaNum = schema;
    if (length == 0 || length > kMaxClassNameLength) return nullptr;
    char name[kMaxClassNameLength + 1];
    ar.EnsureRead(name, length);
    name[length] = 0;
    // An embedded NUL would end strcmp early and let a longer stored name match a shorter class
    // name.
    if (std::memchr(name, 0, length)) return nullptr;
    return FromName(name);
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName)
{
    if (!lpszClassName) return nullptr;
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    // With duplicate names the record registered first wins.
    for (CRuntimeClass* c : r.classes)
        if (std::strcmp(c->m_lpszClassName, lpszClassName) == 0) return c;
    return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(LPCWSTR lpszClassName)
{
    if (!lpszClassName) return nullptr;
    return FromName(TextConv::ToUtf8(lpszClassName).c_str());
}

CObject* CRuntimeClass::CreateObject(LPCSTR lpszClassName)
{
    CRuntimeClass* c = FromName(lpszClassName);
    // FromName has released the registry lock by now, so a constructor that looks up classes
    // itself does not deadlock.
    return c ? c->CreateObject() : nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCWSTR lpszClassName)
{
    CRuntimeClass* c = FromName(lpszClassName);
    return c ? c->CreateObject() : nullptr;
}

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }
CRuntimeClass* CObject::GetThisClass() { return RUNTIME_CLASS(CObject); }
void CObject::Serialize(CArchive&) {}

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject)
{
    return (pObject && pObject->IsKindOf(pClass)) ? pObject : nullptr;
}
