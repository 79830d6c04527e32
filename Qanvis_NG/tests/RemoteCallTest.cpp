#include <gtest/gtest.h>

#include <thread>

#include "CoreComVariant.h"
#include "CoreTools.h"
#include "Qanvis.h"
#include "RemoteCall.h"
#include "TestRegistry.h"

namespace {
double ElementDouble(SAFEARRAY** array, LONG index)
{
    VARIANT v;
    VariantInit(&v);
    if (!CCoreTools::GetVariantParamFromSafeArray(array, index, v)) return -1;
    const double d = v.vt == VT_R8 ? v.dblVal : -1;
    VariantClear(&v);
    return d;
}
LONG ElementInt(SAFEARRAY** array, LONG index)
{
    VARIANT v;
    VariantInit(&v);
    if (!CCoreTools::GetVariantParamFromSafeArray(array, index, v)) return -1;
    const LONG n = v.vt == VT_I4 ? v.lVal : -1;
    VariantClear(&v);
    return n;
}
}  // namespace

// A plug-in thread reads the receiver time: the time and "answered", in a new array.
TEST(RemoteCallTest, ReceiverTimeFromAWorker)
{
    TestRegistry registry;
    CQanvisApp app;
    app.StoreReceiverTime(46000.5);
    for (bool withInput : {false, true}) {
        SCOPED_TRACE(withInput);
        SAFEARRAY* params = nullptr;
        if (withInput) ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(LONG(7))));
        HRESULT hr = E_UNEXPECTED;
        std::thread worker([&] { hr = app.RemoteExecute(REMOTEACTION::GetReceiverTime, &params); });
        worker.join();
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(CCoreTools::GetSafeArrayParamCount(params), 2);
        EXPECT_DOUBLE_EQ(ElementDouble(&params, 0), 46000.5);
        EXPECT_EQ(ElementInt(&params, 1), 1);
        CCoreTools::DestroySafeArray(&params);
    }
    // Without an array there is nowhere to put the results.
    EXPECT_EQ(app.RemoteExecute(REMOTEACTION::GetReceiverTime, nullptr), E_FAIL);
}

TEST(RemoteCallTest, UnknownActionsLeaveNoArray)
{
    TestRegistry registry;
    CQanvisApp app;
    for (int action : {0, 8, 19, 26, -1, -4}) {
        SCOPED_TRACE(action);
        SAFEARRAY* params = nullptr;
        ASSERT_TRUE(CCoreTools::AddVariantParamToSafeArray(&params, CCoreComVariant(LONG(1))));
        EXPECT_EQ(app.RemoteExecute(action, &params), E_NOINTERFACE);
        EXPECT_EQ(params, nullptr);
    }
}
