// Shared by the tools that drive real windows for a look by eye: the loop that lets the hub and
// Qt work for a while, a drawn oscilloscope screen, the picture of the whole screen, resource
// folders in a folder of the tool's own, the image codec, the lab network of the instrument
// list, the main window, a connection to a simulated instrument, and the orderly end.
#pragma once

#include "app/Main.h"
#include "app/WindowStart.h"
#include "common/ImagePluginGdiPlus.h"
#include "common/UtilityGui.h"
#include "common/WindowLog.h"
#include "instrument/Instrument.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowFrame.h"
#include "sim/LanNetwork.h"
#include "sim/SerialDevice.h"
#include "transport/SerialPorts.h"
#include "windows/select/SelectLab.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace ToolSupport {

// Lets the hub and Qt work for that long.
inline void Settle(int iMilliseconds) {
    QDeadlineTimer deadline(iMilliseconds);
    while (!deadline.hasExpired()) {
        EventHub::Pump();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Lets the hub and Qt work until the condition holds; false when it did not within the time.
inline bool WaitFor(const std::function<bool()>& condition, int iMilliseconds) {
    QDeadlineTimer deadline(iMilliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        Settle(20);
    }
    return true;
}

// Something that looks like an oscilloscope's screen: grid, two traces, a label.
inline QImage ScopeScreen() {
    QImage image(800, 480, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(QColor(70, 70, 70));
    for (int x = 0; x <= 800; x += 80) p.drawLine(x, 0, x, 479);
    for (int y = 0; y <= 480; y += 60) p.drawLine(0, y, 799, y);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sine, square;
    for (int x = 0; x < 800; ++x) {
        const double y = 160 + 90 * std::sin(x / 40.0);
        const double s = (x / 100) % 2 ? 300 : 400;
        if (x == 0) {
            sine.moveTo(x, y);
            square.moveTo(x, s);
        } else {
            sine.lineTo(x, y);
            square.lineTo(x, s);
        }
    }
    p.setPen(QPen(QColor(255, 220, 0), 2));
    p.drawPath(sine);
    p.setPen(QPen(QColor(0, 220, 255), 2));
    p.drawPath(square);
    p.setPen(Qt::white);
    p.drawText(10, 470, "CH1 1.00V  CH2 2.00V  500us/div");
    return image;
}

// Writes the text as the file's whole content; whether it was written.
inline bool WriteFile(const QString& sPath, const std::string& sText) {
    QFile f(sPath);
    return f.open(QIODevice::WriteOnly) &&
           f.write(sText.data(), static_cast<qint64>(sText.size())) == static_cast<qint64>(sText.size());
}

// Saves a picture of the whole screen as PNG; whether it was saved.
inline bool Grab(const QString& sFile) { return QGuiApplication::primaryScreen()->grabWindow(0).save(sFile, "PNG"); }

// The program's user and program folders inside the folder, with the hub ready.
inline void UseFolders(const QTemporaryDir& dir) {
    EventHub::Init();
    QDir().mkpath(dir.filePath("user"));
    QDir().mkpath(dir.filePath("program"));
    Main::SetResourceFolders(dir.filePath("user").toStdString() + "/", dir.filePath("program").toStdString() + "/");
}

// The same with config.ini opened (made) in the user folder.
inline void UseFoldersWithConfig(const QTemporaryDir& dir) {
    UseFolders(dir);
    Main::OpenConfig();
}

// The folders of UseFolders, and the program's image codec and icon as at start-up: window
// icons decode through the codec.
inline void UseFoldersAndCodec(const QTemporaryDir& dir) {
    UseFolders(dir);
    ImagePluginGdiPlus::RegisterDecoder();
    ImagePluginGdiPlus::RegisterEncoder();
    QApplication::setWindowIcon(Utility::ProgramIcon());
}

// Builds the lab network of the instrument list (windows/select/SelectLab.h); false, with the
// reason on stderr, where none can be made. Called while the process has one thread, before
// the application: the instruments are forked.
inline bool StartLab(Sim::LanNetwork& network) {
    std::string sError;
    if (network.Start({SelectLab::Subnet}, SelectLab::Instruments(), sError)) return true;
    std::fprintf(stderr, "no network of simulated instruments: %s\n", sError.c_str());
    return false;
}

// Lists the simulated serial device as the only serial port of the system, in a tty tree in
// the folder; SerialPorts::SetRoots("", "") forgets it.
inline void ListSerialPort(const QTemporaryDir& dir, const Sim::SerialDevice& serial) {
    const QString sPts = QString::fromStdString(serial.PortName()).section('/', -1);
    const QString sTty = dir.filePath("tty");
    QDir().mkpath(sTty + "/" + sPts);
    QFile::link(sTty, sTty + "/" + sPts + "/device");
    SerialPorts::SetRoots(sTty.toStdString(), "/dev/pts");
}

// Whether the tool was given its one argument (sWhat names it in the usage written otherwise).
inline bool OneArgument(int argc, char** argv, const char* sWhat) {
    if (argc == 2) return true;
    std::fprintf(stderr, "usage: %s %s\n", argv[0], sWhat);
    return false;
}

// Says on stderr which step of the tool failed; the tool's exit code.
inline int Fail(const char* sTool, int iStep) {
    std::fprintf(stderr, "%s: step %d failed\n", sTool, iStep);
    return 1;
}

// Opens the main window at the place and size given and lets it settle; its record, or null
// when it did not open (iMain is 0 then or names a window without a record).
inline WindowStart::uWindowStart* OpenMain(int& iMain, int iX, int iY, int iWidth, int iHeight) {
    iMain = Main::OpenMainWindow();
    WindowStart::uWindowStart* pMain = nullptr;
    if (iMain == 0 || !WindowStart::GetInstance(iMain, &pMain)) return nullptr;
    pMain->pFrame->setGeometry(iX, iY, iWidth, iHeight);
    Settle(300);
    return pMain;
}

// Asks the main window to connect the raw TCP instrument on the loopback port, as the
// instrument list would after a double click (iList: the asking list, 0 for none), described by
// hand with the maker and model given (empty: left open). The object, or null when it could not
// be made.
inline InstrumentObject ConnectRawTcp(int iMain, int iPort, int iList = 0, const std::string& sMaker = "Rigol",
                                      const std::string& sModel = "DS1104Z") {
    std::string sError;
    InstrumentObject object = Instrument::Create(sError);
    if (!object) return object;
    uTaskPrepare prepare;
    prepare.head = {InstrumentTaskPrepare, 0, WindowNobody};
    prepare.eProtocol = prepare.eInterface = InterfaceRawTcp;
    prepare.fUserModel = 1;
    prepare.sUserManufacturer = sMaker;
    prepare.sUserModel = sModel;
    prepare.rawTcp = {"127.0.0.1", "127.0.0.1", iPort};
    object->pInterface->AddTask(*object, prepare, sError);
    EventHub::PostEvent(EventConnectInstrument, iMain, 0, iList, EventHub::Payload::Of<InstrumentObject>(object));
    return object;
}

// Closes the main window and everything the tool opened, in the order the program does.
inline void CloseAll(int iMain) {
    EventHub::PostEvent(EventCloseWindowRequest, iMain);
    Settle(600);
    std::string sError;
    Instrument::ReleaseAll(true, 0, sError);
    WindowLog::Close(1);
    Main::CloseConfig();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace ToolSupport
