// Drives the real viewers for a look by eye: a main window connected to the raw TCP simulator on
// loopback, a screenshot viewer (separate, fitted) showing a drawn oscilloscope screen, a waveform
// viewer (separate) and the file-name template dialog; then the screenshot viewer fullscreen and
// back. Saves <folder>/viewers.png and <folder>/fullscreen.png and prints what the window did.
// Usage: viewer_screenshot <folder>  (under a display server such as Xvfb, inside a network
// namespace of its own).
#include "ToolSupport.h"

#include "app/Main.h"
#include "app/Window.h"
#include "app/WindowStart.h"
#include "common/ImagePluginGdiPlus.h"
#include "common/WindowLog.h"
#include "instrument/Instrument.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowFrame.h"
#include "sim/RawTcpServer.h"
#include "windows/capture/ViewerSync.h"
#include "windows/capture/WindowScreenshot.h"
#include "windows/capture/WindowScreenshotViewer.h"
#include "windows/capture/WindowTemplateFilename.h"
#include "windows/capture/WindowWaveform.h"
#include "windows/capture/WindowWaveformViewer.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using ToolSupport::Settle;

// Tags each failing step with the tool's name on stderr; every step number below is used once, so
// the exit message says which step stopped the run.
int Fail(int iStep) { return ToolSupport::Fail("viewer_screenshot", iStep); }

} // namespace

