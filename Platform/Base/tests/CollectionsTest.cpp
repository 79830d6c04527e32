/*
 * Checks the array and pointer-map classes against exact sizes, contents and archive bytes. Each
 * test builds its own containers, so none depends on another having run. Array storage is watched
 * through a small derived probe, and refused arguments through a helper that turns the thrown
 * exception into a bool. The archive tests store into a byte buffer and load it back, then feed in
 * short or damaged bytes and compare the cause of the exception.
 */
#include <gtest/gtest.h>

#include <set>

#include "ArchiveTestUtil.h"

namespace {

template <class T, class A> struct Probe : CArray<T, A> {
    INT_PTR Capacity() const { return this->m_nMaxSize; }
};

// True only for CInvalidArgException; another exception type passes through and fails the test.
// The exception arrives as a pointer, so the handler must release it with Delete.
template <typename F> bool InvalidArg(F&& f)
{
    try {
        f();
    } catch (CInvalidArgException* e) {
        e->Delete();
        return true;
    }
    return false;
}

}  // namespace

TEST(CArray, GrowthSteps)
{
    struct Row {
        INT_PTR count, capacityAfterAdd;
    };
    // Growth is an eighth of the size, held between 4 and 1024: 100 adds 12, 16 would add 2 but
    // gets 4, 10000 would add 1250 but gets 1024.
    for (Row r : {Row{100, 112}, Row{16, 20}, Row{10000, 11024}, Row{3, 7}}) {
        Probe<int, int> a;
        a.SetSize(r.count, 0);
        ASSERT_EQ(a.Capacity(), r.count);
        a.Add(1);
        EXPECT_EQ(a.Capacity(), r.capacityAfterAdd) << r.count;
        EXPECT_EQ(a.GetSize(), r.count + 1);
    }
    Probe<int*, int*> p;
    // The value 8 is just a non-null pattern and is not dereferenced. Writing index 5 of an empty
    // array gives size 6, with slots 0 to 4 cleared.
    p.SetAtGrow(5, reinterpret_cast<int*>(8));
    EXPECT_EQ(p.GetSize(), 6);
    EXPECT_EQ(p.Capacity(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], nullptr);
    p.SetSize(2);
    EXPECT_EQ(p.Capacity(), 6);  // shrinking keeps the storage
    p.SetSize(4);
    EXPECT_EQ(p[3], nullptr);
    // Size zero releases the storage, unlike the shrink to 2 above.
    p.SetSize(0);
    EXPECT_EQ(p.GetData(), nullptr);
    EXPECT_EQ(p.GetUpperBound(), -1);
}

TEST(CArray, InsertRemoveAndErrors)
{
    CArray<int, int> a;
    for (int i = 0; i < 5; ++i) a.Add(i);  // 0 1 2 3 4
    a.InsertAt(1, 9, 2);                    // 0 9 9 1 2 3 4
    a.RemoveAt(4, 2);                       // 0 9 9 1 4
    // The size is 5, so the index is 8: slots 5 to 7 are filled with zeros and the size becomes 8
    // + 2 = 10.
    a.InsertAt(a.GetSize() + 3, 7, 2);      // ... 0 0 0 7 7
    const int expected[] = {0, 9, 9, 1, 4, 0, 0, 0, 7, 7};
    ASSERT_EQ(a.GetSize(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], expected[i]) << i;
    // An index equal to the size is accepted when the count is zero.
    a.RemoveAt(a.GetSize(), 0);
    EXPECT_EQ(a.GetSize(), 10);

    CArray<int, int> b;
    b.Add(5);
    b.InsertAt(0, &a);
    EXPECT_EQ(b.GetSize(), 11);
    EXPECT_EQ(b[1], 9);
    EXPECT_EQ(b[10], 5);
    // Copying an array onto itself must leave it intact, not empty it first.
    b.Copy(b);
    EXPECT_EQ(b.GetSize(), 11);

    const INT_PTR n = a.GetSize();
    EXPECT_TRUE(InvalidArg([&] { a.GetAt(-1); }));
    EXPECT_TRUE(InvalidArg([&] { a.GetAt(n); }));
    EXPECT_TRUE(InvalidArg([&] { a.SetAt(n, 1); }));
    EXPECT_TRUE(InvalidArg([&] { a.ElementAt(-1); }));
    EXPECT_TRUE(InvalidArg([&] { a[n] = 1; }));
    EXPECT_TRUE(InvalidArg([&] { a.RemoveAt(0, n + 1); }));
    EXPECT_TRUE(InvalidArg([&] { a.RemoveAt(-1, 0); }));
    EXPECT_TRUE(InvalidArg([&] { a.RemoveAt(1, -1); }));
    // A count of zero is refused here, though RemoveAt accepts it.
    EXPECT_TRUE(InvalidArg([&] { a.InsertAt(0, 1, 0); }));
    EXPECT_TRUE(InvalidArg([&] { a.InsertAt(-1, 1, 1); }));
    EXPECT_TRUE(InvalidArg([&] { a.InsertAt(0, nullptr); }));
    EXPECT_TRUE(InvalidArg([&] { a.SetSize(-1); }));
    EXPECT_TRUE(InvalidArg([&] { a.SetAtGrow(-1, 0); }));
    EXPECT_TRUE(InvalidArg([&] { a.Append(a); }));
    EXPECT_EQ(a.GetSize(), n);  // nothing changed by the refused calls
}

