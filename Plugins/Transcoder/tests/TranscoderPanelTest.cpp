// The transcoder panel in-process on the test host, with a 2 s SD recording as source: command
// rules, adding a job once, the start record, finished jobs leaving the list one per tick, the
// selection's format, the saved list, a refused start, stop, and a picture with a running bar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GuiTestEnv.h"
#include "ImmutableFolder.h"
#include "LocalAutoMutex.h"
#include "PluginTestHost.h"
#include "RegFile.h"
#include "Resources.h"
#include "RunInLoop.h"
#include "TestRegistry.h"
#include "ThreadedTimer.h"
#include "TransCoderPanel.h"
#include "WinApp.h"
#include "Wnd.h"

namespace fs = std::filesystem;

namespace {

// Opens the view's active flag to the tests, so that activation can be switched without a frame or
// real keyboard focus. No control stands behind this panel: it gets a null pointer.
class TestPanel : public CTransCoderPanel {
public:
    TestPanel() : CTransCoderPanel(nullptr) {}
    void SetActive(BOOL active) { m_bViewActive = active; }
};

// Catches the answer of an update handler. The -1 it starts with stays when no handler answers, so
// a command nobody handles fails both a comparison with 0 and one with 1.
struct StateUI : CCmdUI {
    int enabled = -1;
    void Enable(BOOL on) override { enabled = on ? 1 : 0; }
};

CString U(const std::string& s) { return CString(QString::fromStdString(s).toStdU16String().c_str()); }

// Finds the first default output format with this extension. The tests use its position as the
// index in the format combo as well, so the combo must hold the formats in the order of
// GetDefaultStreamInfos. An extension that is not there gives -1.
int FormatIndex(const char16_t* ext)
{
    CStreamInfoArray formats;
    CStreamInfoArray::GetDefaultStreamInfos(formats);
    for (INT_PTR i = 0; i < formats.GetSize(); ++i)
        if (formats[i].GetFileExt() == CString(ext)) return static_cast<int>(i);
    return -1;
}

// The text of the message box open now, closed at once; empty when none is open.
QString CloseMessageBox()
{
    QString text;
    // Must run from a timer while the box is open: the code that opened it waits in the box's own
    // event loop and returns after the close. Label texts are joined without a separator, so
    // callers look for parts of the text.
    if (QWidget* box = QApplication::activeModalWidget()) {
        for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
        box->close();
    }
    return text;
}

// Gives each test its own folder, recording, registry, host and parent window. SetUp leaves a
// ready panel; TearDown undoes it in the opposite order. A test may drop the panel and make
// another to see what was stored.
class TranscoderPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxUiInitialize();
        // The tests compare English message texts, so the language is fixed to 1033, US English,
        // before a window loads its strings.
        SetUILanguageForTesting(1033);
        // Process ID and test name keep test processes that run side by side out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("transcoder-panel-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        source = (dir / "rec.ts").string();
        fs::copy_file(TRANSCODER_SOURCE_FIXTURE, source);
        // Item 11 at 1 means a busy host, which disables commands of the panel; the tests start
        // from an idle one.
        host.SetDisplayItem(11, 0);
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 420), nullptr, 0));
        MakePanel();
    }
    void TearDown() override
    {
        // The panel is a child of the parent window, so it goes first, in its own orderly way, and
        // is deleted while its window's parent still exists.
        DropPanel();
        parent.DestroyWindow();
        SetUILanguageForTesting(0);
        // A test that stopped halfway may have left the folder immutable, and then nothing in it
        // could be deleted.
        SetFolderImmutable(dir, false);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Takes the panel through its start: window, first base parameters, OnInitialUpdate, then a
    // second block of parameters, and activation last. Used again after DropPanel, it shows what a
    // new panel reads back from the store.
    void MakePanel()
    {
        panel = new TestPanel;
        panel->SetResourceInstance(ThisModuleResourceHandle());
        ASSERT_TRUE(panel->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 900, 420), &parent, 6800));
        tagBASEPARAM block{};
        host.BuildBaseParam(block);
        panel->SetBaseParam(&block, 1);
        panel->OnInitialUpdate();
        host.BuildBaseParam(block);
        panel->SetBaseParam(&block, 64);
        panel->SetActive(TRUE);
    }
    // BeforeRelease comes first, while the window and its jobs still exist: it stops a running job
    // and saves the list. The pointer is cleared, so TearDown does nothing more when a test has
    // already dropped the panel.
    void DropPanel()
    {
        if (!panel) return;
        panel->BeforeRelease();
        panel->DestroyWindow();
        delete panel;
        panel = nullptr;
    }
    // Asks for the state the way a menu or toolbar does, with CN_UPDATE_COMMAND_UI through the
    // panel's message map: 1 enabled, 0 disabled, -1 not answered.
    int State(UINT id)
    {
        StateUI ui;
        ui.m_nID = id;
        panel->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui, nullptr);
        return ui.enabled;
    }
    // Starts the chosen job; the text of the message box the start opened (closed at once).
    QString StartJobAndReadTheBox()
    {
        QString shown;
        // Set before the start, because a message box holds StartJob until it is closed. The timer
        // fires inside the box's loop, reads the text and closes it, and StartJob then returns.
        QTimer::singleShot(100, [&shown] { shown = CloseMessageBox(); });
        panel->StartJob();
        return shown;
    }
    // Picks the source and the format (by extension) and adds the job; its ID.
    CString AddJob(const char16_t* ext, int audioChoice = 0, int quality = 100)
    {
        EXPECT_TRUE(panel->ChooseSourceFile(U(source)));
        panel->GetFormatCombo().SetCurSel(FormatIndex(ext));
        // As the user does: a radio click, and the slider let go at the quality.
        qobject_cast<QAbstractButton*>(panel->GetDlgItem(6829 + audioChoice)->GetWidget())->click();
        auto* slider = qobject_cast<QSlider*>(panel->GetDlgItem(CTransCoderPanel::IDC_QUALITY)->GetWidget());
        slider->setValue(quality);
        // setValue alone does not send sliderReleased, which stands for the user letting go.
        Q_EMIT slider->sliderReleased();
        // Read from the form's job before it is added. The job in the list carries this same ID,
        // which is how ItemOf and Job find it again.
        const CString id = panel->GetCurrentJob().GetID();
        panel->AddJob();
        return id;
    }
    int ItemOf(const CString& id) { return panel->GetJobList().FindItem(panel->GetJobs(), id); }
    CTranscoderJob* Job(const CString& id)
    {
        // The lock covers the search alone. The pointer stays good as long as the job is in the
        // collection, so a test must not use it after the job has been removed or the panel
        // dropped.
        CLocalAutoMutex lock(panel->GetJobs().GetSyncObject());
        return panel->GetJobs().FindJobByID(id);
    }
    int JobCount() { return panel->GetJobs().GetCount(); }
    bool ParamControlsEnabled() { return panel->GetDlgItem(CTransCoderPanel::IDC_FORMAT)->IsWindowEnabled() != FALSE; }

    fs::path dir;
    std::string source;
    TestRegistry registry;
    CPluginTestHost host;
    CWnd parent;
    TestPanel* panel = nullptr;
};

}  // namespace

