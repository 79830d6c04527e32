/*
 * Pins down what callers of Com.h rely on: vtable order, GUID text, BSTR layout, variant copies
 * and safe arrays. The tests share no state and build what they need on the stack or through the
 * calls under test. Ownership of objects shows in the reference count of Counted, which rises when
 * a variant or array takes a copy and falls when it lets go. For strings and byte arrays the copy
 * is read again after its source was cleared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Com.h"

namespace {
// An object that counts its references, to see that arrays and variants release what they hold.
struct Counted : public IUnknown {
    // Starts at 1 for the test that owns the object on its stack. Release only counts and deletes
    // nothing, so the count can still be read after the last holder has let go.
    int refs = 1;
    // Answers any interface id with itself and counts the reference handed out.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = this;
        ++refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
};

// IUnknown's three methods sit in the first three vtable slots, as a COM caller expects.
TEST(ComInterfaces, VtableOrderIsTheComOrder)
{
    // Each method returns a different number, so the result of a call through a slot tells which
    // method sits there.
    struct Probe : public IClassFactory {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return 1; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 3; }
        HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return 4; }
        HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return 5; }
    } probe;
    using Slot0 = HRESULT (*)(void*, REFIID, void**);
    using SlotN = long (*)(void*);
    // The vtable pointer is the first thing in the object. Calling a slot as a plain function
    // works because the object pointer is then passed as the first argument, where the method
    // expects its this.
    void** vtable = *reinterpret_cast<void***>(&probe);
    EXPECT_EQ(reinterpret_cast<Slot0>(vtable[0])(&probe, IID_IUnknown, nullptr), 1);
    EXPECT_EQ(static_cast<ULONG>(reinterpret_cast<SlotN>(vtable[1])(&probe)), 2u);
    EXPECT_EQ(static_cast<ULONG>(reinterpret_cast<SlotN>(vtable[2])(&probe)), 3u);
    using Slot3 = HRESULT (*)(void*, IUnknown*, REFIID, void**);
    using Slot4 = HRESULT (*)(void*, BOOL);
    // IClassFactory's own methods follow the three inherited ones, in slots 3 and 4.
    EXPECT_EQ(reinterpret_cast<Slot3>(vtable[3])(&probe, nullptr, IID_IUnknown, nullptr), 4);
    EXPECT_EQ(reinterpret_cast<Slot4>(vtable[4])(&probe, TRUE), 5);
}

TEST(ComGuid, TextRoundTripAndRefusals)
{
    GUID g{};
    ASSERT_EQ(CLSIDFromString(u"{8497F480-F6AA-489F-B4CF-C29D203BB895}", &g), S_OK);
    EXPECT_EQ(g.Data1, 0x8497F480u);
    EXPECT_EQ(g.Data2, 0xF6AA);
    EXPECT_EQ(g.Data3, 0x489F);
    // Data4 takes the last two groups byte by byte in text order, B4 CF and then C2 9D 20 3B B8
    // 95, so index 0 is B4 and index 7 is 95.
    EXPECT_EQ(g.Data4[0], 0xB4);
    EXPECT_EQ(g.Data4[7], 0x95);
    // 32 hex digits, 4 dashes and 2 braces make 38 characters; the terminator makes 39, and the
    // returned length counts it too.
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{8497F480-F6AA-489F-B4CF-C29D203BB895}");
    EXPECT_EQ(StringFromGUID2(g, text, 38), 0);  // too small: nothing written

    GUID lower{};
    // Lower-case digits are read as well, although the text written out is upper case.
    EXPECT_EQ(CLSIDFromString(u"{8497f480-f6aa-489f-b4cf-c29d203bb895}", &lower), S_OK);
    EXPECT_EQ(lower, g);
    // In order: no braces, one digit short, one digit too many, a wrong separator, a letter that
    // is no hex digit, and nothing at all.
    for (const char16_t* bad : {u"8497F480-F6AA-489F-B4CF-C29D203BB895", u"{8497F480-F6AA-489F-B4CF-C29D203BB89}",
                                u"{8497F480-F6AA-489F-B4CF-C29D203BB8955}", u"{8497F480-F6AA+489F-B4CF-C29D203BB895}",
                                u"{8497F480-F6AA-489F-B4CF-C29D203BB8G5}", u""}) {
        EXPECT_EQ(CLSIDFromString(bad, &g), CO_E_CLASSSTRING) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    }
    EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
}

TEST(ComBstr, LengthPrefixedWithTerminatorAndEmbeddedNulls)
{
    // The length is passed because the text holds a null: counting up to it would stop after "ab".
    // Five characters of two bytes give the 10 bytes checked below.
    BSTR b = SysAllocStringLen(u"ab\0cd", 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 5u);
    EXPECT_EQ(SysStringByteLen(b), 10u);
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<BYTE*>(b) - 4, 4);
    EXPECT_EQ(prefix, 10u);  // the byte count right before the text
    // Index 3 lies behind the embedded null, so the copy went by the count and not up to the first
    // null.
    EXPECT_EQ(b[3], u'c');
    EXPECT_EQ(b[5], 0);
    SysFreeString(b);

    // An empty text still yields a real BSTR that has to be freed, while a null source yields
    // null.
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    // A byte-length BSTR with an odd count keeps its count and is still terminated.
    BSTR odd = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    // Compares four bytes, so the null after the three of the text is checked too.
    EXPECT_EQ(std::memcmp(odd, "xyz\0", 4), 0);
    SysFreeString(odd);
}

TEST(ComVariant, CopyIsDeepAndClearReleases)
{
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"Text");
    VARIANT b;
    VariantInit(&b);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Two separate strings: if both variants shared one, clearing both would free it twice.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(std::u16string(b.bstrVal), u"Text");
    VariantClear(&a);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(b.bstrVal), u"Text");  // the copy stays
    VariantClear(&b);

    Counted obj;
    VARIANT u;
    VariantInit(&u);
    u.vt = VT_UNKNOWN;
    u.punkVal = &obj;
    // Storing the pointer in the variant counts nothing, so the variant's reference is added by
    // hand. The count goes from 1 to 2, the copy makes it 3, and the two clears bring it back to
    // 1.
    obj.AddRef();
    VARIANT u2;
    VariantInit(&u2);
    VariantCopy(&u2, &u);
    EXPECT_EQ(obj.refs, 3);
    VariantClear(&u);
    VariantClear(&u2);
    EXPECT_EQ(obj.refs, 1);
}

TEST(ComSafeArray, VectorOfVariantsGrowsShrinksAndFreesItsElements)
{
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(sa), 1u);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    // Both start with a value other than the expected one, so a call that leaves its output
    // untouched is noticed. With no elements the upper bound is the lower bound minus one, here
    // -1.
    LONG lower = -1, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(sa, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, -1);

    Counted obj;
    SAFEARRAYBOUND three{3, 0};
    ASSERT_EQ(SafeArrayRedim(sa, &three), S_OK);
    VARIANT v;
    VariantInit(&v);
    // This variant only borrows the object, without a reference of its own, so it must not be
    // cleared. The count of 2 below is the test's reference plus the array's.
    v.vt = VT_UNKNOWN;
    v.punkVal = &obj;
    LONG i2 = 2;
    ASSERT_EQ(SafeArrayPutElement(sa, &i2, &v), S_OK);  // the array holds its own reference
    EXPECT_EQ(obj.refs, 2);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"one");
    LONG i0 = 0;
    ASSERT_EQ(SafeArrayPutElement(sa, &i0, &text), S_OK);
    // Clearing the source before reading the element back shows that the array keeps its own copy
    // of the string.
    VariantClear(&text);

    VARIANT out;
    ASSERT_EQ(SafeArrayGetElement(sa, &i0, &out), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"one");
    // The element was handed out as a copy, which the caller has to clear.
    VariantClear(&out);
    LONG i1 = 1;
    ASSERT_EQ(SafeArrayGetElement(sa, &i1, &out), S_OK);
    EXPECT_EQ(out.vt, VT_EMPTY);  // new elements are empty

    // Three elements from 0 end at index 2, so 3 is the first index past the end.
    LONG bad = 3;
    EXPECT_EQ(SafeArrayGetElement(sa, &bad, &out), DISP_E_BADINDEX);
    bad = -1;
    EXPECT_EQ(SafeArrayPutElement(sa, &bad, &v), DISP_E_BADINDEX);

    SAFEARRAYBOUND two{2, 0};
    ASSERT_EQ(SafeArrayRedim(sa, &two), S_OK);  // the dropped element is released
    EXPECT_EQ(obj.refs, 1);
    // Stores the object at index 2 again, so that destroying the array has a reference to release.
    ASSERT_EQ(SafeArrayRedim(sa, &three), S_OK);
    ASSERT_EQ(SafeArrayPutElement(sa, &i2, &v), S_OK);
    EXPECT_EQ(obj.refs, 2);
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
    EXPECT_EQ(obj.refs, 1);
}

TEST(ComSafeArray, LockedArraysAreNotDestroyedOrResized)
{
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, 4);
    void* data = nullptr;
    // Access locks the array until the matching unaccess; the refused resize and destroy must
    // leave it intact, as the reads further down show.
    ASSERT_EQ(SafeArrayAccessData(sa, &data), S_OK);
    std::memcpy(data, "abcd", 4);
    SAFEARRAYBOUND eight{8, 0};
    EXPECT_EQ(SafeArrayRedim(sa, &eight), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
    // The single lock is already gone, so a second unaccess has nothing to undo.
    EXPECT_EQ(SafeArrayUnaccessData(sa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayGetElemsize(sa), 1u);
    BYTE c = 0;
    LONG i3 = 3;
    // For a byte array the element arrives as a bare BYTE, not wrapped in a variant.
    EXPECT_EQ(SafeArrayGetElement(sa, &i3, &c), S_OK);
    EXPECT_EQ(c, 'd');
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
}

TEST(ComSafeArray, TwoDimensionsAreCreatedButNotIndexedByOneIndex)
{
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 0}};
    SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(sa), 2u);
    LONG i = 0;
    VARIANT out;
    // One index cannot name an element of a two-dimensional array, so the call refuses it although
    // 0 lies within both bounds.
    EXPECT_EQ(SafeArrayGetElement(sa, &i, &out), DISP_E_BADINDEX);
    SAFEARRAYBOUND one{1, 0};
    EXPECT_EQ(SafeArrayRedim(sa, &one), DISP_E_BADINDEX);
    LONG upper = 0;
    // Dimensions count from 1, so 3 is one beyond the last.
    EXPECT_EQ(SafeArrayGetUBound(sa, 3, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);

    EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 1), nullptr);  // no such element type
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, 0xFFFFFFFFu), nullptr);  // beyond what is allowed
}

TEST(ComSafeArray, NestedByteArrayInAVariantIsCopiedAndFreed)
{
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
    std::memcpy(bytes->pvData, "xyz", 3);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    // The variant owns the array from here on: clearing it frees the bytes, and the test destroys
    // nothing itself.
    v.parray = bytes;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    ASSERT_NE(copy.parray, bytes);
    EXPECT_EQ(std::memcmp(copy.parray->pvData, "xyz", 3), 0);
    VariantClear(&v);
    EXPECT_EQ(std::memcmp(copy.parray->pvData, "xyz", 3), 0);
    VariantClear(&copy);
}
}  // namespace

// A descriptor a caller laid out itself (as a host written apart from us may hand one over): no
// type word in front, so its element type comes from its feature bits and nothing in front of it
// is read or freed.
TEST(ComSafeArray, ACallersOwnDescriptorIsReadByItsFeatureBits)
{
    struct alignas(16) Block {
        VARTYPE before[8];  // what lies in front of the descriptor: a type word that must not be read
        SAFEARRAY sa;
    } block{};
    // If the word in front were read, the type would come out as VT_BSTR instead of the VT_VARIANT
    // expected below.
    for (VARTYPE& v : block.before) v = VT_BSTR;
    VARIANT items[2];
    VariantInit(&items[0]);
    VariantInit(&items[1]);
    items[0].vt = VT_I4;
    items[0].lVal = 7;
    items[1].vt = VT_I4;
    items[1].lVal = 9;
    block.sa.cDims = 1;
    // FADF_STATIC marks memory that belongs to the caller; FADF_VARIANT is what tells the element
    // type.
    block.sa.fFeatures = FADF_STATIC | FADF_VARIANT;
    block.sa.cbElements = sizeof(VARIANT);
    block.sa.pvData = items;
    block.sa.rgsabound[0] = SAFEARRAYBOUND{2, 0};

    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(&block.sa, &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    LONG at = 1;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(SafeArrayGetElement(&block.sa, &at, &out), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 9);
    VariantClear(&out);
    VARIANT holder, dup;
    VariantInit(&holder);
    VariantInit(&dup);
    holder.vt = VT_ARRAY | VT_VARIANT;
    holder.parray = &block.sa;
    ASSERT_EQ(VariantCopy(&dup, &holder), S_OK);
    ASSERT_EQ(SafeArrayGetVartype(dup.parray, &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    // Clears only the copy. The holder is left alone, since its array is the descriptor on this
    // test's stack.
    EXPECT_EQ(VariantClear(&dup), S_OK);

    // Plain bytes without any type bit: no type to tell, and the caller's memory is never resized.
    block.sa.fFeatures = FADF_STATIC;
    EXPECT_NE(SafeArrayGetVartype(&block.sa, &vt), S_OK);
    SAFEARRAYBOUND bigger{4, 0};
    EXPECT_NE(SafeArrayRedim(&block.sa, &bigger), S_OK);
    EXPECT_EQ(block.sa.pvData, static_cast<void*>(items));
    EXPECT_EQ(SafeArrayDestroy(&block.sa), S_OK);  // nothing of the caller's is freed
}
