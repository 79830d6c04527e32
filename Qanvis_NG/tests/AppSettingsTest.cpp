/*
 * Checks how CQanvisApp reads the archive "SETTINGS\APPLICATION" into its members and writes it
 * back, using a registry store of the test's own. Put stores hand-built bytes, LoadSettings turns
 * them into members, SaveSettings writes the members out, and Stored fetches the raw bytes for
 * comparison. First14 and Full build a shorter and a longer archive from the same values, so that
 * absent later fields can be told from damaged ones. After a load that failed on an unreadable
 * store, saving is refused until a load succeeds.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ArchiveBytes.h"
#include "Qanvis.h"
#include "TestRegistry.h"
#include "TestStoreLock.h"

namespace {
// Fields 1 to 14 of "SETTINGS\APPLICATION".
ArchiveBytes First14(int x, int y, int cx, int cy, int counter)
{
    // A point or a size is two integers but one field, which gives the count of fourteen. Nine
    // integers, 36 bytes, come before the first text; the cut positions in the damaged-archive
    // test rest on this order.
    ArchiveBytes a;
    a.Int(3).Int(x).Int(y).Int(7500).Int(1).Int(1).Int(cx).Int(cy).Int(counter).Text(u"1:7:TV");
    a.Int(40).Int(60).Text(u"1:0:19:283D:3FB:1:C00000:0:0:0:").Text(u"Das Erste HD");
    a.Text(u"1:0:2:6F:3FB:1:C00000:0:0:0:").Text(u"Bayern 3").Text(u"1:7:Radio");
    return a;
}

// Appends the list box flag, last news, popup animation, satellite index and mouse-over flag. The
// two favourite ids that SaveSettings writes at the very end are left out, so this too stands for
// an older archive.
ArchiveBytes Full(int x, int y, int cx, int cy, int counter)
{
    ArchiveBytes a = First14(x, y, cx, cy, counter);
    a.Int(1).Text(u"News 12.pdf").Int(2).Text(u"192").Int(1);
    return a;
}

class AppSettingsTest : public testing::Test {
protected:
    // A failed ASSERT_TRUE only leaves Put; the calling test runs on with whatever the store held
    // before.
    void Put(const ArchiveBytes& a) { ASSERT_TRUE(PutArchive(u"SETTINGS", u"APPLICATION", a.bytes)); }
    std::vector<BYTE> Stored() { return GetArchive(u"SETTINGS", u"APPLICATION"); }
    // Declared before m_app, so the test's store is in place when the application object is
    // constructed and outlives it.
    TestRegistry m_registry;
    CQanvisApp m_app;
};
}  // namespace

TEST_F(AppSettingsTest, MissingArchiveKeepsTheConstructorDefaults)
{
    // FALSE here means there is no value at all; an archive that exists but is damaged answers
    // TRUE.
    EXPECT_FALSE(m_app.LoadSettings());
    EXPECT_EQ(m_app.m_szLiveWindow, CSize(150, 150));
    EXPECT_EQ(m_app.m_ptLiveWindow, CPoint(0, 0));
    EXPECT_EQ(m_app.m_nLiveWindowDisplayMode, 5);
    EXPECT_EQ(m_app.m_nVolume, 10000);
    EXPECT_EQ(m_app.m_nStartCounter, 1);
}

TEST_F(AppSettingsTest, FullArchiveWithItsCorrections)
{
    // Three values are out of range: x is negative, y is too large and the width 10 is below the
    // minimum of 50. The height 300 is valid and must come through unchanged.
    Put(Full(-5, 40000, 10, 300, 7));
    ASSERT_TRUE(m_app.LoadSettings());
    EXPECT_EQ(m_app.m_nLiveWindowDisplayMode, 3);
    EXPECT_EQ(m_app.m_ptLiveWindow, CPoint(0, 0));
    EXPECT_EQ(m_app.m_nVolume, 7500);
    EXPECT_TRUE(m_app.m_bLiveWindowHeightAdjust);
    EXPECT_FALSE(m_app.m_bLiveWindowCaption);  // stored 1, never takes effect
    EXPECT_EQ(m_app.m_szLiveWindow, CSize(50, 300));
    EXPECT_EQ(m_app.m_nStartCounter, 7);
    EXPECT_EQ(m_app.m_strTVBouquetID, CString(u"1:7:TV"));
    EXPECT_EQ(m_app.m_ptChooseChannel, CPoint(40, 60));
    EXPECT_EQ(m_app.m_strTVChannelName, CString(u"Das Erste HD"));
    EXPECT_EQ(m_app.m_strRadioChannelName, CString(u"Bayern 3"));
    EXPECT_EQ(m_app.m_strRadioBouquetID, CString(u"1:7:Radio"));
    EXPECT_FALSE(m_app.m_bOldListBoxStyle);  // read and replaced by 0
    EXPECT_EQ(m_app.m_strLastNews, CString(u"News 12.pdf"));
    EXPECT_EQ(m_app.m_strSatIdx, CString(u"192"));
    EXPECT_TRUE(m_app.m_bMouseOverEffect);

    // the edges of the corrections
    Put(Full(32766, 0, 50, 49, 7));
    // 32766 is still accepted as a position, a width of exactly 50 stays, and a height of 49 is
    // raised to 50.
    ASSERT_TRUE(m_app.LoadSettings());
    EXPECT_EQ(m_app.m_ptLiveWindow, CPoint(32766, 0));
    EXPECT_EQ(m_app.m_szLiveWindow, CSize(50, 50));
}

TEST_F(AppSettingsTest, OlderArchiveOfFourteenFieldsLoadsFully)
{
    // Set to values other than the expected ones, to show what a short archive does to absent
    // fields: animation and mouse-over effect go back to 0, while the last news keeps its text.
    m_app.m_bMouseOverEffect = TRUE;
    m_app.m_nPopupAnimation = 2;
    m_app.m_strLastNews = u"kept";
    Put(First14(10, 20, 200, 100, 4));
    ASSERT_TRUE(m_app.LoadSettings());
    EXPECT_EQ(m_app.m_ptLiveWindow, CPoint(10, 20));
    EXPECT_EQ(m_app.m_szLiveWindow, CSize(200, 100));
    EXPECT_EQ(m_app.m_strRadioBouquetID, CString(u"1:7:Radio"));
    EXPECT_FALSE(m_app.m_bOldListBoxStyle);
    EXPECT_EQ(m_app.m_nPopupAnimation, 0);
    EXPECT_FALSE(m_app.m_bMouseOverEffect);
    EXPECT_EQ(m_app.m_strLastNews, CString(u"kept"));
}

// A Fortis group shares its id with the other groups of its satellite: its favourite index is
// stored beside the fields of older archives, which load with none.
TEST_F(AppSettingsTest, TheChosenFortisGroupIsStoredAndOlderArchivesHaveNone)
{
    m_app.m_strTVBouquetID = u"1";
    m_app.m_strTVFavID = u"3";
    m_app.m_strRadioBouquetID = u"2";
    m_app.m_strRadioFavID = u"0";
    ASSERT_TRUE(m_app.SaveSettings());
    ArchiveBytes tail;
    tail.Text(u"3").Text(u"0");
    const std::vector<BYTE> stored = Stored();
    // Without this check, a stored value shorter than the tail would make the iterator below point
    // before its beginning.
    ASSERT_GE(stored.size(), tail.bytes.size());
    EXPECT_TRUE(std::equal(tail.bytes.begin(), tail.bytes.end(), stored.end() - tail.bytes.size()));
    CQanvisApp reloaded;
    ASSERT_TRUE(reloaded.LoadSettings());
    EXPECT_EQ(reloaded.m_strTVBouquetID, CString(u"1"));
    EXPECT_EQ(reloaded.m_strTVFavID, CString(u"3"));
    EXPECT_EQ(reloaded.m_strRadioFavID, CString(u"0"));

    // The same object is loaded again on purpose: it still holds the favourite ids "3" and "0", so
    // empty ones prove that loading an older archive clears them.
    for (const ArchiveBytes& older : {First14(10, 20, 200, 100, 4), Full(10, 20, 200, 100, 4)}) {
        Put(older);
        ASSERT_TRUE(reloaded.LoadSettings());
        EXPECT_EQ(reloaded.m_strTVBouquetID, CString(u"1:7:TV"));
        EXPECT_TRUE(reloaded.m_strTVFavID.IsEmpty());
        EXPECT_TRUE(reloaded.m_strRadioFavID.IsEmpty());
    }
}

TEST_F(AppSettingsTest, DamagedArchiveTakesItsDefaultsAndIsReplacedByTheNextSave)
{
    m_app.m_strTVBouquetID = u"before";
    m_app.m_ptChooseChannel = CPoint(7, 8);
    const ArchiveBytes full = First14(10, 20, 200, 100, 4);
    // cut inside every field of the first fourteen
    for (size_t cut : {size_t(0), size_t(3), size_t(17), size_t(36), size_t(45), full.bytes.size() - 1}) {
        // Cut 0 leaves an empty value and 3 ends inside the first integer. 17 is one byte into the
        // fifth integer, 36 ends just before the first text, and 45 splits the third character of
        // "1:7:TV". The last one drops only the final byte.
        ArchiveBytes damaged = full;
        damaged.Cut(cut);
        Put(damaged);
        m_app.m_strTVChannelName = u"x";
        // The load still answers TRUE. The defaults it falls back to differ from the
        // constructor's: size 50 by 50 instead of 150 by 150, display mode 2 instead of 5, counter
        // 0 instead of 1.
        ASSERT_TRUE(m_app.LoadSettings()) << cut;
        EXPECT_EQ(m_app.m_szLiveWindow, CSize(50, 50)) << cut;
        EXPECT_EQ(m_app.m_nLiveWindowDisplayMode, 2) << cut;
        EXPECT_EQ(m_app.m_nVolume, 10000) << cut;
        EXPECT_EQ(m_app.m_nStartCounter, 0) << cut;
        EXPECT_TRUE(m_app.m_strTVChannelName.IsEmpty()) << cut;
        EXPECT_EQ(m_app.m_strTVBouquetID, CString(u"before")) << cut;  // not reset by a damaged archive
        EXPECT_EQ(m_app.m_ptChooseChannel, CPoint(7, 8)) << cut;
    }
    // a text whose length runs past the bytes
    Put(ArchiveBytes().Int(3).Int(0).Int(0).Int(1).Int(0).Int(0).Int(100).Int(100).Int(5).Raw(
        {0xFF, 0xFE, 0xFF, 200, 'a', 0}));
    ASSERT_TRUE(m_app.LoadSettings());
    // The stored counter 5 was intact and came before the bad text, yet it is dropped too: one
    // unreadable field discards the integers read ahead of it.
    EXPECT_EQ(m_app.m_nStartCounter, 0);
    // the damaged value was read, so the next save replaces it
    ASSERT_TRUE(m_app.SaveSettings());
    CQanvisApp reloaded;
    ASSERT_TRUE(reloaded.LoadSettings());
    EXPECT_EQ(reloaded.m_szLiveWindow, CSize(50, 50));
    // The counter fell back to 0 and the save stored it raised by one.
    EXPECT_EQ(reloaded.m_nStartCounter, 1);
}

TEST_F(AppSettingsTest, StoreWritesEveryFieldWithTheCounterRaised)
{
    Put(Full(100, 200, 300, 400, 7));
    ASSERT_TRUE(m_app.LoadSettings());
    ++m_app.m_nStartCounter;  // as a start does
    m_app.m_bLiveWindowCaption = TRUE;
    ASSERT_TRUE(m_app.SaveSettings());
    EXPECT_FALSE(m_app.m_bLiveWindowCaption);
    // Saving writes the counter plus one but leaves the member alone: 7 is loaded, the start makes
    // it 8, and 9 goes into the archive.
    EXPECT_EQ(m_app.m_nStartCounter, 8);
    ArchiveBytes expected;
    expected.Int(3).Int(100).Int(200).Int(7500).Int(1).Int(1).Int(300).Int(400).Int(9).Text(u"1:7:TV");
    expected.Int(40).Int(60).Text(u"1:0:19:283D:3FB:1:C00000:0:0:0:").Text(u"Das Erste HD");
    expected.Text(u"1:0:2:6F:3FB:1:C00000:0:0:0:").Text(u"Bayern 3").Text(u"1:7:Radio");
    // The list box flag was stored as 1, but loading replaced it by 0, and that is what is written
    // back.
    expected.Int(0).Text(u"News 12.pdf").Int(2).Text(u"192").Int(1);
    expected.Text(u"").Text(u"");  // no Fortis group chosen
    EXPECT_EQ(Stored(), expected.bytes);
    // the caption flag written at exit reads back as 0
    CQanvisApp next;
    ASSERT_TRUE(next.LoadSettings());
    EXPECT_FALSE(next.m_bLiveWindowCaption);
    EXPECT_EQ(next.m_nStartCounter, 9);
}

TEST_F(AppSettingsTest, UnreadableStoreIsNeverSavedOver)
{
    Put(Full(1, 2, 300, 400, 7));
    const std::vector<BYTE> before = Stored();
    // The store is reset before the lock is taken, so that the load below has to go to the locked
    // store.
    RegistryStoreReset();
    {
        TestStoreLock lock(m_registry.path().string(), TestStoreLock::Exclusive);
        ASSERT_TRUE(lock.Holding());
        EXPECT_FALSE(m_app.LoadSettings());
        EXPECT_EQ(m_app.m_szLiveWindow, CSize(150, 150));  // members unchanged
        EXPECT_EQ(lock.Release(), 0);
    }
    RegistryStoreReset();  // no pause before the next try
    // The lock is gone by now, so the refusal comes from the failed load that the application
    // remembers. Writing here would replace the user's settings with constructor defaults.
    EXPECT_FALSE(m_app.SaveSettings());
    EXPECT_EQ(Stored(), before);
    // once it reads again, saving works
    ASSERT_TRUE(m_app.LoadSettings());
    EXPECT_TRUE(m_app.SaveSettings());
}

TEST_F(AppSettingsTest, SaveAllSettingsAnswersForTheReceiverSettings)
{
    EXPECT_TRUE(m_app.SaveAllSettings());
    EXPECT_FALSE(Stored().empty());
    EXPECT_FALSE(GetArchive(u"SETTINGS", u"CHANNELHISTORY").empty());

    // receiver settings that could not be read are not written over: the whole save reports it,
    // while the other settings are still saved
    ASSERT_TRUE(PutArchive(u"SETTINGS", u"APPLICATION", {}));
    {
        // The inner block ends the file object's life before the receiver settings are read.
        CRegFile file;
        ASSERT_TRUE(file.Open(CReceiverSettings::szRegistryLocation, CRegFile::modeWriteReg, nullptr));
        const BYTE garbage[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
        file.Write(garbage, sizeof garbage);
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_FALSE(m_app.m_ReceiverSettings.LoadSettings());
    // The application archive was emptied above and would load with volume 10000, so finding 1234
    // proves that the failing save still wrote it.
    m_app.m_nVolume = 1234;
    EXPECT_FALSE(m_app.SaveAllSettings());
    CQanvisApp reloaded;
    ASSERT_TRUE(reloaded.LoadSettings());
    EXPECT_EQ(reloaded.m_nVolume, 1234);
}
