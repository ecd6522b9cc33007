// The pictures of the user's guide (docs/images/), taken from the real windows with simulated
// instruments, and the waveform files whose beginnings the guide quotes.
//   main-window.png        a main window whose instrument list found the lab: two VXI-11
//                          oscilloscopes and a raw SCPI one on the network, a power supply on
//                          USB, one LAN and one serial instrument (on /dev/ttyUSB0) added by hand,
//                          the entries of docs/files.md
//   scpi-window.png        the SCPI command window with the answer to "*IDN?"
//   screenshot-window.png  the screenshot window and its viewer after "Screenshot"
//   waveform-window.png    the waveform window after "Refresh" and a read of two channels
//   script-window.png      a script window waiting in the first script of docs/scripts.md,
//                          whose oscilloscope the "Constants" tab names
// With a second folder, the waveform window also reads channel 1 and the logic channels of a
// simulated Rigol, Siglent, R&S and HAMEG oscilloscope and saves them there with "Save to
// folder", once in each format: <folder>/<maker>/<comma|semicolon|bin>/.
// Usage: tool_GuidePictures <pictures-folder> [<waveform-files-folder>], on a display with a
// window manager (scripts/guide-pictures runs it under Xvfb and openbox); the tool makes its
// own network namespace for the lab and never searches outside it.
#include "ToolSupport.h"

#include "StartUp.h"
#include "app/ChildWindow.h"
#include "app/Main.h"
#include "app/Window.h"
#include "app/WindowStart.h"
#include "common/UtilityGui.h"
#include "common/WindowLog.h"
#include "instrument/Instrument.h"
#include "instrument/InstrumentSearch.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowFrame.h"
#include "platform/WindowRegistry.h"
#include "script/WindowScript.h"
#include "sim/HamegScope.h"
#include "sim/LanNetwork.h"
#include "sim/RawTcpServer.h"
#include "sim/RigolScope.h"
#include "sim/RtbScope.h"
#include "sim/ScreenCopyAnswers.h"
#include "sim/SiglentScope.h"
#include "sim/SimUsb.h"
#include "windows/capture/OptionList.h"
#include "windows/capture/WindowScreenshot.h"
#include "windows/capture/WindowWaveform.h"
#include "windows/scpi/WindowScpiCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

using ToolSupport::Settle;
using ToolSupport::WaitFor;
using ToolSupport::WriteFile;

QDir out;

// The part of the screen the window covers, with the frame the window manager drew.
bool Shoot(const QWidget* pWindow, const char* sName) {
    const QRect frame = pWindow->frameGeometry();
    // A window holds few colours: a palette of 256 keeps them and the file small; compressed most.
    const QImage picture = QGuiApplication::primaryScreen()
                               ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                               .toImage()
                               .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    const bool fSaved = picture.save(out.filePath(sName), "PNG", 0);
    std::printf("%s %s (%dx%d)\n", fSaved ? "saved" : "NOT saved", sName, frame.width(), frame.height());
    return fSaved;
}

int Fail(const char* sStep) {
    std::fprintf(stderr, "guide pictures: %s\nlog:\n%s\n", sStep, WindowLog::Text().c_str());
    return 1;
}

WindowStart::uWindowStart* MainOf(int iMain) {
    WindowStart::uWindowStart* p = nullptr;
    return WindowStart::GetInstance(iMain, &p) ? p : nullptr;
}

// Chooses the menu item of the main window as the user does.
void Choose(int iMain, int iItem) {
    if (QAction* pItem = WindowStart::FindMenuItem(MainOf(iMain)->pFrame->menuBar(), iItem)) pItem->trigger();
    Settle(300);
}

// The status line's text of a window.
std::string StatusOf(QStatusBar* pBar) {
    const QLabel* pText = Utility::StatusLabel(pBar);
    return pText ? pText->text().toStdString() : std::string();
}

// Ticks the rows of the waveform window's channel list whose names are given.
void Tick(uWindowWaveform& w, std::initializer_list<const char*> names) {
    for (int i = 0; i < w.pChannels->topLevelItemCount(); ++i) {
        QTreeWidgetItem* pItem = w.pChannels->topLevelItem(i);
        for (const char* s : names)
            if (pItem->text(0) == s) pItem->setCheckState(0, Qt::Checked);
    }
}

