/*
 * Pins the byte format that CArchive writes and the exception causes it raises on bad input.
 * StoreBytes runs a lambda on a storing archive and hands back the bytes, LoadBytes runs one on an
 * archive that loads given bytes, and ArchiveCause turns a thrown archive exception into its
 * cause, or -1 when nothing was thrown. Many tests compare with literal bytes, so both directions
 * are held to the format and not just to each other. The small serializable classes at the top
 * supply the objects, and their names and schema numbers appear in the expected bytes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <dlfcn.h>

#include "ArchiveTestUtil.h"

// Archived classes live at global scope, as their run-time class records do.
class CTestItem : public CObject {
    DECLARE_SERIAL(CTestItem)
public:
    CString m_name;
    LONG m_value = 0;
    // Not owned: there is no destructor that deletes it. After loading, the child may also be
    // reachable through other pointers to the same object, so each test decides which pointers it
    // deletes.
    CTestItem* m_pChild = nullptr;

    void Serialize(CArchive& ar) override
    {
        // Both branches must keep the same order of fields, as the stream holds no field names.
        // The child goes through the object operators, which write a null, a reference or a whole
        // nested object.
        if (ar.IsStoring()) ar << m_name << m_value << m_pChild;
        else ar >> m_name >> m_value >> m_pChild;
    }
};

class COther : public CObject {
    DECLARE_SERIAL(COther)
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) ar << m_w;
        else ar >> m_w;
    }
    WORD m_w = 0;
};

// Stands for a class that accepts data of another schema than its own: it is registered with
// VERSIONABLE_SCHEMA, so loading hands the stored number to Serialize instead of failing with
// badSchema, as CTestItem does.
class CVersioned : public CObject {
    DECLARE_SERIAL(CVersioned)
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_value;
        } else {
            // The number can be taken from the archive just once per object, so it is kept in a
            // field for the tests to look at.
            m_schemaSeen = ar.GetObjectSchema();
            ar >> m_value;
        }
    }
    LONG m_value = 0;
    UINT m_schemaSeen = 0;
};

// Has a run-time class record but neither a schema nor a way to be created by name, which makes it
// the negative case for creating, storing and loading.
class CDynOnly : public CObject {
    DECLARE_DYNAMIC(CDynOnly)
};

// The last argument is the schema that goes into the stream as a WORD after the new-class tag.
// Changing it, or a class name, changes the expected bytes below: CTestItem gives 02 00 for the
// schema, then 09 00 for its nine letters.
IMPLEMENT_SERIAL(CTestItem, CObject, 2)
IMPLEMENT_SERIAL(COther, CObject, 1)
IMPLEMENT_SERIAL(CVersioned, CObject, VERSIONABLE_SCHEMA | 3)
IMPLEMENT_DYNAMIC(CDynOnly, CObject)

static Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Leaves out the terminating null, because a class name in the stream is preceded by its length
// and has no terminator.
static Bytes Ascii(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

TEST(Archive, StringForms)
{
    struct Row {
        int length;
        Bytes prefix;
    };
    // The lengths sit on both sides of each change of form. After the marker FF FE FF, up to 254
    // fits one byte; 255 needs FF and a WORD; 0xFFFE needs FF, the WORD FFFF and a DWORD. 0xFFFD
    // is therefore the longest length written as a WORD.
    const Row rows[] = {
        {0, {0xFF, 0xFE, 0xFF, 0x00}},
        {254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const Row& r : rows) {
        CString s;
        // Every seventh character gets 0x100 added, so both bytes of a code unit carry data: i = 0
        // gives 0x161, i = 1 gives 0x62. A store that dropped the high byte would fail the
        // comparison after loading.
        for (int i = 0; i < r.length; ++i) s += static_cast<char16_t>(u'a' + i % 26 + (i % 7 == 0 ? 0x100 : 0));
        Bytes b = StoreBytes([&](CArchive& ar) { ar << s; });
        // Two bytes per code unit follow the prefix: length 254 makes 4 + 508 = 512 bytes. This
        // has to be an ASSERT, as the next check takes iterators into b that a short result would
        // not have.
        ASSERT_EQ(b.size(), r.prefix.size() + 2u * r.length) << r.length;
        EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(r.prefix.size())), r.prefix) << r.length;
        CString back;
        LoadBytes(b, [&](CArchive& ar) { ar >> back; });
        EXPECT_TRUE(back == s) << r.length;
    }

    EXPECT_EQ(StoreBytes([](CArchive& ar) { ar << CString(u"ABC"); }),
              (Bytes{0xFF, 0xFE, 0xFF, 0x03, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00}));
    // A wide literal is a string, never a bool.
    EXPECT_EQ(StoreBytes([](CArchive& ar) { ar << u"ABC"; }),
              (Bytes{0xFF, 0xFE, 0xFF, 0x03, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00}));
    // A narrow string has no marker: one length byte, then one byte per character.
    EXPECT_EQ(StoreBytes([](CArchive& ar) { ar << CStringA("AB"); }), (Bytes{0x02, 0x41, 0x42}));
}

TEST(Archive, ReadsEightBitStrings)
{
    // Windows-1252: E4 is ä, 80 is the euro sign.
    CString s;
    LoadBytes(Bytes{0x03, 0x41, 0xE4, 0x80}, [&](CArchive& ar) { ar >> s; });
    EXPECT_EQ(ToUtf8(s), "Aä€");

    // FF says that a WORD length follows; 2C 01 is 0x012C = 300.
    Bytes longForm = Concat({{0xFF, 0x2C, 0x01}, Bytes(300, 'x')});
    LoadBytes(longForm, [&](CArchive& ar) { ar >> s; });
    EXPECT_EQ(s.GetLength(), 300);

    CStringA a;
    // A wide string may be loaded into a narrow one and the reverse: the marker in the stream
    // decides how the bytes are read, the target's type only what they are converted to.
    LoadBytes(Bytes{0xFF, 0xFE, 0xFF, 0x02, 0xE4, 0x00, 0x41, 0x00}, [&](CArchive& ar) { ar >> a; });
    EXPECT_EQ(a.str(), "ä" "A");
    LoadBytes(Bytes{0x02, 0x41, 0x42}, [&](CArchive& ar) { ar >> a; });
    EXPECT_EQ(a.str(), "AB");
}

TEST(Archive, CountForms)
{
    struct Row {
        DWORD_PTR count;
        Bytes bytes;
    };
    // 0xFFFF is the escape to a DWORD, so the count 0xFFFF itself already takes the long form,
    // FFFF and then 0000FFFF. 0xFFFE still fits the WORD, unlike a string length of that size.
    const Row rows[] = {
        {0, {0x00, 0x00}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x10000, {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00}},
    };
    for (const Row& r : rows) {
        Bytes b = StoreBytes([&](CArchive& ar) { ar.WriteCount(r.count); });
        EXPECT_EQ(b, r.bytes) << r.count;
        DWORD_PTR back = 0;
        LoadBytes(b, [&](CArchive& ar) { back = ar.ReadCount(); });
        EXPECT_EQ(back, r.count);
    }
}

TEST(Archive, NumbersAreLittleEndian)
{
    // The casts choose the operator and with it the width in the stream. The widths are 1, 2, 4,
    // 4, 8, 4, 8, 1, 2 and 1, together 35 bytes with no padding between them.
    Bytes b = StoreBytes([](CArchive& ar) {
        ar << static_cast<BYTE>(1) << static_cast<WORD>(0x0203) << static_cast<LONG>(0x04050607)
           << static_cast<DWORD>(0x8090A0B0u) << 1.0 << 1.0f << static_cast<LONGLONG>(-2) << true
           << static_cast<SHORT>(-1) << 'c';
    });
    const Bytes expected = {0x01, 0x03, 0x02, 0x07, 0x06, 0x05, 0x04, 0xB0, 0xA0, 0x90, 0x80,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x80, 0x3F,
                            0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 'c'};
    EXPECT_EQ(b, expected);

    BYTE by;
    WORD w;
    LONG l;
    DWORD dw;
    double d;
    float f;
    LONGLONG ll;
    bool flag;
    SHORT sh;
    char c;
    // Nothing in the stream tells the types, so the variables must be read in the order and with
    // the widths used for storing.
    LoadBytes(b, [&](CArchive& ar) { ar >> by >> w >> l >> dw >> d >> f >> ll >> flag >> sh >> c; });
    EXPECT_EQ(by, 1);
    EXPECT_EQ(w, 0x0203);
    EXPECT_EQ(l, 0x04050607);
    EXPECT_EQ(dw, 0x8090A0B0u);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(ll, -2);
    EXPECT_TRUE(flag);
    EXPECT_EQ(sh, -1);
    EXPECT_EQ(c, 'c');
}

TEST(Archive, ObjectsByClassNameWithReferences)
{
    CTestItem a, b;
    a.m_name = u"A";
    a.m_value = 5;
    b.m_name = u"B";
    b.m_value = 6;
    b.m_pChild = &a;
    // Classes and objects share one numbering that starts at 1: CTestItem takes 1 and a takes 2,
    // while null is the plain tag 0 and takes no number. A class tag is the class's number with
    // the top bit set, here 0x8000 | 1.
    Bytes bytes = StoreBytes([&](CArchive& ar) { ar << &a << &a << static_cast<CObject*>(nullptr) << &b; });
    const Bytes expected = Concat({
        {0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00}, Ascii("CTestItem"),      // new class, schema 2
        {0xFF, 0xFE, 0xFF, 0x01, 'A', 0x00, 0x05, 0x00, 0x00, 0x00},  // a
        {0x00, 0x00},                                                  // a's child: null
        {0x02, 0x00},                                                  // a again: reference to index 2
        {0x00, 0x00},                                                  // null
        {0x01, 0x80},                                                  // known class, index 1
        {0xFF, 0xFE, 0xFF, 0x01, 'B', 0x00, 0x06, 0x00, 0x00, 0x00},  // b
        {0x02, 0x00},                                                  // b's child: a
    });
    EXPECT_EQ(bytes, expected);

    CTestItem *a1 = nullptr, *a2 = nullptr, *b1 = nullptr;
    // Starts out non-null, so the check below proves that loading a null tag really writes the
    // pointer.
    CObject* none = &a;
    LoadBytes(bytes, [&](CArchive& ar) { ar >> a1 >> a2 >> none >> b1; });
    ASSERT_TRUE(a1 && b1);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(b1->m_pChild, a1);
    EXPECT_EQ(ToUtf8(a1->m_name), "A");
    EXPECT_EQ(b1->m_value, 6);
    EXPECT_TRUE(b1->IsKindOf(RUNTIME_CLASS(CTestItem)));
    // a2 and b1->m_pChild are the same object as a1, so these two deletes free everything that was
    // loaded.
    delete a1;
    delete b1;
}

TEST(Archive, RunTimeClasses)
{
    EXPECT_EQ(CRuntimeClass::FromName("CTestItem"), RUNTIME_CLASS(CTestItem));
    EXPECT_EQ(CRuntimeClass::FromName(u"COther"), RUNTIME_CLASS(COther));
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
    CObject* p = CRuntimeClass::CreateObject(u"CTestItem");
    ASSERT_NE(p, nullptr);
    EXPECT_NE(DYNAMIC_DOWNCAST(CTestItem, p), nullptr);
    EXPECT_EQ(DYNAMIC_DOWNCAST(COther, p), nullptr);
    EXPECT_TRUE(p->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_TRUE(p->IsSerializable());
    delete p;
    EXPECT_EQ(CRuntimeClass::CreateObject("CDynOnly"), nullptr);  // not creatable
    CDynOnly d;
    EXPECT_FALSE(d.IsSerializable());
    try {
        StoreBytes([&](CArchive& ar) { ar << &d; });
        ADD_FAILURE() << "a class without schema was archived";
    } catch (CNotSupportedException* e) {
        // These exceptions are thrown as pointers, and the handler that ends one has to release it
        // through Delete.
        e->Delete();
    }
}

TEST(Archive, VersionableSchemaIsReported)
{
    // The stream says schema 1 while the class is registered with 3. The name has 0x0A = 10
    // letters, and 2A 00 00 00 is the LONG 42.
    Bytes b = Concat({{0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x00}, Ascii("CVersioned"), {0x2A, 0x00, 0x00, 0x00}});
    CVersioned* v = nullptr;
    LoadBytes(b, [&](CArchive& ar) { ar >> v; });
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_schemaSeen, 1u);
    EXPECT_EQ(v->m_value, 42);
    delete v;
    // Written with the class's own schema (the versionable bit is not stored).
    CVersioned w;
    Bytes stored = StoreBytes([&](CArchive& ar) { ar << &w; });
    // Bytes 0 and 1 are the new-class tag FF FF, so the schema's WORD starts at index 2.
    EXPECT_EQ(stored[2], 0x03);
    EXPECT_EQ(stored[3], 0x00);
}

TEST(Archive, DamagedObjectTags)
{
    // A sound object with an empty name, the value 0 and a null child. On loading it fills the map
    // with its class at 1 and itself at 2, which the rows with two reads then refer to in the
    // wrong role: 0x0001 asks for an object but names the class, 0x8002 asks for a class but names
    // the object.
    const Bytes itemA = Concat({{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00}, Ascii("CTestItem"),
                                {0xFF, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});
    struct Row {
        const char* what;
        Bytes bytes;
        int reads;  // objects read in a row
        int cause;
    };
    const Row rows[] = {
        {"unknown class", Concat({{0xFF, 0xFF, 0x00, 0x00, 0x05, 0x00}, Ascii("CNope")}), 1, CArchiveException::badClass},
        {"wrong schema", Concat({{0xFF, 0xFF, 0x05, 0x00, 0x09, 0x00}, Ascii("CTestItem")}), 1, CArchiveException::badSchema},
        {"not creatable", Concat({{0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x00}, Ascii("CDynOnly")}), 1, CArchiveException::badClass},
        {"empty class name", {0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00}, 1, CArchiveException::badClass},
        {"overlong class name", Concat({{0xFF, 0xFF, 0x02, 0x00, 0x2C, 0x01}, Bytes(300, 'C')}), 1, CArchiveException::badClass},
        {"reference beyond the map", {0x05, 0x00}, 1, CArchiveException::badIndex},
        {"class tag without class", {0x01, 0x80}, 1, CArchiveException::badIndex},
        {"big reference beyond the map", {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}, 1, CArchiveException::badIndex},
        {"object reference to a class", Concat({itemA, {0x01, 0x00}}), 2, CArchiveException::badIndex},
        {"class tag to an object", Concat({itemA, {0x02, 0x80}}), 2, CArchiveException::badIndex},
    };
    for (const Row& r : rows) {
        int cause = ArchiveCause([&] {
            LoadBytes(r.bytes, [&](CArchive& ar) {
                // The object is deleted as soon as it is read while the archive's map still holds
                // its address. A row may therefore not refer back to an object successfully, or
                // the same pointer would be deleted twice.
                for (int i = 0; i < r.reads; ++i) delete ar.ReadObject(nullptr);
            });
        });
        EXPECT_EQ(cause, r.cause) << r.what;
    }

    // An object of another class than the one asked for.
    COther* other = nullptr;
    // The bytes are sound here; it is the typed operator that must refuse a CTestItem where a
    // COther is wanted.
    EXPECT_EQ(ArchiveCause([&] { LoadBytes(itemA, [&](CArchive& ar) { ar >> other; }); }), CArchiveException::badClass);
}

TEST(Archive, EveryTruncationEndsInEndOfFile)
{
    CTestItem a, b;
    a.m_name = u"child";
    b.m_name = u"parent";
    b.m_pChild = &a;
    Bytes full = StoreBytes([&](CArchive& ar) {
        ar << CString(u"Hi") << static_cast<LONG>(7) << &b << 2.5;
        // 0x10000 takes the six-byte count form, so the cuts below also fall between the escape
        // FFFF and its DWORD.
        ar.WriteCount(0x10000);
    });
    auto readAll = [](CArchive& ar) {
        CString s;
        LONG l;
        CTestItem* p = nullptr;
        double d;
        // Frees parent and child on both ways out. p is still null when the stream ends before the
        // object was handed over, and then both deletes have nothing to do.
        auto drop = [&] {
            if (p) delete p->m_pChild;
            delete p;
        };
        try {
            ar >> s >> l >> p >> d;
            ar.ReadCount();
        } catch (...) {
            drop();
            // Passed on so that ArchiveCause still sees the exception; drop only cleans up on the
            // way.
            throw;
        }
        drop();
    };
    // The whole stream must load without an exception first, otherwise the loop below could pass
    // for the wrong reason.
    EXPECT_EQ(ArchiveCause([&] { LoadBytes(full, readAll); }), -1);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        EXPECT_EQ(ArchiveCause([&] { LoadBytes(part, readAll); }), CArchiveException::endOfFile) << "cut at " << cut;
    }
    // A damaged string length far beyond the data.
    EXPECT_EQ(ArchiveCause([] {
                  // The DWORD F0 FF FF 0F announces 0x0FFFFFF0 code units, but just one follows.
                  // The outcome has to be endOfFile and not a failed attempt to reserve memory for
                  // the announced length.
                  LoadBytes(Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0x0F, 0x41, 0x00}, [](CArchive& ar) {
                      CString s;
                      ar >> s;
                  });
              }),
              CArchiveException::endOfFile);
}

TEST(Archive, BigObjectAndClassTags)
{
    // One class and 0x7FFF objects bring the numbering up to exactly 0x8000. Plain tags end at
    // 0x7FFE because 0x7FFF is the escape to a DWORD, so the last items and whatever follows need
    // the big form.
    std::vector<CTestItem> items(0x7FFF);
    COther o1, o2;
    Bytes b = StoreBytes([&](CArchive& ar) {
        for (CTestItem& i : items) ar << &i;     // class 1, objects 2 .. 0x8000
        ar << &o1 << &o2;                        // class 0x8001 is new; o1 0x8002, o2 0x8004
        ar << &items.back() << &items.front();  // 0x8000 as big tag, 2 as plain
    });
    // In the big form the class flag moves to the top bit of the DWORD: 01 80 00 80 is 0x80008001,
    // class 0x8001 with the flag. The reference 0x00008000 has bit 15 set merely as part of its
    // number.
    const Bytes tail = {
        0xFF, 0x7F, 0x01, 0x80, 0x00, 0x80, 0x00, 0x00,  // o2: big class tag for class 0x8001, its WORD
        0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00,              // reference to 0x8000
        0x02, 0x00,                                      // reference to 2
    };
    ASSERT_GT(b.size(), tail.size());
    EXPECT_EQ(Bytes(b.end() - static_cast<long>(tail.size()), b.end()), tail);

    LoadBytes(b, [&](CArchive& ar) {
        std::vector<CObject*> read;
        // Four more reads than items: o1, o2 and the two references, which must yield the last and
        // the first item again.
        for (size_t i = 0; i < items.size() + 4; ++i) read.push_back(ar.ReadObject(nullptr));
        EXPECT_TRUE(read[items.size()]->IsKindOf(RUNTIME_CLASS(COther)));
        EXPECT_TRUE(read[items.size() + 1]->IsKindOf(RUNTIME_CLASS(COther)));
        EXPECT_EQ(read[items.size() + 2], read[items.size() - 1]);
        EXPECT_EQ(read[items.size() + 3], read[0]);
        // Stops before the last two entries, as they repeat items already in the list and would be
        // freed twice.
        for (size_t i = 0; i < items.size() + 2; ++i) delete read[i];
    });
}

TEST(Archive, ModeErrors)
{
    // The direction is checked before any data moves: the load has bytes left when it refuses to
    // store, and the store refuses to load although i is a valid target.
    EXPECT_EQ(ArchiveCause([] { LoadBytes(Bytes{1, 2, 3, 4}, [](CArchive& ar) { ar << 1; }); }), CArchiveException::readOnly);
    EXPECT_EQ(ArchiveCause([] {
                  StoreBytes([](CArchive& ar) {
                      int i;
                      ar >> i;
                  });
              }),
              CArchiveException::writeOnly);
}

TEST(Archive, LoadingFlushRepositionsTheFile)
{
    Bytes data = {1, 2, 3, 4, 5, 6};
    CMemFile file(data.data(), static_cast<UINT>(data.size()));
    CArchive ar(&file, CArchive::load);
    WORD w;
    ar >> w;
    // The archive may have buffered more of the file than the two bytes it handed out. Flush sets
    // the file back to the position the reader has reached and drops the buffer; without that, the
    // read after SeekToBegin would give 0x0403 from the old buffer instead of 0x0201.
    ar.Flush();
    EXPECT_EQ(file.GetPosition(), 2u);
    file.SeekToBegin();
    ar >> w;
    EXPECT_EQ(w, 0x0201);
}

TEST(Archive, FileWriteFailurePropagates)
{
    // /dev/full refuses every write with ENOSPC.
    for (UINT size : {100u, 10000u}) {
        CFile f;
        ASSERT_TRUE(f.Open(u"/dev/full", CFile::modeWrite));
        CArchive ar(&f, CArchive::store);
        Bytes junk(size, 0xAB);
        int cause = -1;
        // A small block may wait in the archive's buffer until Close, a large one may reach the
        // file in Write, so both calls stand inside the try. Close is called explicitly to have
        // the error surface here and not be left to the destructor.
        try {
            ar.Write(junk.data(), size);
            ar.Close();
        } catch (CFileException* e) {
            cause = e->m_cause;
            EXPECT_EQ(e->m_lOsError, ENOSPC);
            e->Delete();
        }
        EXPECT_EQ(cause, CFileException::diskFull) << size;
    }
}

TEST(Archive, ClassesOfLoadedModulesAreFoundByName)
{
    // Must be null before the module is loaded, so that the record found afterwards can only come
    // from the module.
    EXPECT_EQ(CRuntimeClass::FromName("CPluginItem"), nullptr);
    void* module = ::dlopen(QANVIS_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    // CPluginItem is not declared in this program, so its value is read through a function that
    // the module exports.
    auto valueOf = reinterpret_cast<LONG (*)(CObject*)>(::dlsym(module, "PluginItemValue"));
    ASSERT_NE(valueOf, nullptr);
    CRuntimeClass* cls = CRuntimeClass::FromName(u"CPluginItem");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->IsDerivedFrom(RUNTIME_CLASS(CObject)));

    Bytes b = Concat({{0xFF, 0xFF, 0x01, 0x00, 0x0B, 0x00}, Ascii("CPluginItem"), {0x2A, 0x00, 0x00, 0x00}});
    CObject* p = nullptr;
    LoadBytes(b, [&](CArchive& ar) { ar >> p; });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetRuntimeClass(), cls);
    EXPECT_EQ(valueOf(p), 42);
    EXPECT_EQ(StoreBytes([&](CArchive& ar) { ar << p; }), b);
    // The destructor's code lives in the module, which therefore has to be still loaded at this
    // point.
    delete p;
}

TEST(ArchiveDates, StatusThenDouble)
{
    CMemFile f;
    {
        CArchive ar(&f, CArchive::store);
        COleDateTime dt(2.5);
        COleDateTimeSpan sp(1.0 / 1440);
        sp.SetStatus(COleDateTimeSpan::invalid);
        ar << dt << sp;
        ar.Close();
    }
    // Each value takes 12 bytes, a LONG status and then a double, hence 24 for the two.
    ASSERT_EQ(f.GetLength(), 24u);
    f.SeekToBegin();
    BYTE b[24];
    f.Read(b, 24);
    // Status 0 and 2.5, whose double ends in 04 40, then the span's status 1. The comparison stops
    // after these 16 bytes; the span's value is checked after loading, and it must survive
    // although the status is invalid.
    const BYTE expected[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0x40, 1, 0, 0, 0};
    EXPECT_EQ(0, memcmp(b, expected, 16));
    f.SeekToBegin();
    CArchive in(&f, CArchive::load);
    COleDateTime dt;
    COleDateTimeSpan sp;
    in >> dt >> sp;
    EXPECT_EQ(dt.m_dt, 2.5);
    EXPECT_EQ(dt.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(sp.GetStatus(), COleDateTimeSpan::invalid);
    EXPECT_DOUBLE_EQ(sp.m_span, 1.0 / 1440);
}

TEST(ArchiveDates, AValueOutsideTheTypesRangeLoadsInvalid)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double value;
        bool dateValid, spanValid;
    };
    // The span's range is wider than the date's: 3615897 is still a valid span, 3615898 is not, on
    // either side of zero. NaN has a row because it compares false with both limits, so a test for
    // "below or above" alone would let it through.
    const Row rows[] = {
        {2.5, true, true},
        {-657434.0, true, true},      // 0100-01-01
        {2958465.5, true, true},      // 9999-12-31 12:00
        {2958467.0, false, true},     // past 9999, a valid span still
        {3615897.0, false, true},
        {3615898.0, false, false},
        {-3615898.0, false, false},
        {1e300, false, false},
        {-1e300, false, false},
        {inf, false, false},
        {-inf, false, false},
        {nan, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        CMemFile f;
        {
            CArchive ar(&f, CArchive::store);
            // written raw, as a foreign or damaged file may hold them: status valid, then the value
            ar << static_cast<LONG>(0) << r.value << static_cast<LONG>(0) << r.value;
            ar.Close();
        }
        f.SeekToBegin();
        CArchive in(&f, CArchive::load);
        COleDateTime dt;
        COleDateTimeSpan sp;
        in >> dt >> sp;
        // The stored status is valid in every row, so an invalid one can only come from checking
        // the value on loading.
        EXPECT_EQ(dt.GetStatus() == COleDateTime::valid, r.dateValid);
        EXPECT_EQ(sp.GetStatus() == COleDateTimeSpan::valid, r.spanValid);
    }
}

TEST(Archive, ReadClassWithoutASchemaPlaceKeepsTheSchema)
{
    Bytes b = StoreBytes([](CArchive& ar) { ar.WriteClass(RUNTIME_CLASS(CVersioned)); });
    LoadBytes(b, [](CArchive& ar) {
        // With no place given for it, the schema stays in the archive until GetObjectSchema takes
        // it. It comes back as 3, without the versionable bit.
        EXPECT_EQ(ar.ReadClass(RUNTIME_CLASS(CVersioned)), RUNTIME_CLASS(CVersioned));
        EXPECT_EQ(ar.GetObjectSchema(), 3u);
        EXPECT_EQ(ar.GetObjectSchema(), static_cast<UINT>(-1));  // taken once
    });
}

TEST(Archive, MappingNullShiftsNoLaterReference)
{
    COther a, c;
    a.m_w = 7;
    c.m_w = 9;
    Bytes b = StoreBytes([&](CArchive& ar) {
        // Both sides map null at the same point. If one counted it and the other did not, the
        // later references would be off by one and the third read would no longer give p1.
        ar.MapObject(nullptr);
        ar << &a << &c << &a << &c;
    });
    LoadBytes(b, [](CArchive& ar) {
        ar.MapObject(nullptr);
        COther *p1 = nullptr, *p2 = nullptr, *p3 = nullptr, *p4 = nullptr;
        ar >> p1 >> p2 >> p3 >> p4;
        // ASSERT leaves just this lambda, which is enough to keep the lines below from using a
        // null pointer.
        ASSERT_NE(p1, nullptr);
        ASSERT_NE(p2, nullptr);
        EXPECT_EQ(p1->m_w, 7);
        EXPECT_EQ(p2->m_w, 9);
        EXPECT_EQ(p3, p1);
        EXPECT_EQ(p4, p2);
        delete p1;
        delete p2;
    });
}

// Storing writes the WORD FFFF before a 32-bit length, as StringForms shows; loading must also
// accept FFFE there. The length here is 3, so reading the WORD as a length would run past the end
// of the data.
TEST(Archive, WideLengthWordFFFEAnnouncesA32BitLength)
{
    // the wide marker FF FE FF, then FF and the word FFFE: the length follows in 32 bits
    const Bytes b = {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
    CString s;
    LoadBytes(b, [&](CArchive& ar) { ar >> s; });
    EXPECT_TRUE(s == CString(u"abc")) << ToUtf8(s);
}
