// The program's life with its plug-ins, as a user has it: the program starts with the nine
// plug-ins of the build (and the probe standing in for the trace monitor), quits, starts again,
// and what the plug-ins store is read back each time; the order in which a plug-in hears of it;
// the wake-up packet that goes out at the start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "AppRun.h"
#include "BuildPlugins.h"
#include "CBGPopupWindow.h"
#include "CDlgRecordIntersection.h"
#include "DialogAnswers.h"
#include "HandleTable.h"
#include "NuvMultiView.h"
#include "NuvPipconf.h"
#include "PluginManager.h"
#include "Profile.h"
#include "ReceiverSettings.h"
#include "RecordPlanStore.h"
#include "RegFile.h"
#include "TranscoderJob.h"

using testing::Contains;
using testing::Not;

namespace {
namespace fs = std::filesystem;

class LifecycleTest : public AppRunFixture {
protected:
    void SetUp() override
    {
        LinkBuildPlugins(m_plugins, m_dir.path());
        fs::copy_file(PLUGIN_PROBE, m_plugins + "/Tracivo.so");
        AppProfile::SetRegistryKey(u"QanvisNG HD\\_Linux");
    }

    // Where in what the probe said `text` first stands (its panel number cut off); npos when never.
    static size_t Said(const std::vector<std::string>& said, const std::string& text)
    {
        for (size_t i = 0; i < said.size(); ++i)
            if (said[i].size() > text.size() && said[i].compare(said[i].size() - text.size(), text.size(), text) == 0 &&
                said[i][said[i].size() - text.size() - 1] == ' ')
                return i;
        return std::string::npos;
    }
    static long Count(const std::vector<std::string>& said, const std::string& text)
    {
        return std::count_if(said.begin(), said.end(), [&](const std::string& s) {
            return s.size() > text.size() && s.compare(s.size() - text.size(), text.size(), text) == 0;
        });
    }

    // The transcoder's page, its job list's rows (-1 without the page).
    static CWnd* Transcoder(CQanvisApp& app)
    {
        CPluginManager& m = app.GetMainFrame()->GetPluginManager();
        for (int i = 0; i < m.GetPluginCount(); ++i)
            if (m.GetPlugin(i).strName == CString(u"Transcoder"))
                return CWnd::FromHandle(HandleTable::HandleOf<HWND>(m.GetPlugin(i).panel.hWndPanel));
        return nullptr;
    }
    static int TranscoderJobsListed(CQanvisApp& app)
    {
        CWnd* panel = Transcoder(app);
        CWnd* list = panel ? panel->GetDlgItem(6835) : nullptr;
        auto* widget = list ? qobject_cast<QListWidget*>(list->GetWidget()) : nullptr;
        return widget ? widget->count() : -1;
    }
    // The open file dialog, if any, gets the path typed into its name field and Open.
    static bool AnswerFileDialog(const QString& path)
    {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!files) return false;
        if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(path);
            QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
        }
        return true;
    }
    // Each question box open now is noted and answered with the button `answer` names for it.
    static void AnswerQuestions(std::vector<std::string>& asked, const std::function<QString()>& answer)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* text = w->findChild<QLabel*>(QStringLiteral("messageText"));
            if (!text || !w->isVisible() || text->window() != w) continue;
            asked.push_back(text->text().toStdString());
            const QString button = answer();
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text().contains(button)) {
                    b->click();
                    return;
                }
        }
    }
    // A job added as the user adds one: "..." (the file dialog, answered by the caller's timer),
    // then Add job.
    static void AddTranscoderJob(CWnd* panel)
    {
        CWnd* browse = panel->GetDlgItem(6812);
        auto* button = browse ? qobject_cast<QAbstractButton*>(browse->GetWidget()) : nullptr;
        ASSERT_NE(button, nullptr);
        button->click();
        panel->SendMessage(WM_COMMAND, 6810, 0);
    }
};