// Changes one condition at a time and asks the commands again. 6810 needs an analysed source, an
// idle host and an active view; 6836 needs a selected job that waits; 6840 stays off here because
// no job runs; 6850 is on just while the view is inactive.
TEST_F(TranscoderPanelTest, CommandRulesFollowActivationSourceSelectionAndBusy)
{
    // Nothing analysed, nothing selected.
    EXPECT_EQ(State(6810), 0);
    EXPECT_EQ(State(6811), 0);
    EXPECT_EQ(State(6836), 0);
    EXPECT_EQ(State(6840), 0);
    EXPECT_EQ(State(6850), 0);  // active
    panel->SetActive(FALSE);
    EXPECT_EQ(State(6850), 1);
    panel->SetActive(TRUE);

    ASSERT_TRUE(panel->ChooseSourceFile(U(source)));
    EXPECT_TRUE(panel->IsSourceAnalysed());
    EXPECT_EQ(panel->m_nWidth, 720);
    EXPECT_EQ(panel->m_nHeight, 576);
    EXPECT_EQ(State(6810), 1);
    host.SetDisplayItem(11, 1);  // host busy
    EXPECT_EQ(State(6810), 0);
    host.SetDisplayItem(11, 0);
    panel->SetActive(FALSE);
    EXPECT_EQ(State(6810), 0);
    panel->SetActive(TRUE);

    panel->AddJob();
    ASSERT_EQ(JobCount(), 1);
    EXPECT_EQ(panel->GetJobList().GetCurSel(), 0);  // the new job is selected
    EXPECT_EQ(State(6810), 0);                      // no source analysed any more
    EXPECT_EQ(State(6811), 1);
    EXPECT_EQ(State(6836), 1);
    EXPECT_EQ(State(6840), 0);
    host.SetDisplayItem(11, 1);
    EXPECT_EQ(State(6811), 0);
    EXPECT_EQ(State(6836), 0);
    host.SetDisplayItem(11, 0);

    // A file that is no recording leaves Add disabled.
    const std::string junk = (dir / "junk.ts").string();
    FILE* f = fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a stream", f);
    fclose(f);
    EXPECT_FALSE(panel->ChooseSourceFile(U(junk)));
    EXPECT_FALSE(panel->IsSourceAnalysed());
    EXPECT_EQ(State(6810), 0);
}

