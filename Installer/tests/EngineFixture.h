// The command engine under test: the dialog runs its options inside the application's loop, in
// this process, against nginx on 127.0.0.1 and a package program of the test's choice. Message
// boxes are answered from a list and recorded; the trace is recorded; packages are signed with a
// key pair made for the test run.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Convert.h"
#include "GuiTestEnv.h"
#include "InstallerApp.h"
#include "InstallerDlg.h"
#include "InstallerServices.h"
#include "InstallerTestServers.h"
#include "KitMessageBox.h"
#include "ProcessStarter.h"
#include "UpdateViewer.h"

namespace engine_test {
inline CString W(const std::string& s) { return CString(TextConv::FromUtf8(s).c_str()); }
inline std::string N(const CString& s) { return TextConv::ToUtf8(s.str()); }

inline int Shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An Ed25519 key pair made with openssl for the test program's run.
struct KeyPair {
    std::string privateKey, publicKey;
};
inline const KeyPair& TestKeys()
{
    static TempDir dir;
    static KeyPair keys = [] {
        KeyPair k{dir.path() + "/private.pem", dir.path() + "/public.pem"};
        Shell("openssl genpkey -algorithm ed25519 -out '" + k.privateKey + "' 2>/dev/null");
        Shell("openssl pkey -in '" + k.privateKey + "' -pubout -out '" + k.publicKey + "' 2>/dev/null");
        return k;
    }();
    return keys;
}

// openssl's detached signature of the file, as the build writes it.
inline bool SignFile(const std::string& file, const std::string& signature, const std::string& key = "")
{
    return Shell("openssl pkeyutl -sign -rawin -inkey '" + (key.empty() ? TestKeys().privateKey : key) + "' -in '" +
                 file + "' -out '" + signature + "' 2>/dev/null") == 0;
}

// The application object of the test: QanvisNG found running or not.
struct TestApp : CInstallerApp {
    using CInstallerApp::m_bQanvisRuns;
};

struct Box {
    std::string caption, text;
    UINT style;
};

inline std::vector<std::string> TraceLinesWith(const std::vector<std::string>& trace, const std::string& text)
{
    std::vector<std::string> out;
    for (const auto& l : trace)
        if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
}

// A package program that records each call ("call" and one "arg=" line per argument) and exits
// with the next code of its list (0 once the list is used up).
class StubPackageProgram {
public:
    explicit StubPackageProgram(const std::string& folder, const std::vector<int>& exits = {})
        : m_path(folder + "/stub-pkg"), m_record(folder + "/calls"), m_count(folder + "/count")
    {
        std::string codes;
        for (int c : exits) codes += std::to_string(c) + "\n";
        WriteFile(folder + "/exits", codes);
        WriteFile(m_path, "#!/bin/sh\n{ echo call; for a in \"$@\"; do echo \"arg=$a\"; done; } >> '" + m_record +
                              "'\n"
                              "n=$(( $(cat '" +
                              m_count + "' 2>/dev/null || echo 0) + 1 ))\necho $n > '" + m_count +
                              "'\n"
                              "code=$(sed -n \"${n}p\" '" +
                              folder + "/exits')\nexit ${code:-0}\n");
        ::chmod(m_path.c_str(), 0755);
    }
    const std::string& Path() const { return m_path; }
    // The arguments of each call.
    std::vector<std::vector<std::string>> Calls() const
    {
        std::vector<std::vector<std::string>> calls;
        std::stringstream ss(ReadFile(m_record));
        for (std::string line; std::getline(ss, line);) {
            if (line == "call") calls.emplace_back();
            else if (line.rfind("arg=", 0) == 0 && !calls.empty()) calls.back().push_back(line.substr(4));
        }
        return calls;
    }

private:
    std::string m_path, m_record, m_count;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Running());
        std::filesystem::create_directories(m_nginx.Root() + "/download");
        std::filesystem::create_directories(m_nginx.Root() + "/classes");
        WriteFile(m_nginx.Root() + "/classes/instincrement.php", "ok");
        WriteFile(m_nginx.Root() + "/index.html", "<html><body>nothing</body></html>");
        std::filesystem::create_directories(m_admin.path() + "/info");
        std::filesystem::create_directories(m_admin.path() + "/updates");
        WriteFile(m_admin.path() + "/status", "");
        WriteFile(m_admin.path() + "/available", "");
        // A temporary folder with a blank in its name.
        m_tmp = m_tmpRoot.path() + "/temp folder";
        std::filesystem::create_directories(m_tmp);
        TestKeys();
        SetLanguage("C.UTF-8");
    }

    void SetLanguage(const char* lang)
    {
        m_lang.reset();
        m_lang = std::make_unique<ScopedEnv>("LANG", lang);
    }
    // The language follows LANG alone, English unless a test says otherwise.
    ScopedEnv m_language{"LANGUAGE", nullptr}, m_lcAll{"LC_ALL", nullptr}, m_lcMessages{"LC_MESSAGES", nullptr};

    // Marks the product as installed in the test's package database.
    void InstallProduct()
    {
        WriteFile(m_admin.path() + "/status",
                  "Package: qanvisng-hd\nStatus: install ok installed\nArchitecture: all\nVersion: 1.0.0Final\n"
                  "Maintainer: Test <test@localhost>\nDescription: test\n\n");
    }

    // Puts a package on the server, signed unless told otherwise; its bytes.
    std::string Publish(const std::string& name, const std::string& content = "", bool sign = true)
    {
        const std::string file = m_nginx.Root() + "/download/" + name;
        const std::string bytes = content.empty() ? "package " + name : content;
        WriteFile(file, bytes);
        if (sign) SignFile(file, file + ".sig");
        return bytes;
    }

    std::string DownloadFolder() const { return m_data.path() + "/QanvisNG HD/"; }
    // The package step's log, in the test's own root-only log folder.
    std::string LogFile() const { return m_logDir.path() + "/QanvisInstallerNG.log"; }

    // Runs the engine over the command line until the dialog has gone; box answers in order
    // (IDOK when the list is used up).
    void Run(const std::string& line, std::deque<int> answers = {}, const std::string& packageProgram = "",
             std::function<void(CInstallerDlg*)> prepare = nullptr)
    {
        ScopedEnv data("XDG_DATA_HOME", m_data.path().c_str());
        ScopedEnv tmp("TMPDIR", m_tmp.c_str());
        ScopedEnv admin("DPKG_ADMINDIR", m_adminDir.empty() ? m_admin.path().c_str() : m_adminDir.c_str());
        m_boxes.clear();
        m_trace.clear();
        SetInstallerTraceSink(
            [](const CString& l, void* self) { static_cast<EngineTest*>(self)->m_trace.push_back(N(l)); }, this);
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* box = dynamic_cast<CBCGPMessageBox*>(modal ? CWnd::FromWidget(modal) : nullptr);
            if (!box) return;
            // The dialog as the user sees it behind the first message.
            if (!m_shotName.empty() && m_boxes.empty() && AfxGetApp() && AfxGetApp()->m_pMainWnd)
                m_shot = SaveScreenshot(AfxGetApp()->m_pMainWnd->GetWidget(), m_shotName.c_str());
            // The dialog's icon as it stands when the first message shows.
            if (m_boxes.empty() && AfxGetApp() && AfxGetApp()->m_pMainWnd && AfxGetApp()->m_pMainWnd->GetWidget())
                m_icon = AfxGetApp()->m_pMainWnd->GetWidget()->windowIcon();
            m_boxes.push_back({TextConv::ToUtf8(box->GetParams().lpszCaption),
                               TextConv::ToUtf8(box->GetParams().lpszText), box->GetParams().dwStyle});
            int id = IDOK;
            if (!answers.empty()) {
                id = answers.front();
                answers.pop_front();
            }
            box->EndDialog(id);
        });
        answer.start(5);

        TestApp app;
        app.m_bQanvisRuns = m_running ? TRUE : FALSE;
        if (m_running) {
            app.GetInstanceChecker().SetFolder(m_runtime.path());
            app.GetInstanceChecker().SetAnswerTimeout(2000);
            ASSERT_TRUE(app.GetInstanceChecker().PreviousInstanceRunning());
        }
        auto* dlg = new CInstallerDlg(W(line));
        dlg->SetUpdateServer(W(m_nginx.Base()), W(m_nginx.Base() + "classes/instincrement.php"));
        dlg->SetPackageProgram(W(packageProgram.empty() ? m_stub.Path() : packageProgram));
        dlg->SetPackageKey(W(TestKeys().publicKey));
        dlg->SetLogFolder(W(m_logDir.path()));
        if (prepare) prepare(dlg);
        ASSERT_TRUE(dlg->Create(CInstallerDlg::IDD));
        app.m_pMainWnd = dlg;
        m_title.clear();
        dlg->PostMessage(WM_QANVIS_INSTALLER_UPDATENOW, 0, 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(app.Run(), 0);
        m_took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(app.m_pMainWnd, nullptr);
        answer.stop();
        SetInstallerTraceSink(nullptr, nullptr);
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& b : m_boxes) out.push_back(b.text);
        return out;
    }

    NginxServer m_nginx;
    TempDir m_data, m_tmpRoot, m_admin, m_runtime, m_stubDir, m_logDir;
    std::string m_tmp;
    StubPackageProgram m_stub{m_stubDir.path()};
    std::unique_ptr<ScopedEnv> m_lang;
    bool m_running = false;
    // The package database the engine looks at (the test's own unless set).
    std::string m_adminDir;
    // A screenshot of the dialog when the first message shows, under this name; its path.
    std::string m_shotName, m_shot;
    QIcon m_icon;
    std::vector<Box> m_boxes;
    std::vector<std::string> m_trace;
    std::string m_title;
    std::chrono::steady_clock::duration m_took{};
};
}  // namespace engine_test
