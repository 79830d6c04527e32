// A plug-in-like shared object whose archived class registers itself when it is loaded.
#include "Afx.h"

class CPluginItem : public CObject {
    DECLARE_SERIAL(CPluginItem)
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) ar << m_value;
        else ar >> m_value;
    }
    LONG m_value = 0;
};

IMPLEMENT_SERIAL(CPluginItem, CObject, 1)

extern "C" __attribute__((visibility("default"))) LONG PluginItemValue(CObject* p)
{
    CPluginItem* item = DYNAMIC_DOWNCAST(CPluginItem, p);
    return item ? item->m_value : -1;
}