TEST(CArray, StringElementsSurviveMoves)
{
    CStringArray a;
    for (int i = 0; i < 40; ++i) {
        CString s;
        s.Format(u"%s%d", i % 2 ? u"a long string beyond the small buffer " : u"s", i);
        a.Add(s);
        // Adding an element of the array itself while it reallocates.
        a.Add(a[0]);
    }
    // 80 strings plus 3 minus 2 leaves 81, and inserting the array into itself doubles that to
    // 162. Old element 3, the last "inserted", then sits at 1 + 80 + 3 - 0 = 84, behind the
    // inserted block.
    a.InsertAt(3, CString(u"inserted"), 3);
    a.RemoveAt(0, 2);
    a.InsertAt(1, &a);
    a.FreeExtra();
    ASSERT_EQ(a.GetSize(), 162);
    EXPECT_EQ(ToUtf8(a[0]), "a long string beyond the small buffer 1");
    EXPECT_EQ(ToUtf8(a[1]), "a long string beyond the small buffer 1");
    EXPECT_EQ(ToUtf8(a[84]), "inserted");
    EXPECT_EQ(ToUtf8(a[161]), "s0");

    CStringArray copy(a);
    a.RemoveAll();
    EXPECT_EQ(copy.GetSize(), 162);
    EXPECT_EQ(ToUtf8(copy[1]), "a long string beyond the small buffer 1");
}

TEST(CArray, Serialize)
{
    CArray<int, int> a;
    a.Add(1);
    a.Add(-2);
    Bytes b = StoreBytes([&](CArchive& ar) { a.Serialize(ar); });
    // A two-byte count comes first, then four bytes per int, low byte first.
    EXPECT_EQ(b, (Bytes{0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
    CArray<int, int> back;
    // Loading must replace this element, not append to it.
    back.Add(99);
    LoadBytes(b, [&](CArchive& ar) { back.Serialize(ar); });
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back[1], -2);

    CStringArray s;
    s.Add(u"eins");
    s.Add(CString(u"zwei"));
    CStringArray sBack;
    LoadBytes(StoreBytes([&](CArchive& ar) { s.Serialize(ar); }), [&](CArchive& ar) { sBack.Serialize(ar); });
    ASSERT_EQ(sBack.GetSize(), 2);
    EXPECT_EQ(ToUtf8(sBack[1]), "zwei");

    // Truncated, and a damaged count far beyond the data.
    EXPECT_EQ(ArchiveCause([&] { LoadBytes(Bytes(b.begin(), b.end() - 1), [&](CArchive& ar) { back.Serialize(ar); }); }),
              CArchiveException::endOfFile);
    // FF FF announces a 32-bit count, here 0x7FFFFFFE, with just four bytes of data behind it.
    EXPECT_EQ(ArchiveCause([&] {
                  LoadBytes(Bytes{0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4}, [&](CArchive& ar) { back.Serialize(ar); });
              }),
              CArchiveException::endOfFile);
    // Addresses are not loaded into a pointer array.
    CArray<void*, void*> p;
    EXPECT_EQ(ArchiveCause([&] { LoadBytes(Bytes{0x01, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, [&](CArchive& ar) { p.Serialize(ar); }); }),
              CArchiveException::genericException);
}

TEST(CArray, IsACObjectAndSerializesThroughIt)
{
    // Arrays derived from CArray are deleted and archived through CObject pointers.
    CArray<int, int> a;
    a.Add(7);
    CObject& object = a;
    EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CObject)));
    CArray<int, int> back;
    CObject& backObject = back;
    LoadBytes(StoreBytes([&](CArchive& ar) { object.Serialize(ar); }), [&](CArchive& ar) { backObject.Serialize(ar); });
    ASSERT_EQ(back.GetSize(), 1);
    EXPECT_EQ(back[0], 7);
    CObject* owned = new CStringArray;
    static_cast<CStringArray*>(owned)->Add(u"freed through the base");
    delete owned;
}

TEST(CMapPtrToPtr, SetLookupRemoveIterate)
{
    CMapPtrToPtr m(10);
    EXPECT_EQ(m.GetStartPosition(), nullptr);
    std::vector<int> keys(100);
    // Each value is derived from its key, so the loop below can check pairs in whatever order they
    // come.
    for (int& k : keys) m.SetAt(&k, &k + 1);
    m.SetAt(&keys[0], nullptr);
    EXPECT_EQ(m.GetCount(), 100);
    // Starts non-null, so the null seen afterwards must come from Lookup.
    void* v = &v;
    EXPECT_TRUE(m.Lookup(&keys[0], v));
    EXPECT_EQ(v, nullptr);
    // This also removes key 0, whose value was overwritten with null and would break the pair
    // check below.
    for (size_t i = 0; i < keys.size(); i += 2) EXPECT_TRUE(m.RemoveKey(&keys[i]));
    EXPECT_FALSE(m.RemoveKey(&keys[0]));
    EXPECT_FALSE(m.Lookup(&keys[0], v));

    std::set<void*> seen;
    // GetNextAssoc advances pos and sets it to null after the last pair; the set exposes a key
    // visited twice.
    for (POSITION pos = m.GetStartPosition(); pos;) {
        void *key, *value;
        m.GetNextAssoc(pos, key, value);
        EXPECT_EQ(value, static_cast<int*>(key) + 1);
        EXPECT_TRUE(seen.insert(key).second);
    }
    EXPECT_EQ(seen.size(), 50u);
    m.RemoveAll();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.GetStartPosition(), nullptr);
}