// A plan entry as a line to compare: channel, title, start, period and the end correction.
std::vector<std::string> Lines(LPCTSTR path)
{
    CRecordInfoArray list;
    RecordPlanStore::LoadList(path, list);
    std::vector<std::string> lines;
    for (int i = 0; i < list.GetSize(); ++i) {
        const CRecordInfo* e = list.GetAt(i);
        lines.push_back(TextConv::ToUtf8(static_cast<LPCTSTR>(e->GetChannelID())) + " " +
                        TextConv::ToUtf8(static_cast<LPCTSTR>(e->GetTitel())) + " " +
                        std::to_string(e->GetStartTime()) + " " + std::to_string(static_cast<int>(e->GetPeriod())) +
                        " " + std::to_string(e->GetKorrekturEnd()) + " " +
                        TextConv::ToUtf8(static_cast<LPCTSTR>(e->GetID())));
    }
    return lines;
}

CRecordInfo PlanEntry(LPCTSTR channelID, LPCTSTR title, double start, int minutes)
{
    CRecordInfo e;
    e.SetBouquetID(u"b1");
    e.SetChannelID(channelID);
    e.SetChannelName(u"Kanal");
    e.SetTitle(title);
    e.SetEPGID(u"ev");
    e.SetStartTime(start);
    e.SetDuration(minutes / 1440.0);
    return e;
}
}  // namespace

// Stored live-window settings (the Mini-TV page) and the record plan (Taparo, Schedix, Plannex)
// stay what the user stored over a start and a quit, twice; each plug-in hears level 64, then the
// host's LoadContent once, then BeforeRelease at the quit.
TEST_F(LifecycleTest, StoredContentSurvivesStartQuitAndStartAgain)
{
    // DirectX with NV12 (no automatic colour format), a deinterlacer and no A/V sync: none of them
    // the page's defaults.
    {
        CNuvPipconf mini;
        mini.SetColorFormat(1);
        mini.SetDeinterlaceMode(5);
        mini.SetAVSync(FALSE);
        ASSERT_TRUE(mini.SaveSettings(CNuvPipconf::szRegistryLocation));
    }
    // A plan far ahead (nothing of it elapses), a weekly template and the defaults record.
    const double start = COleDateTime(2040, 6, 4, 20, 15, 0).m_dt;
    {
        CRecordInfoArray once, weekly;
        once.Add(new CRecordInfo(PlanEntry(u"c1", u"Kept", start, 90)));
        once.Add(new CRecordInfo(PlanEntry(u"c2", u"", start + 1, 2)));  // a user's own, no title
        CRecordInfo* w = new CRecordInfo(PlanEntry(u"c3", u"Weekly", start + 0.5, 30));
        w->SetPeriod(CRecordInfo::periodWeekly);
        weekly.Add(w);
        ASSERT_EQ(RecordPlanStore::SaveList(RecordPlanStore::szRecordingInfo, once), RecordPlanStore::SaveDone);
        ASSERT_EQ(RecordPlanStore::SaveList(RecordPlanStore::szRecordingInfoPeriodicals, weekly),
                  RecordPlanStore::SaveDone);
        CRecordInfo last;
        last.SetKorrekturEnd(9);
        ASSERT_EQ(RecordPlanStore::SaveRecord(RecordPlanStore::szLastRecordingInfo, last), RecordPlanStore::SaveDone);
    }
    const std::vector<std::string> plan = Lines(RecordPlanStore::szRecordingInfo);
    const std::vector<std::string> periodic = Lines(RecordPlanStore::szRecordingInfoPeriodicals);
    ASSERT_EQ(plan.size(), 2u);
    ASSERT_EQ(periodic.size(), 1u);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        std::vector<std::string> said;
        const AppRunResult r = Run("", nullptr, [&](CQanvisApp& app) { WatchPluginTexts(app, said); });
        ASSERT_TRUE(r.during);
        // The default exit: nothing was changed, so it asks nothing and ends at once.
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_THAT(r.steps, Contains("plug-in content loaded"));
        EXPECT_THAT(r.steps, Not(Contains("plan set aside told")));

        const size_t initialize = Said(said, "OnLevelInitialize");
        const size_t load = Said(said, "LoadContent");
        const size_t release = Said(said, "BeforeRelease");
        ASSERT_NE(load, std::string::npos);
        EXPECT_LT(initialize, load);
        EXPECT_LT(load, release);
        EXPECT_NE(release, std::string::npos);
        EXPECT_EQ(Count(said, " LoadContent"), 1);
        EXPECT_EQ(Count(said, " BeforeRelease"), 1);

        CNuvPipconf mini;
        ASSERT_TRUE(mini.LoadSettings(CNuvPipconf::szRegistryLocation));
        EXPECT_EQ(mini.GetColorFormat(), 1);
        EXPECT_EQ(mini.GetDeinterlaceMode(), 5);
        EXPECT_FALSE(mini.GetAvSync());

        EXPECT_EQ(Lines(RecordPlanStore::szRecordingInfo), plan);
        EXPECT_EQ(Lines(RecordPlanStore::szRecordingInfoPeriodicals), periodic);
        CRecordInfo last;
        ASSERT_EQ(RecordPlanStore::LoadRecord(RecordPlanStore::szLastRecordingInfo, last), RecordPlanStore::LoadDone);
        EXPECT_EQ(last.GetKorrekturEnd(), 9);
    }
}