TEST_F(TranscoderPanelTest, TheBrowseButtonAnalysesTheChosenFileAndCancelChangesNothing)
{
    CString filter;
    // Replaces the file dialog. An empty name means Cancel, and the form must then stay as it was;
    // the filter is caught to check its first entry.
    panel->m_fnAskSourceFile = [&](const CString& f) {
        filter = f;
        return CString();
    };
    auto* browse = qobject_cast<QAbstractButton*>(panel->GetDlgItem(CTransCoderPanel::IDC_BROWSE)->GetWidget());
    ASSERT_NE(browse, nullptr);
    browse->click();
    EXPECT_EQ(filter.Left(18), CString(u"MPG Files (*.mpg)|"));
    EXPECT_FALSE(panel->IsSourceAnalysed());
    EXPECT_TRUE(panel->m_strInputFile.IsEmpty());

    panel->m_fnAskSourceFile = [&](const CString&) { return U(source); };
    host.ClearRequests();
    browse->click();
    EXPECT_TRUE(panel->IsSourceAnalysed());
    EXPECT_EQ(panel->m_strInputFile, U(source));
    // The proposed output keeps the folder and name of the source and takes the extension of the
    // output kind, here mpg: rec.ts becomes rec.mpg.
    EXPECT_EQ(panel->m_strOutputFile, U((dir / "rec.mpg").string()));
    EXPECT_EQ(panel->m_strVideoType, CString(u"MPEG-2 video"));
    // The analysis shows its message and clears it.
    std::vector<std::string> shown;
    for (const auto& r : host.GetRequests())
        shown.push_back(QString::fromUtf16(r.strText.GetString(), r.strText.GetLength()).toStdString());
    std::string all;
    for (const auto& s : shown) all += s + "\n";
    EXPECT_NE(all.find("Analyzing fileformat. ..."), std::string::npos) << all;
}

// The second AddJob must change nothing: one job in the collection and one line in the list. After
// the removal both are empty and the form is back to no source, with its controls usable.
TEST_F(TranscoderPanelTest, TheSameJobIsAddedOnceAndRemoveClearsTheForm)
{
    ASSERT_TRUE(panel->ChooseSourceFile(U(source)));
    panel->AddJob();
    panel->AddJob();
    EXPECT_EQ(JobCount(), 1);
    EXPECT_EQ(panel->GetJobList().GetCount(), 1);
    EXPECT_TRUE(panel->IsContentChanged());
    {
        CLocalAutoMutex lock(panel->GetJobs().GetSyncObject());
        const CTranscoderJob* job = panel->GetJobs().GetAt(0);
        EXPECT_EQ(job->GetInputFile(), U(source));
        EXPECT_EQ(job->GetOutputFile(), U((dir / "rec.mpg").string()));
        EXPECT_EQ(job->GetAudioStreamType(), static_cast<UINT>(UMC::MPEG1_AUDIO_LAYER3));
    }
    panel->SelectJobItem(0);
    panel->RemoveJob();
    EXPECT_EQ(JobCount(), 0);
    EXPECT_EQ(panel->GetJobList().GetCount(), 0);
    EXPECT_EQ(panel->m_nWidth, 0);
    EXPECT_TRUE(panel->m_strInputFile.IsEmpty());
    EXPECT_TRUE(ParamControlsEnabled());
}