// "Refresh" of the waveform window; whether its channel list was filled.
bool Refresh(uWindowWaveform& w) {
    w.pRefresh->click();
    return WaitFor([&] { return w.pChannels->topLevelItemCount() > 0 && !w.pump.fAutomatic && w.pump.mOutstanding.empty(); },
                   20000);
}

// The lab: the list of a new main window searches USB, VXI-11 and raw TCP on the lab's network.
// The entry on the serial port is listed as stored; nothing opens the port.
bool LabPicture() {
    const int iMain = Main::OpenMainWindow();
    WindowStart::uWindowStart* pMain = MainOf(iMain);
    if (!pMain) return false;
    pMain->pFrame->setGeometry(20, 50, 960, 520);
    Settle(500);
    const int iList = WindowStart::FindChild(iMain, WindowKindSelectInstrument);
    WindowFrame* pList = iList ? ChildWindow::Find(iList) : nullptr;
    if (!pList) return false;
    const auto searched = [&] {
        return !InstrumentSearch::IsRunning() && !WindowRegistry::TimerActive(iList, 5) &&
               !WindowRegistry::TimerActive(iList, 6) && EventHub::Pending() == 0;
    };
    WaitFor(searched, 30000);
    EventHub::PostEvent(EventMenu, iList, WindowStart::MenuRefresh); // F5: USB and the network
    Settle(300);
    WaitFor(searched, 30000);
    Settle(700);
    if (QMdiSubWindow* pFrame = ChildWindow::MdiFrame(iList)) pFrame->setGeometry(0, 0, 910, 400);
    QTreeView* pReport = nullptr;
    for (QTreeView* p : pList->findChildren<QTreeView*>())
        if (!qobject_cast<QTreeWidget*>(p)) pReport = p;
    if (!pReport) return false;
    for (int r = 0; r < pReport->model()->rowCount(); ++r) {
        const QModelIndex at = pReport->model()->index(r, 2);
        if (at.data().toString() == "DS1104Z") QTest::mouseClick(pReport->viewport(), Qt::LeftButton, {}, pReport->visualRect(at).center());
    }
    Settle(500);
    const bool fSaved = Shoot(pMain->pFrame, "main-window.png");
    std::string sError;
    InstrumentSearch::StopSearch(std::chrono::milliseconds(10000), sError);
    EventHub::PostEvent(EventCloseWindowRequest, iMain);
    Settle(800);
    return fSaved;
}

// The main window connects the instrument on the loopback port, described by hand.
bool Connect(int iMain, int iPort, const char* sMaker, const char* sModel) {
    WindowStart::CloseInstrument(iMain);
    Settle(300);
    return ToolSupport::ConnectRawTcp(iMain, iPort, 0, sMaker, sModel) &&
           WaitFor([&] { return MainOf(iMain)->info.fConnected; }, 10000);
}

bool ScpiPicture(int iMain) {
    Choose(iMain, WindowStart::MenuScpiCommand);
    WindowScpiCommand::uWindowScpiCommand* p = nullptr;
    if (!WindowScpiCommand::FindInstance(WindowStart::FindChild(iMain, WindowKindScpiCommand), &p)) return false;
    const WindowScpiCommand::uGadgets& g = p->gadgets;
    if (!WaitFor([&] { return g.pCommandList->count() > 0; }, 10000)) return false;
    const QList<QListWidgetItem*> found = g.pCommandList->findItems("*IDN?", Qt::MatchExactly);
    if (found.isEmpty()) return false;
    g.pCommandList->setCurrentItem(found.front());
    QTest::mouseClick(g.pCommandList->viewport(), Qt::LeftButton, {}, g.pCommandList->visualItemRect(found.front()).center());
    Settle(200);
    g.pSendReceive->click();
    if (!WaitFor([&] { return p->pReceived && !p->fBusy && p->iAwaitedTask == 0; }, 20000)) return false;
    Choose(iMain, WindowStart::MenuMaximize);
    Settle(500);
    const bool fSaved = Shoot(MainOf(iMain)->pFrame, "scpi-window.png");
    EventHub::PostEvent(EventCloseWindowRequest, p->iWindow);
    Settle(500);
    return fSaved;
}

