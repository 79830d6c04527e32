/*
 * Hashes pointer keys into singly linked chains; the table is allocated at the first insertion and
 * released by RemoveAll. Lookup and operator[] both search through Find, while RemoveKey walks the
 * links itself so that it can unhook a node. The map owns its nodes but not what the stored keys
 * and values point to.
 */
#include "Collections.h"

CMapPtrToPtr::CMapPtrToPtr(INT_PTR) : m_pHashTable(nullptr), m_nHashTableSize(17), m_nCount(0) {}

CMapPtrToPtr::~CMapPtrToPtr() { RemoveAll(); }

void CMapPtrToPtr::InitHashTable(UINT nHashSize, BOOL)
{
    // HashKey divides by the table size, so zero is refused; resizing with entries present would
    // lose their chains.
    if (m_nCount != 0 || nHashSize == 0) AfxThrowInvalidArgException();
    delete[] m_pHashTable;
    m_pHashTable = nullptr;
    m_nHashTableSize = nHashSize;
}

CMapPtrToPtr::CAssoc* CMapPtrToPtr::Find(void* key) const
{
    if (!m_pHashTable) return nullptr;
    for (CAssoc* a = m_pHashTable[HashKey(key)]; a; a = a->pNext)
        if (a->key == key) return a;
    return nullptr;
}

BOOL CMapPtrToPtr::Lookup(void* key, void*& rValue) const
{
    CAssoc* a = Find(key);
    if (!a) return FALSE;
    rValue = a->value;
    return TRUE;
}

void*& CMapPtrToPtr::operator[](void* key)
{
    if (CAssoc* a = Find(key)) return a->value;
    if (!m_pHashTable) {
        m_pHashTable = new (std::nothrow) CAssoc*[m_nHashTableSize]();
        if (!m_pHashTable) AfxThrowMemoryException();
    }
    CAssoc* a = new (std::nothrow) CAssoc{nullptr, key, nullptr};
    if (!a) AfxThrowMemoryException();
    UINT h = HashKey(key);
    a->pNext = m_pHashTable[h];
    m_pHashTable[h] = a;
    ++m_nCount;
    return a->value;
}

BOOL CMapPtrToPtr::RemoveKey(void* key)
{
    if (!m_pHashTable) return FALSE;
    // link addresses the pointer leading to the node, bucket head or pNext, so removing the first
    // node needs no special case.
    for (CAssoc** link = &m_pHashTable[HashKey(key)]; *link; link = &(*link)->pNext) {
        if ((*link)->key == key) {
            CAssoc* dead = *link;
            *link = dead->pNext;
            delete dead;
            --m_nCount;
            return TRUE;
        }
    }
    return FALSE;
}

void CMapPtrToPtr::RemoveAll()
{
    if (m_pHashTable) {
        for (UINT i = 0; i < m_nHashTableSize; ++i) {
            for (CAssoc* a = m_pHashTable[i]; a;) {
                CAssoc* next = a->pNext;
                delete a;
                a = next;
            }
        }
        delete[] m_pHashTable;
        m_pHashTable = nullptr;
    }
    m_nCount = 0;
}

POSITION CMapPtrToPtr::GetStartPosition() const { return m_nCount == 0 ? nullptr : BEFORE_START_POSITION; }

void CMapPtrToPtr::GetNextAssoc(POSITION& rNextPosition, void*& rKey, void*& rValue) const
{
    CAssoc* a = reinterpret_cast<CAssoc*>(rNextPosition);
    if (!a || !m_pHashTable) AfxThrowInvalidArgException();
    if (rNextPosition == BEFORE_START_POSITION) {
        a = nullptr;
        for (UINT i = 0; i < m_nHashTableSize && !a; ++i) a = m_pHashTable[i];
        if (!a) AfxThrowInvalidArgException();
    }
    CAssoc* next = a->pNext;
    // Once the chain ends, the search resumes at the next bucket. The successor is found before
    // returning, so the position turns null together with the last entry.
    for (UINT i = HashKey(a->key) + 1; !next && i < m_nHashTableSize; ++i) next = m_pHashTable[i];
    rNextPosition = reinterpret_cast<POSITION>(next);
    rKey = a->key;
    rValue = a->value;
}