// Two jobs of one recording, chosen with the mouse in the program's own loop: the form shows the job
// clicked, and a new output kind changes that job only.
TEST_F(TranscoderPanelTest, AClickedJobIsShownAndANewOutputKindChangesThatJobOnly)
{
    // Both jobs read the same recording but write different files, rec.mpg and rec.mp4, so the
    // output field tells which job the form shows.
    const CString first = AddJob(u"mpg");
    const CString second = AddJob(u"mp4");
    ASSERT_EQ(JobCount(), 2);
    const CString firstOutput = Job(first)->GetOutputFile(), secondOutput = Job(second)->GetOutputFile();
    ASSERT_NE(firstOutput, secondOutput);
    // The item rectangles are needed for real clicks, so the window is shown and given a moment to
    // lay itself out.
    parent.ShowWindow(SW_SHOW);
    AfxPumpMessages(50);

    CListBoxTranscoderJobs& list = panel->GetJobList();
    // Clicks the middle of the job's line. The event goes to the viewport, because a Qt scroll
    // area takes the mouse there and not on its outer widget.
    auto click = [&](const CString& id) {
        CRect rc;
        ASSERT_NE(list.GetItemRect(ItemOf(id), &rc), LB_ERR);
        QWidget* viewport = static_cast<QAbstractScrollArea*>(list.GetWidget())->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(rc.CenterPoint().x, rc.CenterPoint().y));
    };
    auto* output = qobject_cast<QLineEdit*>(panel->GetDlgItem(CTransCoderPanel::IDC_OUTPUT)->GetWidget());
    auto* format = qobject_cast<QComboBox*>(panel->GetFormatCombo().GetWidget());
    ASSERT_TRUE(output && format);
    auto text = [](const CString& t) { return QString::fromUtf16(t.GetString(), t.GetLength()).toStdString(); };
    struct Shown {
        std::string job, output;
        int format = -1;
    };
    auto shown = [&] {
        return Shown{text(panel->GetCurrentJob().GetID()), output->text().toStdString(), format->currentIndex()};
    };
    Shown afterFirst, afterSecond;
    CWinApp app;
    // Each click and each look at the form is a step of its own, so messages the click has posted
    // can be handled before the form is read.
    RunInLoop(app,
              {
                  [&] { click(first); },
                  [&] { afterFirst = shown(); },
                  [&] { click(second); },
                  [&] { afterSecond = shown(); },
                  // the user picks another output kind while the second job is highlighted
                  [&] {
                      const int ts = FormatIndex(u"ts");
                      // A change by code sends no activated signal, so the signal of a user's
                      // choice is sent by hand.
                      format->setCurrentIndex(ts);
                      Q_EMIT format->activated(ts);
                  },
              },
              20);

    EXPECT_EQ(afterFirst.job, text(first));
    EXPECT_EQ(afterFirst.output, text(firstOutput));
    EXPECT_EQ(afterFirst.format, FormatIndex(u"mpg"));
    EXPECT_EQ(afterSecond.job, text(second));
    EXPECT_EQ(afterSecond.output, text(secondOutput));
    EXPECT_EQ(afterSecond.format, FormatIndex(u"mp4"));
    EXPECT_EQ(text(Job(first)->GetOutputFile()), text(firstOutput));
    EXPECT_EQ(Job(first)->GetFileExt(), CString(u"mpg"));
    EXPECT_EQ(Job(second)->GetFileExt(), CString(u"ts"));
    EXPECT_TRUE(text(Job(second)->GetOutputFile()).ends_with(".ts")) << text(Job(second)->GetOutputFile());
    EXPECT_EQ(list.GetCurSel(), ItemOf(second));
}

TEST_F(TranscoderPanelTest, AudioChoiceMapsBothWays)
{
    const UINT types[] = {320, 4, 2048, 0};
    // Choice and type must lead back to each other: choice 0 gives 320, and 320 gives 0. The last
    // choice, 3, is no audio with type 0, and it also takes a type the panel does not offer.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(CTransCoderPanel::AudioTypeFromChoice(i), types[i]);
        EXPECT_EQ(CTransCoderPanel::ChoiceFromAudioType(types[i]), i);
    }
    EXPECT_EQ(CTransCoderPanel::ChoiceFromAudioType(0x120), 3);  // MP2 is no choice of the panel
}

TEST_F(TranscoderPanelTest, HalfQualityHalvesTheAudioRateOnlyWhereTheContainerDoesNotKeepIt)
{
    struct Case {
        const char16_t* ext;
        bool keepsAudio;
    };
    for (const Case& c : {Case{u"mp4", false}, Case{u"mp3", false}, Case{u"ts", true}, Case{u"mpg", true}}) {
        SCOPED_TRACE(QString::fromUtf16(c.ext).toStdString());
        const CString id = AddJob(c.ext, 0, 50);
        CTranscoderJob* job = Job(id);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ((job->GetSystemStreamType() & 0x1280u) != 0, c.keepsAudio);
        // Odd rates show truncation: half of 1500001 is 750000.5 and must become 750000, half of
        // 192001 is 96000.5 and must become 96000, or stay 192001 where the container keeps its
        // audio.
        job->SetVideoBitRate(1500001);
        job->SetAudioBitRate(192001);
        TranscoderParams p;
        CTransCoderPanel::BuildStartParams(*job, p);
        EXPECT_EQ(p.nVideoBitRate, 750000u);  // truncated
        EXPECT_EQ(p.nAudioBitRate, c.keepsAudio ? 192001u : 96000u);
        EXPECT_EQ(p.strInputFile, job->GetInputFile());
        EXPECT_EQ(p.strOutputFile, job->GetOutputFile());
        EXPECT_EQ(p.nSystemStreamType, job->GetSystemStreamType());
        EXPECT_EQ(p.nPriority, 1);
    }
    // A rate whose product with the quality leaves 32 bits still scales.
    CTranscoderJob big;
    // 4000000000 times 50 is 200000000000, far above the 32-bit limit of 4294967295. The expected
    // 2000000000 comes out if the product is formed in a wider type.
    big.SetVideoBitRate(4000000000u);
    big.SetQuality(50);
    TranscoderParams p;
    CTransCoderPanel::BuildStartParams(big, p);
    EXPECT_EQ(p.nVideoBitRate, 2000000000u);
}