bool ScreenshotPicture(int iMain) {
    Choose(iMain, WindowStart::MenuScreenshot);
    WindowScreenshotWindow* w = WindowScreenshot::Find(WindowStart::FindChild(iMain, WindowKindScreenshot));
    if (!w) return false;
    w->gadgets.pRead->click();
    if (!WaitFor([&] { return !w->processed.isNull(); }, 20000)) return false;
    w->gadgets.pShow->click();
    Settle(800);
    Choose(iMain, WindowStart::MenuTileVertically);
    Settle(800);
    const bool fSaved = Shoot(MainOf(iMain)->pFrame, "screenshot-window.png");
    for (int iKind : {WindowKindScreenshotViewer, WindowKindScreenshot})
        EventHub::PostEvent(EventCloseWindowRequest, WindowStart::FindChild(iMain, iKind));
    Settle(500);
    return fSaved;
}

bool WaveformPicture(int iMain) {
    Choose(iMain, WindowStart::MenuWaveform);
    uWindowWaveform* w = nullptr;
    if (!WindowWaveform::GetInstance(WindowStart::FindChild(iMain, WindowKindWaveform), &w) || !Refresh(*w)) return false;
    Tick(*w, {"Channel 1", "Channel 2"});
    w->gadgets.pRead->click();
    if (!WaitFor([&] { return w->pump.pRecord && w->pump.fRecordWhole && w->pump.mOutstanding.empty(); }, 20000))
        return false;
    Settle(500);
    const bool fSaved = Shoot(MainOf(iMain)->pFrame, "waveform-window.png");
    std::printf("waveform window: \"%s\"\n", StatusOf(w->pStatusBar).c_str());
    EventHub::PostEvent(EventCloseWindowRequest, w->iWindow);
    Settle(500);
    return fSaved;
}

// The first script of docs/scripts.md with its oscilloscope #scope1, the DS1104Z of the guide's
// scripts, named on the "Constants" tab.
bool ScriptPicture() {
    Sim::RawTcpServer server;
    std::string sError;
    if (!server.Start(sError)) return false;
    Sim::RigolScope scope(Sim::RigolScope::eFamily::DS1000Z);
    scope.Attach(server.Device());
    const int iWindow = Main::OpenScriptWindow();
    WindowScript::uWindowScript* p = nullptr;
    if (!WindowScript::GetInstance(iWindow, &p)) return false;
    p->pFrame->setGeometry(40, 60, 760, 460);
    Settle(500);
    const std::string sConstant = "#scope1 set rawtcp 127.0.0.1 " + std::to_string(server.Port());
    p->pConstants->setPlainText(QString::fromStdString(sConstant));
    WindowScript::SetScriptText(*p, "// Ask the oscilloscope who it is, and show the answer.\n"
                                    "instrument $scope #scope1\n"
                                    "string idn\n"
                                    "idn function scpi read *IDN?\n"
                                    "function wait msg The scope says: $idn\n");
    const auto says = [p](const char* sText) {
        return WaitFor([p, sText] { return p->pButtonRun->isEnabled() && p->pMessages->toPlainText().contains(sText); },
                       20000);
    };
    p->pButtonRun->click();
    const bool fWaits = says("waits for confirmation");
    Settle(500);
    const bool fSaved = fWaits && Shoot(p->pFrame, "script-window.png");
    std::printf("script window: \"%s\"\n", p->pMessages->toPlainText().toUtf8().constData());
    p->pButtonRun->click();
    const bool fEnded = says("finished");
    EventHub::PostEvent(EventCloseWindowRequest, iWindow);
    Settle(500);
    return fSaved && fEnded;
}

// One oscilloscope for the waveform files: its server, personality, hand-described maker and
// model, and the channel rows read.
struct uScope {
    const char* sFolder;
    const char* sMaker;
    const char* sModel;
    std::function<std::shared_ptr<void>(Sim::ScpiDevice&)> fnAttach;
    std::initializer_list<const char*> channels;
    const char* sSource = nullptr; // the window's first choice when null
    bool fStop = false;            // "Before Instrument control" and "Stop" ticked
};