// Leaving the calendar with an unsaved edit asks the exit's question: Cancel keeps the calendar
// and its edit, No forgets the edit and goes on, Yes stores it and goes on.
TEST_F(LifecycleTest, LeavingAViewWithUnsavedChangesAsksToSaveThem)
{
    const struct {
        const char* button;
        bool stays, stored, changed;
    } cases[] = {{"Cancel", true, false, true}, {"No", false, false, false}, {"Yes", false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        CRecordInfo entry = PlanEntry(u"c1", u"Kalender", COleDateTime(2040, 6, 4, 20, 15, 0).m_dt, 30);
        std::vector<std::string> asked;
        bool stayed = false, changed = false;
        const AppRunResult r = Run("", [&](CQanvisApp& app) {
            CPluginManager& m = app.GetMainFrame()->GetPluginManager();
            CNuvMultiView* view = app.GetMainFrame()->GetMultiView();
            const int calendar = m.FindViewIndex(4504), manager = m.FindViewIndex(4019);
            ASSERT_TRUE(view->SetActiveView(calendar));
            CWnd* panel = nullptr;
            for (int i = 0; i < m.GetPluginCount(); ++i)
                if (m.GetPlugin(i).strName == CString(u"Plannex"))
                    panel = CWnd::FromHandle(HandleTable::HandleOf<HWND>(m.GetPlugin(i).panel.hWndPanel));
            ASSERT_NE(panel, nullptr);
            panel->SendMessage(WM_APPLY_RECORDINFO_INTERSECT,
                               DlgAnswer::MakeIntersectWParam(DlgAnswer::IntersectAddRecord, 0),
                               reinterpret_cast<LPARAM>(&entry));
            ASSERT_TRUE(view->IsContentChanged());

            QTimer closer;
            QObject::connect(&closer, &QTimer::timeout, [&] {
                QWidget* box = QApplication::activeModalWidget();
                if (!box) return;
                if (auto* text = box->findChild<QLabel*>(QStringLiteral("messageText")))
                    asked.push_back(text->text().toStdString());
                for (QPushButton* b : box->findChildren<QPushButton*>())
                    if (b->text().contains(QString::fromUtf8(c.button))) {
                        b->click();
                        return;
                    }
            });
            closer.start(20);
            view->SetPreferredView(manager);
            view->SignalPanelSwitch();
            GuiPumpUntil([&] { return !asked.empty() && !QApplication::activeModalWidget(); });
            AfxPumpMessages(10);
            closer.stop();
            stayed = view->GetActiveView() == calendar;
            changed = view->IsContentChanged() != FALSE;
            // The exit would ask again for what is left.
            if (changed) view->ResetContentChanged();
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        ASSERT_TRUE(r.during);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "Save changes ?");
        EXPECT_EQ(stayed, c.stays);
        EXPECT_EQ(changed, c.changed);
        bool stored = false;
        for (const std::string& line : Lines(RecordPlanStore::szRecordingInfo))
            stored = stored || line.find(TextConv::ToUtf8(static_cast<LPCTSTR>(entry.GetID()))) != std::string::npos;
        EXPECT_EQ(stored, c.stored);
    }
}

// File > Quit while the calendar's overlap dialog holds an edit the user has not decided on: the
// exit asks its question about it as about any unsaved change. Yes stores the edit and quits, No
// drops it and quits, Cancel keeps the program and the dialog.
TEST_F(LifecycleTest, QuitWithTheOverlapDialogOpenAsksAboutItsEntry)
{
    const double start = COleDateTime(2040, 6, 4, 20, 15, 0).m_dt;
    const double moved = start + 30.0 / 1440.0;
    const struct {
        const char* button;
        bool stored, stays;
    } cases[] = {{"Yes", true, false}, {"No", false, false}, {"Cancel", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        {
            CRecordInfoArray once, none;
            once.Add(new CRecordInfo(PlanEntry(u"c1", u"Erste", start, 90)));
            once.Add(new CRecordInfo(PlanEntry(u"c2", u"Zweite", start + 1, 60)));
            ASSERT_EQ(RecordPlanStore::SaveList(RecordPlanStore::szRecordingInfo, once), RecordPlanStore::SaveDone);
            ASSERT_EQ(RecordPlanStore::SaveList(RecordPlanStore::szRecordingInfoPeriodicals, none),
                      RecordPlanStore::SaveDone);
        }
        CRecordInfoArray stored;
        ASSERT_EQ(RecordPlanStore::LoadList(RecordPlanStore::szRecordingInfo, stored), RecordPlanStore::LoadDone);
        CRecordInfo edit[2] = {*stored.GetAt(1), CRecordInfo()};
        edit[0].SetStartTime(moved);
        std::vector<std::string> asked;
        bool dialogStayed = false, dialogOpened = false;
        QTimer closer;
        const AppRunResult r = Run("", [&](CQanvisApp& app) {
            CPluginManager& m = app.GetMainFrame()->GetPluginManager();
            CWnd* panel = nullptr;
            for (int i = 0; i < m.GetPluginCount(); ++i)
                if (m.GetPlugin(i).strName == CString(u"Plannex"))
                    panel = CWnd::FromHandle(HandleTable::HandleOf<HWND>(m.GetPlugin(i).panel.hWndPanel));
            ASSERT_NE(panel, nullptr);
            panel->SendMessage(WM_RECORDPROPERTIES_CHANGED, 0, reinterpret_cast<LPARAM>(edit));
            CBCGPPopupWindow* popup = CBGPopupWindow::GetActivePopupWindow();
            dialogOpened = popup && dynamic_cast<CDlgRecordIntersection*>(popup->GetPopupDlg());
            QObject::connect(&closer, &QTimer::timeout, [&] {
                if (!asked.empty()) {
                    // Cancelled: the program runs on with the dialog; its answer, then the exit.
                    closer.stop();
                    CBCGPPopupWindow* still = CBGPopupWindow::GetActivePopupWindow();
                    auto* dlg = still ? dynamic_cast<CDlgRecordIntersection*>(still->GetPopupDlg()) : nullptr;
                    dialogStayed = dlg != nullptr;
                    if (dlg) dlg->SendMessage(WM_COMMAND, IDCANCEL);
                    if (app.m_pMainWnd) app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
                    return;
                }
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* text = w->findChild<QLabel*>(QStringLiteral("messageText"));
                    if (!text || !w->isVisible() || text->window() != w) continue;
                    for (QPushButton* b : w->findChildren<QPushButton*>())
                        if (b->text().contains(QString::fromUtf8(c.button))) {
                            asked.push_back(text->text().toStdString());
                            // Yes and No end the program: nothing more to do here.
                            if (!c.stays) closer.stop();
                            b->click();
                            return;
                        }
                }
            });
            closer.start(20);
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        closer.stop();
        ASSERT_TRUE(r.during);
        EXPECT_TRUE(dialogOpened);
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "Save changes ?");
        EXPECT_EQ(dialogStayed, c.stays);
        CRecordInfoArray after;
        ASSERT_EQ(RecordPlanStore::LoadList(RecordPlanStore::szRecordingInfo, after), RecordPlanStore::LoadDone);
        ASSERT_EQ(after.GetSize(), 2);
        const CRecordInfo* second = after.GetAt(0)->GetTitel() == CString(u"Zweite") ? after.GetAt(0) : after.GetAt(1);
        EXPECT_EQ(second->GetStartTime() == moved, c.stored);
    }
}

// A job added in the transcoder as the user adds one (its source chosen in the file dialog, then
// Add job), then File > Quit: the exit asks once, Yes and No both end the program, and the next
// start lists the job (the page stores its jobs as the program ends).
TEST_F(LifecycleTest, QuitAfterATranscoderJobWasAddedAsksOnceAndEnds)
{
    const std::string recording = std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/Player/data/sd_mpeg2_mp2.ts";
    for (const char* button : {"Yes", "No"}) {
        SCOPED_TRACE(button);
        // A recording of its own for each case: the same source again would be the same job.
        const std::string copy = m_dir.path() + "/" + button + ".mpg";
        fs::copy_file(recording, copy, fs::copy_options::overwrite_existing);
        const QString source = QString::fromStdString(copy);
        std::vector<std::string> asked;
        bool changed = false;
        int listed = -1;
        QTimer answerer;
        const AppRunResult r = Run("", [&](CQanvisApp& app) {
            CWnd* panel = Transcoder(app);
            ASSERT_NE(panel, nullptr);
            QObject::connect(&answerer, &QTimer::timeout, [&] {
                if (AnswerFileDialog(source)) return;
                // A question asked again gets No, so that the program can end.
                AnswerQuestions(asked, [&] { return QString::fromUtf8(asked.size() == 1 ? button : "No"); });
            });
            answerer.start(20);
            listed = TranscoderJobsListed(app);
            AddTranscoderJob(panel);
            changed = app.GetMainFrame()->GetMultiView()->IsContentChanged() != FALSE;
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        answerer.stop();
        ASSERT_TRUE(r.during);
        EXPECT_TRUE(changed);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(asked, std::vector<std::string>{"Save changes ?"});
        int next = -1;
        const AppRunResult again = Run("", [&](CQanvisApp& app) {
            next = TranscoderJobsListed(app);
            app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
        });
        ASSERT_TRUE(again.during);
        EXPECT_EQ(next, listed + 1);
    }
}

// A transcoder job added, then File > Save: the store holds the job at once (what a start after a
// crash would read), the page counts as saved, the quit asks nothing, and the next start lists it.
TEST_F(LifecycleTest, FileSaveStoresAnAddedTranscoderJob)
{
    const std::string copy = m_dir.path() + "/saved.mpg";
    fs::copy_file(std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/Player/data/sd_mpeg2_mp2.ts", copy);
    const QString source = QString::fromStdString(copy);
    const auto stored = [] {
        CTranscoderJobArray jobs;
        CRegFile file;
        if (!file.Open(u"Settings\\Transcoder", CRegFile::modeReadReg, nullptr)) return std::vector<std::string>{};
        CArchiveExt ar(&file, CArchive::load, 4096, nullptr);
        try {
            jobs.Serialize(ar);
        } catch (CArchiveException* e) {
            e->Delete();
            ar.Abort();
        }
        std::vector<std::string> inputs;
        for (int i = 0; i < jobs.GetCount(); ++i)
            inputs.push_back(TextConv::ToUtf8(static_cast<LPCTSTR>(jobs.GetAt(i)->GetInputFile())));
        return inputs;
    };
    std::vector<std::string> asked, afterSave;
    bool changedAfterSave = true;
    int listed = -1;
    QTimer answerer;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        CWnd* panel = Transcoder(app);
        ASSERT_NE(panel, nullptr);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            if (AnswerFileDialog(source)) return;
            AnswerQuestions(asked, [] { return QStringLiteral("No"); });
        });
        answerer.start(20);
        AddTranscoderJob(panel);
        listed = TranscoderJobsListed(app);
        app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_FILE_SAVE, 0);
        afterSave = stored();
        changedAfterSave = app.GetMainFrame()->GetMultiView()->IsContentChanged() != FALSE;
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    answerer.stop();
    ASSERT_TRUE(r.during);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(afterSave, std::vector<std::string>{copy});
    EXPECT_FALSE(changedAfterSave);
    EXPECT_THAT(r.steps, Contains("saved"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(asked, std::vector<std::string>{});
    int next = -1;
    const AppRunResult again = Run("", [&](CQanvisApp& app) {
        next = TranscoderJobsListed(app);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(again.during);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(stored(), std::vector<std::string>{copy});
}

// A stored job list that is damaged is not written over, so the transcoder page cannot store a
// job added since the start: File > Save and the exit's Yes each tell why in a box that stays until
// read, the program stays after the Yes, and the next exit's No ends it. The damaged bytes stay.
TEST_F(LifecycleTest, AJobListTheStoreRefusesIsToldAndNoStillEnds)
{
    std::vector<BYTE> damaged;
    {
        CTranscoderJobArray jobs;
        for (const char16_t* input : {u"/tmp/a.ts", u"/tmp/b.ts"}) {
            auto* job = new CTranscoderJob;
            job->SetInputFile(input);
            jobs.Add(job);
        }
        CRegFile file;
        ASSERT_TRUE(file.Open(u"Settings\\Transcoder", CRegFile::modeWriteReg, nullptr));
        {
            CArchiveExt ar(&file, CArchive::store, 4096, nullptr);
            jobs.Serialize(ar);
            ar.Close();
        }
        file.SeekToBegin();
        damaged.resize(static_cast<size_t>(file.GetLength()) - 10);  // cut inside the second job
        ASSERT_EQ(file.Read(damaged.data(), static_cast<UINT>(damaged.size())), damaged.size());
        file.Abort();
        CRegFile cut;
        ASSERT_TRUE(cut.Open(u"Settings\\Transcoder", CRegFile::modeWriteReg, nullptr));
        cut.Write(damaged.data(), static_cast<UINT>(damaged.size()));
        ASSERT_TRUE(cut.Commit());
    }
    const std::string copy = m_dir.path() + "/added.mpg";
    fs::copy_file(std::string(QANVIS_SOURCE_DIR) + "/Streaming/tests/Player/data/sd_mpeg2_mp2.ts", copy);
    const QString source = QString::fromStdString(copy);
    std::vector<std::string> asked;
    int questions = 0;
    bool exitAgain = false;
    QTimer answerer;
    const AppRunResult r = Run("", [&](CQanvisApp& app) {
        CWnd* panel = Transcoder(app);
        ASSERT_NE(panel, nullptr);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            if (AnswerFileDialog(source)) return;
            AnswerQuestions(asked, [&] {
                if (asked.back() != "Save changes ?") {
                    // The failure read: after the exit's Yes the user quits again.
                    exitAgain = questions == 1;
                    return QStringLiteral("OK");
                }
                return QString::fromUtf8(++questions == 1 ? "Yes" : "No");
            });
            if (exitAgain) {
                exitAgain = false;
                app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
            }
        });
        answerer.start(20);
        AddTranscoderJob(panel);
        app.m_pMainWnd->SendMessage(WM_COMMAND, CQanvisApp::ID_FILE_SAVE, 0);
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    answerer.stop();
    ASSERT_TRUE(r.during);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.steps, Contains("save failed"));
    const std::string why =
        "The transcoder's job list cannot be stored: the list stored before is damaged and is kept as it is";
    ASSERT_EQ(asked.size(), 4u) << testing::PrintToString(asked);
    EXPECT_NE(asked[0].find(why), std::string::npos) << asked[0];  // File > Save
    EXPECT_EQ(asked[1], "Save changes ?");
    EXPECT_NE(asked[2].find(why), std::string::npos) << asked[2];  // the exit's Yes
    EXPECT_EQ(asked[3], "Save changes ?");
    CRegFile file;
    ASSERT_TRUE(file.Open(u"Settings\\Transcoder", CRegFile::modeReadReg, nullptr));
    std::vector<BYTE> stored(static_cast<size_t>(file.GetLength()));
    ASSERT_EQ(file.Read(stored.data(), static_cast<UINT>(stored.size())), stored.size());
    EXPECT_EQ(stored, damaged);
}

// A plan value that really is damaged is set aside at the start and the user is told of it once.
TEST_F(LifecycleTest, ADamagedPlanIsSetAsideAndTheUserToldOnce)
{
    {
        CRegFile file;
        ASSERT_TRUE(file.Open(RecordPlanStore::szRecordingInfo, CRegFile::modeWriteReg, nullptr));
        const BYTE damaged[] = {0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x05, 0, 0, 0, 0x0A};
        file.Write(damaged, sizeof damaged);
        ASSERT_TRUE(file.Commit());
    }
    std::vector<std::string> boxes;
    const AppRunResult first = Run("", [&](CQanvisApp& app) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* text = w->findChild<QLabel*>(QStringLiteral("messageText"));
                text && w->isVisible() && text->window() == w)
                boxes.push_back(text->text().toStdString());
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(first.during);
    EXPECT_EQ(std::count(first.steps.begin(), first.steps.end(), "plan set aside told"), 1);
    std::string all;
    for (const std::string& b : boxes) all += b + "\n---\n";
    ASSERT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](const std::string& b) { return b.find("record plan") != std::string::npos; }),
              1)
        << all;
    EXPECT_NE(all.find("RecordingInfo -> SETTINGS\\RecordingInfo_Unreadable_"), std::string::npos) << all;
    // The next start finds nothing more to tell.
    const AppRunResult second = Run("");
    EXPECT_THAT(second.steps, Not(Contains("plan set aside told")));
}

// The wake-up packet goes out at the start, before anything asks the receiver, to the port the
// settings name; without wake-on-LAN or without a valid address none goes out.
TEST_F(LifecycleTest, TheStartWakesTheReceiver)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
    ASSERT_TRUE(AfxWriteProfileString(u"SETTINGS", u"WakeOnLanAddress", u"127.0.0.1"));
    const tagMACADDR mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    const struct {
        const char* what;
        BOOL wake;
        tagMACADDR address;
        bool sent;
    } cases[] = {
        {"wake-on-LAN on", TRUE, mac, true},
        {"wake-on-LAN off", FALSE, mac, false},
        {"no valid address", TRUE, tagMACADDR{{0, 0, 0, 0, 0, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CReceiverSettings rs;
            rs.SetWakeOnLan(c.wake);
            rs.SetMacAddress(c.address);
            rs.SetWakeOnLanPort(ntohs(a.sin_port));
            ASSERT_TRUE(rs.SaveSettings());
        }
        // "-exit" ends the start right after the settings, the packet and the reboot request.
        const AppRunResult r = Run("-exit");
        EXPECT_THAT(r.steps, Contains("exit requested"));
        // Sent on the loopback before the start returned: it is there now or never.
        BYTE packet[256];
        const ssize_t got = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
        if (!c.sent) {
            EXPECT_LT(got, 0);
            EXPECT_THAT(r.steps, Not(Contains("wake-on-LAN sent")));
            continue;
        }
        const auto settings = std::find(r.steps.begin(), r.steps.end(), "settings");
        const auto woken = std::find(r.steps.begin(), r.steps.end(), "wake-on-LAN sent");
        EXPECT_LT(settings, woken);
        EXPECT_LT(woken, std::find(r.steps.begin(), r.steps.end(), "exit requested"));
        ASSERT_EQ(got, 102);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(std::memcmp(packet + 6 + k * 6, mac.bytes, 6), 0) << k;
    }
    close(fd);
}

// File > Quit keeps the main window's place and size: the next start shows it there again.
TEST_F(LifecycleTest, FileQuitKeepsTheMainWindowsPlaceAndSize)
{
    QRect placed;
    const AppRunResult first = RunAfterStartup([&](CQanvisApp& app) {
        app.m_pMainWnd->ShowWindow(SW_SHOWNORMAL);
        // where the user has put it, away from where a first start puts it
        app.m_pMainWnd->GetWidget()->setGeometry(130, 90, 1320, 860);
        placed = app.m_pMainWnd->GetWidget()->geometry();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(first.during);
    EXPECT_EQ(first.exitCode, 0);
    QRect again;
    const AppRunResult second = RunAfterStartup([&](CQanvisApp& app) {
        again = app.m_pMainWnd->GetWidget()->geometry();
        app.m_pMainWnd->PostMessage(WM_COMMAND, CQanvisApp::ID_APP_EXIT, 0);
    });
    ASSERT_TRUE(second.during);
    EXPECT_EQ(placed, QRect(130, 90, 1320, 860));
    EXPECT_EQ(again, placed);
}