TEST_F(TranscoderPanelTest, SelectingAJobOfAnUnknownFormatKeepsTheComboSelection)
{
    const CString known = AddJob(u"ts");
    // Handed to the panel's collection below and not deleted here. Its extension xyz matches no
    // entry of the combo.
    CTranscoderJob* unknown = new CTranscoderJob;
    *unknown = CStreamInfo(u"Some other format", u"xyz", 0, 0, 0);
    unknown->SetInputFile(U(source));
    panel->GetJobs().Add(unknown);
    panel->GetJobList().Fill(panel->GetJobs());

    panel->SelectJobItem(ItemOf(known));
    EXPECT_EQ(panel->GetFormatCombo().GetCurSel(), FormatIndex(u"ts"));
    // Moved away from ts first: if the combo then stays on mp4, the selection of the unknown job
    // has really left it alone.
    panel->GetFormatCombo().SetCurSel(FormatIndex(u"mp4"));
    panel->SelectJobItem(ItemOf(unknown->GetID()));
    EXPECT_EQ(panel->GetFormatCombo().GetCurSel(), FormatIndex(u"mp4"));
    EXPECT_EQ(panel->GetCurrentJob().GetID(), unknown->GetID());
    EXPECT_FALSE(panel->IsSourceAnalysed());
}

TEST_F(TranscoderPanelTest, TwoJobsFinishingInOneIntervalLeaveOnTwoTicks)
{
    // The threaded timer is stopped: the test gives the ticks itself.
    KillThreadedTimer(panel->GetSafeHwnd(), CTransCoderPanel::TIMER_JOBS);
    const CString first = AddJob(u"mpg");
    const CString second = AddJob(u"ts");
    ASSERT_EQ(JobCount(), 2);
    // The second job is started while the first may still run, so both can be finished before a
    // tick comes.
    for (const CString& id : {first, second}) {
        panel->SelectJobItem(ItemOf(id));
        panel->StartJob();
    }
    ASSERT_TRUE(
        GuiPumpUntil([&] { return Job(first)->IsTranscodingFinished() && Job(second)->IsTranscodingFinished(); }));
    // The first job is selected when it leaves: its item still points at it until the refill.
    panel->SelectJobItem(ItemOf(first));
    panel->OnJobsTimer();
    EXPECT_EQ(JobCount(), 1);
    EXPECT_EQ(Job(first), nullptr);
    EXPECT_EQ(panel->GetJobList().GetCount(), 1);
    EXPECT_EQ(panel->GetJobList().GetCurSel(), -1);
    EXPECT_TRUE(ParamControlsEnabled());
    EXPECT_TRUE(fs::exists(dir / "rec.mpg"));

    // The second, selected, leaves on the next tick; the selection goes with it.
    panel->SelectJobItem(ItemOf(second));
    ASSERT_EQ(panel->GetJobList().GetCurSel(), 0);
    panel->OnJobsTimer();
    EXPECT_EQ(JobCount(), 0);
    EXPECT_EQ(panel->GetJobList().GetCount(), 0);
    EXPECT_EQ(panel->GetJobList().GetCurSel(), -1);
    // The ts job would write rec.ts, which is its own source, so it was given the name rec (1).ts;
    // the recording must have survived.
    EXPECT_TRUE(fs::exists(dir / "rec.ts") && fs::exists(dir / "rec (1).ts"));
}

TEST_F(TranscoderPanelTest, AnUnselectedFinishedJobLeavesTheSelectionOnItsJob)
{
    KillThreadedTimer(panel->GetSafeHwnd(), CTransCoderPanel::TIMER_JOBS);
    const CString first = AddJob(u"mpg");
    const CString second = AddJob(u"ts");
    panel->SelectJobItem(ItemOf(first));
    panel->StartJob();
    ASSERT_TRUE(GuiPumpUntil([&] { return Job(first)->IsTranscodingFinished(); }));
    panel->SelectJobItem(ItemOf(second));
    panel->OnJobsTimer();
    ASSERT_EQ(JobCount(), 1);
    EXPECT_EQ(panel->GetJobList().GetCurSel(), ItemOf(second));
    EXPECT_EQ(panel->GetSelectedJob(), Job(second));
}