// Reads the scope's channels and saves them into <folder>/<scope>/<format>/ in each format.
bool SaveFiles(int iMain, const uScope& scope, const QString& sFolder) {
    Sim::RawTcpServer server;
    std::string sError;
    if (!server.Start(sError)) return false;
    const std::shared_ptr<void> pPersonality = scope.fnAttach(server.Device());
    if (!Connect(iMain, server.Port(), scope.sMaker, scope.sModel)) return false;
    Choose(iMain, WindowStart::MenuWaveform);
    uWindowWaveform* w = nullptr;
    if (!WindowWaveform::GetInstance(WindowStart::FindChild(iMain, WindowKindWaveform), &w) || !Refresh(*w)) return false;
    Tick(*w, scope.channels);
    if (scope.sSource) w->pSource->setCurrentText(scope.sSource);
    if (scope.fStop) {
        for (std::int64_t iRow : {2000, 2001}) w->gadgets.pOptionList->SetChecked(iRow, true);
        Settle(800); // the option list tells the window after a moment
    }
    for (int i = 0; i < w->pChannels->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* pItem = w->pChannels->topLevelItem(i);
        std::printf("%s [%c] %s\n", scope.sFolder, pItem->checkState(0) == Qt::Checked ? 'x' : ' ',
                    pItem->text(0).toUtf8().constData());
    }
    bool fSaved = true;
    const char* const formats[] = {"comma", "semicolon", "bin"};
    for (int i = 0; i < 3 && fSaved; ++i) {
        const QString sTarget = sFolder + "/" + scope.sFolder + "/" + formats[i];
        QDir().mkpath(sTarget);
        w->pFormat->setCurrentIndex(i);
        w->sAutomaticFolder = sTarget.toStdString() + "/";
        w->gadgets.pSaveToFolder->setChecked(true);
        w->fSaveAutomatically = true;
        w->gadgets.pRead->click();
        fSaved = WaitFor([&] { return StatusOf(w->pStatusBar) == "The data has been saved."; }, 30000);
        std::printf("%s %s: \"%s\"\n", scope.sFolder, formats[i], StatusOf(w->pStatusBar).c_str());
        // The next read in another second: the names get no milliseconds.
        Settle(1100);
    }
    EventHub::PostEvent(EventCloseWindowRequest, w->iWindow);
    Settle(500);
    WindowStart::CloseInstrument(iMain);
    Settle(500);
    return fSaved;
}

