// Archive loading of every stored class. The first byte picks the class; the rest is the archive.
// A load that went through is stored again, so the loaded state is also walked.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "Bouquet.h"
#include "BouquetArray.h"
#include "Channel.h"
#include "ChannelArray.h"
#include "EPG.h"
#include "FuzzSupport.h"
#include "PID.h"
#include "PIDArray.h"
#include "RecordInfo.h"
#include "RecordInfoArray.h"
#include "StreamSettings.h"

namespace {

void Check(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// What a load accepted is stored; that must load again and store the same bytes, or a save
// would lose or change what the user had.
template <class T> void LoadObject(const uint8_t* data, size_t size)
{
    T object;
    bool loaded = false;
    fuzz::LoadArchive(data, size, [&](CArchive& ar) {
        object.Serialize(ar);
        loaded = true;
    });
    if (!loaded) return;
    const std::vector<BYTE> stored = fuzz::StoreArchive([&](CArchive& ar) { object.Serialize(ar); });
    T again;
    bool reloaded = false;
    fuzz::LoadArchive(stored.data(), stored.size(), [&](CArchive& ar) {
        again.Serialize(ar);
        reloaded = true;
    });
    Check(reloaded, "a stored object does not load again");
    Check(fuzz::StoreArchive([&](CArchive& ar) { again.Serialize(ar); }) == stored,
          "a stored object loads into something that stores other bytes");
}

// The framework's object form: class record, then the object, created by its class name.
void LoadAnyObject(const uint8_t* data, size_t size)
{
    // A later record may refer back to an object read before: each is deleted once.
    std::set<CObject*> objects;
    fuzz::LoadArchive(data, size, [&](CArchive& ar) {
        for (int i = 0; i < 4; ++i) {
            CObject* pObject = nullptr;
            ar >> pObject;
            if (pObject) objects.insert(pObject);
        }
    });
    for (CObject* pObject : objects) delete pObject;
}

// The value forms the classes are made of.
void LoadValues(const uint8_t* data, size_t size)
{
    fuzz::LoadArchive(data, size, [&](CArchive& ar) {
        for (;;) {
            BYTE kind = 0;
            ar >> kind;
            switch (kind % 5) {
            case 0: {
                CString s;
                ar >> s;
                break;
            }
            case 1: {
                CStringA s;
                ar >> s;
                break;
            }
            case 2: {
                COleDateTime date;
                ar >> date;
                break;
            }
            case 3: {
                COleDateTimeSpan span;
                ar >> span;
                break;
            }
            default: {
                CStringArray strings;
                strings.Serialize(ar);
                break;
            }
            }
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    switch (fuzz::TakeByte(data, size) % 13) {
    case 0: LoadObject<CRecordInfo>(data, size); break;
    case 1: LoadObject<CRecordInfoArray>(data, size); break;
    case 2: LoadObject<CStreamSettings>(data, size); break;
    case 3: LoadObject<CBouquet>(data, size); break;
    case 4: LoadObject<CBouquetArray>(data, size); break;
    case 5: LoadObject<CChannel>(data, size); break;
    case 6: LoadObject<CChannelArray>(data, size); break;
    case 7: LoadObject<CEPG>(data, size); break;
    case 8: LoadObject<CPID>(data, size); break;
    case 9: LoadObject<CPIDArray>(data, size); break;
    case 10: LoadAnyObject(data, size); break;
    default: LoadValues(data, size); break;
    }
    return 0;
}