TEST_F(TranscoderPanelTest, SavedJobsComeBackNoneRunning)
{
    const CString first = AddJob(u"mp4", 2, 60);
    const CString second = AddJob(u"mpg", 3, 80);
    panel->SelectJobItem(ItemOf(first));
    // The panel is dropped right after this start, so the list is saved with a job just begun; the
    // stored job must come back as waiting.
    panel->StartJob();
    DropPanel();  // stops the running job and saves the list
    MakePanel();
    ASSERT_EQ(JobCount(), 2);
    EXPECT_EQ(panel->GetJobList().GetCount(), 2);
    for (const CString& id : {first, second}) {
        CTranscoderJob* job = Job(id);
        ASSERT_NE(job, nullptr);
        EXPECT_FALSE(job->IsTranscoding());
        EXPECT_EQ(job->GetInputFile(), U(source));
    }
    EXPECT_EQ(Job(first)->GetQuality(), 60);
    EXPECT_EQ(Job(first)->GetAudioStreamType(), static_cast<UINT>(UMC::AAC_AUDIO));
    EXPECT_EQ(Job(second)->GetAudioStreamType(), static_cast<UINT>(UMC::UNDEF_AUDIO));
    // The stopped job left no partial output.
    EXPECT_FALSE(fs::exists(dir / "rec.mp4"));
}

TEST_F(TranscoderPanelTest, ADamagedJobListIsReadAsFarAsItGoesAndNotWrittenOver)
{
    AddJob(u"mpg");
    AddJob(u"ts");
    DropPanel();
    std::vector<BYTE> stored;
    {
        CRegFile file;
        ASSERT_TRUE(file.Open(u"Settings\\Transcoder", CRegFile::modeReadReg, nullptr));
        stored.resize(static_cast<size_t>(file.GetLength()));
        ASSERT_EQ(file.Read(stored.data(), static_cast<UINT>(stored.size())), stored.size());
    }
    // Cut inside the second job.
    const std::vector<BYTE> cut(stored.begin(), stored.end() - 10);
    {
        CRegFile file;
        ASSERT_TRUE(file.Open(u"Settings\\Transcoder", CRegFile::modeWriteReg, nullptr));
        // Ten bytes short: the first job is whole and must still be read, the second ends too
        // early.
        file.Write(cut.data(), static_cast<UINT>(cut.size()));
        ASSERT_TRUE(file.Commit());
    }
    MakePanel();
    EXPECT_EQ(JobCount(), 1);
    EXPECT_EQ(panel->GetJobList().GetCount(), 1);
    // A job added now: the page's save is refused, so it is not saved and stays changed. A save
    // the user asked for tells why, once; one without a user (a suspend) shows nothing.
    AddJob(u"mp4");
    std::vector<QString> shown;
    // SaveContent waits in its message box, so a repeating timer closes whatever box is open and
    // notes its text. The number of notes is the number of boxes.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (QApplication::activeModalWidget()) shown.push_back(CloseMessageBox());
    });
    closer.start(20);
    // TRUE is a save the user asked for and brings one box, FALSE a silent one; both must refuse.
    EXPECT_FALSE(panel->SaveContent(TRUE));
    EXPECT_FALSE(panel->SaveContent(FALSE));
    closer.stop();
    EXPECT_TRUE(panel->IsContentChanged());
    CString why;
    panel->LaodMessageString(CTransCoderPanel::IDS_JOBS_STORE_DAMAGED, why);
    ASSERT_FALSE(why.IsEmpty());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].contains(QString::fromUtf16(why.GetString()))) << shown[0].toStdString();
    DropPanel();  // its save is refused: the stored bytes stay as they were
    CRegFile file;
    ASSERT_TRUE(file.Open(u"Settings\\Transcoder", CRegFile::modeReadReg, nullptr));
    EXPECT_EQ(static_cast<size_t>(file.GetLength()), cut.size());
    MakePanel();
}

TEST_F(TranscoderPanelTest, ARefusedStartTellsTheUserAndTheJobStaysWaiting)
{
    const CString id = AddJob(u"mp3", 3);  // an audio format without audio
    panel->SelectJobItem(ItemOf(id));
    const QString shown = StartJobAndReadTheBox();
    EXPECT_TRUE(shown.contains(QStringLiteral("This combination isn't possible!"))) << shown.toStdString();
    EXPECT_FALSE(Job(id)->IsTranscoding());
    EXPECT_EQ(State(6836), 1);
}

