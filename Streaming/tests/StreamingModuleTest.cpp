/*
 * Checks the runtime class registry and start-up of the streaming module. The first test looks up
 * each class by name, compares its schema and base class, then creates and deletes an object
 * through it; the second calls start-up twice before one shutdown.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Channel.h"
#include "StreamingModule.h"

TEST(StreamingModule, SerialisableClassesAreRegisteredAtLoad)
{
    struct Row {
        const char* name;
        const char* base;
        UINT schema;
    };
    const Row rows[] = {
        {"CBouquet", "CDragDropObject", 0}, {"CBouquetArray", "CObject", 0}, {"CChannel", "CDragDropObject", 0},
        {"CChannelArray", "CObject", 0},    {"CEPG", "CDragDropObject", 1},  {"CPID", "CDragDropObject", 0},
        {"CPIDArray", "CObject", 0},        {"CRecordInfo", "CObject", 10},  {"CRecordInfoArray", "CObject", 0},
        {"CStreamSettings", "CObject", 0},
    };
    for (const Row& r : rows) {
        CRuntimeClass* rc = CRuntimeClass::FromName(r.name);
        // An assertion that ends the test, since the lines below dereference rc; the streamed name
        // tells which row failed.
        ASSERT_NE(rc, nullptr) << r.name;
        EXPECT_EQ(rc->m_wSchema, r.schema) << r.name;
        ASSERT_NE(rc->m_pBaseClass, nullptr) << r.name;
        EXPECT_STREQ(rc->m_pBaseClass->m_lpszClassName, r.base) << r.name;
        // dynamically creatable: the default constructor runs
        CObject* made = rc->CreateObject();
        ASSERT_NE(made, nullptr) << r.name;
        EXPECT_TRUE(made->IsKindOf(rc));
        delete made;
    }
    EXPECT_EQ(CString(CChannel::COMMENTID), u"0:0:0:0:0:0:0:");
}

TEST(StreamingModule, InitializeLoadsTheBuiltInLogosOnce)
{
    EXPECT_TRUE(InitializeStreaming());
    // Repeating the call with no TerminateStreaming between must still report success.
    EXPECT_TRUE(InitializeStreaming());
    TerminateStreaming();
}
