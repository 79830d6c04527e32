// The record plan's three store values for tests: write a plan as another plug-in would, and
// read back what a plug-in stored.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "RecordInfoArray.h"
#include "RegFile.h"

template <typename Object> void StorePlanValue(LPCTSTR path, Object& object)
{
    CRegFile file;
    ASSERT_TRUE(file.Open(path, CRegFile::modeWriteReg, nullptr));
    CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
    object.Serialize(ar);
    ar.Close();
    ASSERT_TRUE(file.Commit());
}

// The list a value holds (empty when it is not stored).
inline CRecordInfoArray ReadPlanList(LPCTSTR path)
{
    CRecordInfoArray list;
    CRegFile file;
    if (!file.Open(path, CRegFile::modeReadReg, nullptr)) return list;
    CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
    list.Serialize(ar);
    return list;
}

// All three values: the dated entries, the periodic templates and the defaults record.
inline void StorePlan(std::initializer_list<CRecordInfo> dated, std::initializer_list<CRecordInfo> periodic,
                      const CRecordInfo& defaults = CRecordInfo())
{
    CRecordInfoArray records, periodicals;
    for (const auto& r : dated) records.Add(new CRecordInfo(r));
    for (const auto& r : periodic) periodicals.Add(new CRecordInfo(r));
    CRecordInfo last(defaults);
    StorePlanValue(u"SETTINGS\\RecordingInfo", records);
    StorePlanValue(u"SETTINGS\\RecordingInfoPeriodicals", periodicals);
    StorePlanValue(u"SETTINGS\\LastRecordingInfo", last);
}
