// The framework's object root: run-time class records, dynamic creation by name and the
// serialisation hooks that archives use.
#pragma once

#include "WinTypes.h"

class CArchive;
class CObject;

// Set in a class's schema when it reads older schemas itself (it asks the archive for the
// stored one with GetObjectSchema); without it a schema mismatch is an archive error.
#define VERSIONABLE_SCHEMA 0x80000000u

// One record per class, constant-initialised, so that it is usable from any static constructor.
// m_wSchema 0xFFFF marks a class that cannot be archived.
struct AFX_EXT_CLASS CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;

    // A new object of the class; NULL when the class is not creatable or creation failed.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

    // Archive form: WORD schema, WORD name length, the narrow name.
    void Store(CArchive& ar) const;
    // NULL when the stored name is no registered class.
    static CRuntimeClass* Load(CArchive& ar, UINT* pwSchemaNum);

    // Look-up in the process-wide class registry.
    static CRuntimeClass* FromName(LPCSTR lpszClassName);
    static CRuntimeClass* FromName(LPCWSTR lpszClassName);
    static CObject* CreateObject(LPCSTR lpszClassName);
    static CObject* CreateObject(LPCWSTR lpszClassName);
};

// Adds a class to the registry. The registry lives once in this library, so classes of every
// shared object loaded later (plug-ins) are found by name too.
AFX_EXT_CLASS void AfxClassInit(CRuntimeClass* pNewClass);
AFX_EXT_CLASS void AfxClassTerm(CRuntimeClass* pClass);

struct AFX_EXT_CLASS AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* pNewClass) : m_pClass(pNewClass) { AfxClassInit(pNewClass); }
    // A library that is unloaded takes its classes out again.
    ~AFX_CLASSINIT() { AfxClassTerm(m_pClass); }
    AFX_CLASSINIT(const AFX_CLASSINIT&) = delete;
    AFX_CLASSINIT& operator=(const AFX_CLASSINIT&) = delete;
    CRuntimeClass* m_pClass;
};

class AFX_EXT_CLASS CObject {
public:
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    // Default: nothing is archived.
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const {}

    BOOL IsSerializable() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

    static const CRuntimeClass classCObject;
    static CRuntimeClass* GetThisClass();

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

#define DECLARE_DYNAMIC(class_name)                      \
public:                                                  \
    static const CRuntimeClass class##class_name;        \
    static CRuntimeClass* GetThisClass();                \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)  \
    DECLARE_DYNCREATE(class_name)   \
    friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                                   \
    const CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)),    \
                                                         static_cast<UINT>(wSchema), pfnNew,                   \
                                                         RUNTIME_CLASS(base_class_name)};                      \
    CRuntimeClass* class_name::GetThisClass() { return RUNTIME_CLASS(class_name); }                            \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }                   \
    static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)          \
    CObject* class_name::CreateObject() { return new class_name; } \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                          \
    CObject* class_name::CreateObject() { return new class_name; }                       \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject) \
    CArchive& operator>>(CArchive& ar, class_name*& pOb)                                 \
    {                                                                                    \
        pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));        \
        return ar;                                                                       \
    }

// The object when it is of the class (or derived from it), else NULL.
AFX_EXT_CLASS CObject* AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject);
#define DYNAMIC_DOWNCAST(class_name, object) \
    (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), object)))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))