bool WaveformFiles(int iMain, const QString& sFolder) {
    const uScope scopes[] = {
        {"rigol", "Rigol Technologies", "MSO1000Z",
         [](Sim::ScpiDevice& device) {
             auto p = std::make_shared<Sim::RigolScope>(Sim::RigolScope::eFamily::DS1000ZPlus);
             p->Attach(device);
             p->ShowLogic(true);
             p->ShowLine(0, true);
             p->ShowLine(3, true);
             p->SetLineLabel(3, "CLK");
             p->SetMemoryDepth(1200);
             return std::shared_ptr<void>(p);
         },
         {"Channel 1", "Logic pod 1"},
         "Memory",
         true},
        {"siglent", "Siglent Technologies", "SDS2104X Plus",
         [](Sim::ScpiDevice& device) {
             auto p = std::make_shared<Sim::SiglentScope>(Sim::SiglentScope::eModel::SDS2104XPlus);
             p->Attach(device);
             p->SetMemoryDepth(1000);
             p->SetLineDepth(1000);
             p->ShowLogic(true);
             p->ShowLine(0, true);
             p->ShowLine(1, true);
             return std::shared_ptr<void>(p);
         },
         {"Channel 1", "Logic channels"}},
        {"rohde-schwarz", "Rohde & Schwarz", "RTB2004",
         [](Sim::ScpiDevice& device) {
             auto p = std::make_shared<Sim::RtbScope>(true);
             p->Attach(device);
             p->EnableProbe(1, true);
             p->ShowLine(0, true);
             p->ShowLine(1, true);
             return std::shared_ptr<void>(p);
         },
         {"Channel 1", "Logic pod 1"}},
        {"hameg", "HAMEG", "HM2008",
         [](Sim::ScpiDevice& device) {
             auto p = std::make_shared<Sim::HamegScope>(Sim::HamegScope::eModel::HM2008);
             p->Attach(device);
             p->SetCatalogue("CH1,POD1");
             return std::shared_ptr<void>(p);
         },
         {"Channel 1", "Logic pod 1"}},
    };
    bool fSaved = true;
    for (const uScope& scope : scopes) fSaved = SaveFiles(iMain, scope, sFolder) && fSaved;
    return fSaved;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s pictures-folder [waveform-files-folder]\n", argv[0]);
        return 2;
    }
    out.setPath(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    // The program's folders, and the lab's network while the process has one thread: its
    // instruments are forked here.
    const QTemporaryDir dir;
    Sim::LanNetwork network;
    if (!ToolSupport::StartLab(network)) return 1;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ToolSupport::UseFoldersAndCodec(dir);
    StartUp::RegisterAll();
    // The command list that comes with the program, where the program looks for it.
    QDir().mkpath(dir.filePath("SCPI-Commands"));
    QFile::copy(ORVANTO_SOURCE_DIR "/packaging/resources/SCPI-Commands/Standard.ini", dir.filePath("SCPI-Commands/Standard.ini"));

    // A HAMEG on a serial port and a power supply on the network that is switched off, both added
    // by hand as docs/files.md shows them; the search covers the lab's network.
    std::string sError;
    WriteFile(dir.filePath("user/config.ini"),
              "[WindowSelectInstrument]\nSearchLan=1\nSearchLanHameg=1\nNetworkList=192.168.77.0\n"
              "[WindowSelectAddLANInstrument]\n0=Rigol Technologies||DP800||192.168.77.30||||||5025||br0||"
              "192.168.77.1||Raw\n"
              "[WindowSelectAddSerialInstrument]\n0=HAMEG||HM2008||/dev/ttyUSB0||115200||8||1||0||0||\n");
    Main::OpenConfig();
    Main::SetConfigSaveAtExit(false);

    // A power supply on USB.
    SimUsb::Bus bus;
    auto pSupply = std::make_shared<Sim::ScpiDevice>();
    pSupply->SetIdn("RIGOL TECHNOLOGIES,DP832,DP8C000000005,00.01.14");
    SimUsb::uDeviceConfig supply;
    supply.iProductId = 0x0E11;
    supply.sProduct = "DP800 Series";
    supply.sSerialNumber = "DP8C000000005";
    bus.AddDevice(supply, pSupply);
    bus.Install();
    if (!Instrument::InitModuleInstrument(sError)) return Fail(sError.c_str());
    WindowLog::Create();

    if (!LabPicture()) return Fail("the instrument list");

    // An oscilloscope on this PC: four channels, logic lines, a screen to copy.
    Sim::RawTcpServer server;
    if (!server.Start(sError)) return Fail(sError.c_str());
    Sim::RigolScope scope(Sim::RigolScope::eFamily::DS1000ZPlus);
    scope.Attach(server.Device());
    scope.ShowChannel(2, true);
    scope.ShowLogic(true);
    scope.ShowLine(0, true);
    Sim::AnswerRigolScreenCopy(server.Device(), ToolSupport::ScopeScreen());
    const int iMain = Main::OpenMainWindow();
    if (!MainOf(iMain)) return Fail("a second main window");
    MainOf(iMain)->pFrame->setGeometry(20, 50, 900, 640);
    Settle(500);
    EventHub::PostEvent(EventCloseWindowRequest, WindowStart::FindChild(iMain, WindowKindSelectInstrument));
    Settle(300);
    if (!Connect(iMain, server.Port(), "Rigol Technologies", "MSO1000Z")) return Fail("the connect");
    bool fDone = ScpiPicture(iMain) && ScreenshotPicture(iMain);
    MainOf(iMain)->pFrame->setGeometry(20, 50, 620, 600);
    Settle(300);
    fDone = fDone && WaveformPicture(iMain) && ScriptPicture();
    if (fDone && argc == 3) fDone = WaveformFiles(iMain, QString::fromLocal8Bit(argv[2]));

    std::fflush(stdout);
    ToolSupport::CloseAll(iMain);
    bus.Uninstall();
    return fDone ? 0 : Fail("a picture or a file");
}