int main(int argc, char** argv) {
    if (!ToolSupport::OneArgument(argc, argv, "folder")) return 2;
    const QString sFolder = QString::fromLocal8Bit(argv[1]);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir dir;
    // The user and program folders, with config.ini, lie in the temporary folder, which
    // QTemporaryDir removes when main returns, so nothing the windows store outlives the run.
    ToolSupport::UseFoldersWithConfig(dir);
    WindowScreenshot::RegisterKind();
    WindowScreenshotViewer::RegisterKind();
    WindowWaveform::RegisterKind();
    WindowWaveformViewer::RegisterKind();
    // The codec is started and registered here rather than through
    // ToolSupport::UseFoldersAndCodec, which registers it without Startup and also sets the
    // program icon.
    ImagePluginGdiPlus::Startup();
    ImagePluginGdiPlus::RegisterDecoder();
    ImagePluginGdiPlus::RegisterEncoder();
    WindowLog::Create();

    int iMain = 0;
    // Main window at 10,40, 560 x 420, which leaves the screen right of x 570 free for the two
    // viewers placed below.
    if (!ToolSupport::OpenMain(iMain, 10, 40, 560, 420)) return Fail(1);

    Sim::RawTcpServer server;
    std::string sError;
    if (!server.Start(sError)) return Fail(2);
    // Set before the connection is asked for, so the simulated device has this identity from the
    // first exchange.
    server.Device().SetIdn("RIGOL TECHNOLOGIES,DS1104Z,DS1ZA000000001,00.04.04.SP3");
    const InstrumentObject object = ToolSupport::ConnectRawTcp(iMain, server.Port());
    if (!object) return Fail(3);
    // The connection gets a fixed time, with no wait for a connected flag, so a slow connection
    // shows up in the pictures rather than failing a step.
    Settle(800);

    WindowStart::OpenScreenshot(iMain, 1);
    WindowStart::OpenWaveform(iMain, 1);
    Settle(200);
    // Each viewer is opened for one of these windows by its number, so both are looked up only
    // after they had time to open.
    const int iShot = WindowStart::FindChild(iMain, WindowKindScreenshot);
    const int iWave = WindowStart::FindChild(iMain, WindowKindWaveform);
    WindowStart::OpenScreenshotViewer(iMain, 0, iShot);
    WindowStart::OpenWaveformViewer(iMain, 0, iWave);
    Settle(300);
    const int iShotViewer = WindowStart::FindChild(iMain, WindowKindScreenshotViewer);
    const int iWaveViewer = WindowStart::FindChild(iMain, WindowKindWaveformViewer);
    uWindowScreenshotViewer* pShot = nullptr;
    uWindowWaveformViewer* pWave = nullptr;
    // Both viewers need records, because their frames, canvas and status are read below; otherwise
    // step 4 fails.
    if (!WindowScreenshotViewer::GetInstance(iShotViewer, &pShot) || !WindowWaveformViewer::GetInstance(iWaveViewer, &pWave)) {
        return Fail(4);
    }
    // Screenshot viewer at 590,40, 660 x 460; the waveform viewer goes below it at y 560, clear of
    // its bottom edge at 500.
    pShot->viewer.pFrame->setGeometry(590, 40, 660, 460);
    pWave->viewer.pFrame->setGeometry(590, 560, 420, 220);
    Settle(200);
    // The drawn screen is 800 x 480, larger than the 660 x 460 frame, so the drawn size printed
    // below shows how it was fitted into the canvas.
    EventHub::PostEvent(EventNewScreenshot, iShotViewer, 0, 1, EventHub::Payload::Of<uNewScreenshot>({ToolSupport::ScopeScreen(), 1, true}));
    const int iDialog = WindowTemplateFilename::Open(iShot, WindowKindScreenshot, "");
    uWindowTemplateFilename* pDialog = nullptr;
    if (!WindowTemplateFilename::GetInstance(iDialog, &pDialog)) return Fail(5);
    // Moved under the main window, whose frame ends near y 460, so the dialog covers neither
    // viewer.
    pDialog->pDialog->move(60, 480);
    Settle(600);
    // Grab takes the whole screen, because the viewers and the dialog are separate windows outside
    // the main window.
    const bool fSaved = ToolSupport::Grab(sFolder + "/viewers.png");
    std::printf("screenshot viewer: %s, canvas %dx%d, drawn %dx%d, status \"%s\"\n",
                pShot->viewer.pFrame->windowTitle().toUtf8().constData(), pShot->viewer.pCanvas->width(),
                pShot->viewer.pCanvas->height(), pShot->iDrawnWidth, pShot->iDrawnHeight,
                pShot->viewer.pStatus->text().toUtf8().constData());
    std::printf("waveform viewer: %s\n", pWave->viewer.pFrame->windowTitle().toUtf8().constData());
    // Closed before fullscreen, so the second picture holds only the viewer.
    WindowTemplateFilename::Close(iDialog);

    // Kept to print beside the geometry after leaving fullscreen, so a viewer that does not return
    // to its place is seen in the output.
    const QRect normal = pShot->viewer.pFrame->geometry();
    EventHub::PostEvent(EventViewerFullscreen, iShotViewer);
    Settle(800);
    const QRect screen = pShot->viewer.pFrame->screen()->geometry();
    std::printf("fullscreen: window %d,%d %dx%d, screen %d,%d %dx%d, canvas %dx%d\n", pShot->viewer.pFrame->x(),
                pShot->viewer.pFrame->y(), pShot->viewer.pFrame->width(), pShot->viewer.pFrame->height(), screen.x(),
                screen.y(), screen.width(), screen.height(), pShot->viewer.pCanvas->width(),
                pShot->viewer.pCanvas->height());
    const bool fFull = ToolSupport::Grab(sFolder + "/fullscreen.png");
    EventHub::PostEvent(EventMenu, iShotViewer, 267); // Escape
    Settle(800);
    const QRect back = pShot->viewer.pFrame->geometry();
    std::printf("back: %d,%d %dx%d (before %d,%d %dx%d)\n", back.x(), back.y(), back.width(), back.height(), normal.x(),
                normal.y(), normal.width(), normal.height());

    std::fflush(stdout);
    ToolSupport::CloseAll(iMain);
    // Only the two saved pictures decide the exit code; the printed sizes are for the eye.
    return fSaved && fFull ? 0 : 1;
}