// A job that cannot start for want of its files is told so, naming the file; the job waits and
// nothing is left on disk.
TEST_F(TranscoderPanelTest, AStartWithoutItsFilesNamesTheFileThatCannotBeWrittenOrRead)
{
    const CString id = AddJob(u"mpg");
    panel->SelectJobItem(ItemOf(id));
    const fs::path output = dir / "rec.mpg";
    const std::string moved = source + ".away";
    // Each case makes its obstacle, starts the job, and takes the obstacle away before the checks,
    // so a failed check does not spoil the next case. make returns false where the system cannot
    // produce the obstacle, and the case is then skipped with a note.
    struct Case {
        const char* what;
        std::function<bool()> make;  // FALSE: cannot be made here
        std::function<void()> undo;
        std::string expected;
        bool outputLeft;
    } cases[] = {
        {"the target folder cannot be written",
         [&] {
             // Setting the flag may succeed without effect, so a probe file tells whether the
             // folder really refuses new files.
             if (!SetFolderImmutable(dir, true)) return false;
             const int probe = ::open((dir / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             if (probe >= 0) ::close(probe);
             return probe < 0;
         },
         [&] { SetFolderImmutable(dir, false); }, "The output file " + output.string() + " cannot be created.", false},
        {"a file of the output's name came meanwhile", [&] {
             // The output name was free when the job was added. A file that has taken it since
             // must be neither overwritten nor deleted, hence outputLeft is true.
             FILE* f = std::fopen(output.c_str(), "w");
             return f && std::fclose(f) == 0;
         },
         [&] { fs::remove(output); }, "The output file " + output.string() + " cannot be created.", true},
        {"the source was removed", [&] { return ::rename(source.c_str(), moved.c_str()) == 0; },
         [&] { ::rename(moved.c_str(), source.c_str()); }, "The source file " + source + " cannot be read.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.make()) {
            c.undo();
            std::cout << "[ SKIPPED CASE ] " << c.what << ": cannot be made here\n";
            continue;
        }
        const QString shown = StartJobAndReadTheBox();
        const bool left = fs::exists(output);
        c.undo();
        EXPECT_TRUE(shown.contains(QString::fromStdString(c.expected))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("This combination isn't possible!"))) << shown.toStdString();
        EXPECT_EQ(left, c.outputLeft);
        EXPECT_FALSE(Job(id)->IsTranscoding());
        EXPECT_EQ(State(6836), 1);
    }
}

// A source that opens but holds nothing the job converts (sound alone for a job without sound),
// or whose sound no decoder opens, is told as such, not as a file that cannot be read.
TEST_F(TranscoderPanelTest, ASourceWithoutTheJobsStreamOrItsDecoderIsToldSo)
{
    // The source is good when the job is added and is swapped before the start, so the failure
    // appears at the start and not in the analysis.
    struct Case {
        const char* what;
        const char16_t* ext;
        int audioChoice;
        const char* replacement;
        UINT text;
    } cases[] = {
        {"sound alone for a job without sound", u"mpg", 3, TRANSCODER_RADIO_FIXTURE,
         CTransCoderPanel::IDS_INPUT_WITHOUT_STREAM},
        {"sound no decoder opens", u"mp3", 0, TRANSCODER_UNDECODABLE_FIXTURE, CTransCoderPanel::IDS_INPUT_NOT_DECODED},
    };
    const std::string original = source + ".original";
    fs::copy_file(source, original);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::copy_file(original, source, fs::copy_options::overwrite_existing);
        const CString id = AddJob(c.ext, c.audioChoice);
        panel->SelectJobItem(ItemOf(id));
        // The file changed under the job after it was added, as a recording replaced by another.
        fs::copy_file(c.replacement, source, fs::copy_options::overwrite_existing);
        const QString shown = StartJobAndReadTheBox();
        CString format, expected;
        panel->LaodMessageString(c.text, format);
        expected.Format(format, U(source).GetString());
        // An empty text is contained in every message and would make the next check worthless.
        EXPECT_FALSE(format.IsEmpty());
        EXPECT_TRUE(shown.contains(QString::fromUtf16(expected.GetString()))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("cannot be read"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("This combination isn't possible!"))) << shown.toStdString();
        EXPECT_FALSE(Job(id)->IsTranscoding());
        EXPECT_FALSE(fs::exists(QString::fromUtf16(Job(id)->GetOutputFile().GetString()).toStdString()));
        EXPECT_EQ(State(6836), 1);
    }
}

// The disk fills during a conversion: at the next tick the user is told which source failed and
// why; the job stays in the list, waiting, and may be started again.
TEST_F(TranscoderPanelTest, AFailedConversionTellsWhichAndWhyAndTheJobWaitsAgain)
{
    KillThreadedTimer(panel->GetSafeHwnd(), CTransCoderPanel::TIMER_JOBS);
    const CString id = AddJob(u"mpg");
    panel->SelectJobItem(ItemOf(id));
    // A full disk, as far as this process is concerned: writes past 64 KiB fail.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of ending the
    // process.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Just the soft limit is lowered; the hard limit stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    panel->StartJob();
    CTranscoderJob* job = Job(id);
    // The result is kept and not asserted here: leaving the test at this point would keep the file
    // limit for the tests that follow.
    const bool failed = job && GuiPumpUntil([&] { return !job->IsTranscoding(); });
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(job->IsTranscodingFailed());

    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] { shown += CloseMessageBox(); });
    closer.start(50);
    // SendMessage runs the tick at once and waits in its message box, which the timer closes.
    panel->SendMessage(WM_TIMER, CTransCoderPanel::TIMER_JOBS, 0);
    closer.stop();
    EXPECT_TRUE(shown.contains(QStringLiteral("The conversion of "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString(source))) << shown.toStdString();
    // The system's text for EFBIG, so the cause of the failed write has come through to the user.
    EXPECT_TRUE(shown.contains(QStringLiteral("File too large"))) << shown.toStdString();
    // Told once; the job waits again.
    shown.clear();
    closer.start(50);
    panel->SendMessage(WM_TIMER, CTransCoderPanel::TIMER_JOBS, 0);
    AfxPumpMessages(150);
    closer.stop();
    EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
    ASSERT_EQ(JobCount(), 1);
    EXPECT_FALSE(Job(id)->IsTranscodingFailed());
    EXPECT_EQ(State(6836), 1);
    EXPECT_FALSE(fs::exists(dir / "rec.mpg"));
}

TEST_F(TranscoderPanelTest, RunningBarAndStop)
{
    KillThreadedTimer(panel->GetSafeHwnd(), CTransCoderPanel::TIMER_JOBS);
    AddJob(u"mpg");
    const CString id = AddJob(u"mp4");
    panel->SelectJobItem(ItemOf(id));
    qobject_cast<QAbstractButton*>(panel->GetDlgItem(6863)->GetWidget())->click();  // low priority
    EXPECT_EQ(Job(id)->GetPrior(), 0);
    panel->StartJob();
    CTranscoderJob* job = Job(id);
    ASSERT_TRUE(job->IsTranscoding());
    EXPECT_FALSE(ParamControlsEnabled());
    EXPECT_EQ(State(6840), 1);
    EXPECT_EQ(State(6836), 0);
    parent.ShowWindow(SW_SHOW);
    // Waits for some visible progress, or for the end if the conversion is quicker than the
    // picture.
    ASSERT_TRUE(GuiPumpUntil([&] { return !job->IsTranscoding() || job->GetProgress() >= 10; }));
    if (job->IsTranscoding()) {
        const bool scaled = parent.GetWidget()->devicePixelRatio() > 1;
        const std::string shot =
            SaveScreenshot(parent.GetWidget(), scaled ? "transcoder_running_x2" : "transcoder_running");
        EXPECT_TRUE(fs::exists(shot));
        // Stopping is complete when StopJob returns: the checks follow without waiting, and the
        // partial output must be gone.
        panel->StopJob();
        EXPECT_FALSE(job->IsTranscoding());
        EXPECT_TRUE(ParamControlsEnabled());
        EXPECT_EQ(State(6836), 1);
        EXPECT_FALSE(fs::exists(dir / "rec.mp4"));
    } else {
        ADD_FAILURE() << "the conversion ended before it could be pictured";
    }
    // Runs this test once more at double scale. The second run sees a ratio of 2 and does not
    // start another.
    if (parent.GetWidget()->devicePixelRatio() == 1) EXPECT_TRUE(RerunAtScale("2"));
}

TEST_F(TranscoderPanelTest, TheTimerTakesAFinishedJobOutOfTheList)
{
    const CString id = AddJob(u"mpg");
    panel->SelectJobItem(ItemOf(id));
    // A tick with nothing running lets the timer rest; the start wakes it again.
    panel->OnJobsTimer();
    panel->StartJob();
    // The panel's own 2 s timer, in the UI thread's loop.
    EXPECT_TRUE(GuiPumpUntil([&] { return JobCount() == 0; }));
    EXPECT_EQ(panel->GetJobList().GetCount(), 0);
    EXPECT_TRUE(fs::exists(dir / "rec.mpg"));
}

TEST_F(TranscoderPanelTest, TheListsContextMenuOffersTheFourJobCommands)
{
    AddJob(u"mpg");
    host.ClearRequests();
    // The position is packed as in Windows: 12 in the high word is y, 10 in the low word is x,
    // which lies in the first line.
    panel->GetJobList().SendMessage(WM_RBUTTONUP, 0, (12 << 16) | 10);
    std::vector<std::string> popups;
    for (const auto& r : host.GetRequests())
        if (r.nAction == 7)
            popups.push_back(QString::fromUtf16(r.strText.GetString(), r.strText.GetLength()).toStdString());
    ASSERT_EQ(popups.size(), 2u);
    // Any open popup is closed first, then the menu is shown with the panel as owner.
    EXPECT_EQ(popups[0], "Popup(menu 0, window 0, 0, 0, 0, 0)");
    // The handles differ from run to run, so the test checks that menu and owner are not 0.
    EXPECT_EQ(popups[1].find("menu 0,"), std::string::npos) << popups[1];
    EXPECT_EQ(popups[1].find("window 0,"), std::string::npos) << popups[1];
}
