// The SCPI command window over VXI-11, serial and USBTMC: a file with its block header reaches
// the instrument whole, and the USBTMC gadgets choose the message and the wait for the answer;
// on every door the instrument's going ends the wait of the request under way.
#include "windows/scpi/ScpiWindowTestSupport.h"

#include "sim/RawTcpServer.h"
#include "sim/RigolScope.h"
#include "sim/ScreenCopyAnswers.h"
#include "sim/SerialDevice.h"
#include "sim/SimUsb.h"
#include "sim/Vxi11Server.h"
#include "windows/capture/WaveformChecks.h"
#include "windows/capture/WindowScreenshot.h"
#include "windows/capture/WindowWaveform.h"

#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>

namespace {

using namespace ScpiWindowTestSupport;

constexpr int ReadStatusByte = 128; // USB488 READ_STATUS_BYTE
constexpr std::uint8_t VendorSpecificOut = 126;

class WindowScpiCommandDoorsTest : public ScpiWindowTest {
  protected:
    // Sends a 40368-byte file behind "SIM:DATA " with its block header and checks what the
    // instrument received.
    void SendFile(int iScpi, Sim::ScpiDevice& device) {
        std::vector<std::uint8_t> data(40368);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 13 + 5) & 0xFF);
        const QString sPath = mFiles.filePath("block.bin");
        QFile f(sPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
        f.close();
        uGadgets& g = W(iScpi).gadgets;
        Type(iScpi, "SIM:DATA ");
        Click(g.pFile);
        Click(g.pBlockFormat);
        ChooseFile(iScpi, sPath);
        Click(g.pSend);
        ASSERT_TRUE(WaitIdle(iScpi));
        ASSERT_TRUE(WaitFor([&] { return device.LastData().size() == data.size(); })) << Log();
        EXPECT_EQ(device.LastData(), data);
        EXPECT_EQ(device.Commands().back().substr(0, 16), "SIM:DATA #540368");
        EXPECT_TRUE(LogHas("Data sent, bytes: ")) << Log();
        EXPECT_FALSE(LogHas("Error")) << Log();
    }

    QTemporaryDir mFiles;
};

TEST_F(WindowScpiCommandDoorsTest, AFileWithBlockHeaderOverVxi11) {
    Sim::Vxi11Server server;
    std::string sError;
    ASSERT_TRUE(server.Start({}, sError)) << sError;
    const int iScpi = OpenScpi();
    InstrumentObject object = Connect(VxiPrepare(server.Port()));
    Announce(iScpi, object, ProtocolLxi);
    SendFile(iScpi, server.Device());
    std::string sRelease;
    Instrument::ReleaseAll(true, 0, sRelease);
}

TEST_F(WindowScpiCommandDoorsTest, AFileWithBlockHeaderOverSerial) {
    Sim::SerialDevice device;
    std::string sError;
    ASSERT_TRUE(device.Start(sError)) << sError;
    const int iScpi = OpenScpi();
    InstrumentObject object = Connect(SerialPrepare(device.PortName()));
    Announce(iScpi, object, ProtocolCom);
    SendFile(iScpi, device.Device());
    std::string sRelease;
    Instrument::ReleaseAll(true, 0, sRelease);
}

// A wait of the request under way ends at the action while the instrument still holds its answer:
// the owed answer that a command awaits (":TIM:SCAL?" sent without reading), a query's own answer
// (on USBTMC awaited by its status byte's MAV), or the rest of an answer whose first bytes came.
// After "Disconnect", the window's close and "Exit" nothing more reaches the instrument and no
// connection is opened; a command that waited was not sent, and the log names it (the status too
// after "Disconnect"); after "Cancel" the next query reads its own answer. A serial port opened
// again still owes the answer its last open was owed: the next query awaits it, drops it by name,
// and reads its own (the instrument answers only once that query was written, as a late answer
// comes). Left out: VXI-11 and USBTMC owe nothing between messages (VXI-11 clears an unread
// answer, USBTMC asks for each answer whole). A VXI-11 instrument with an abort channel is told to
// end the read (device_abort on the read's link; the read ends with error 23) before its hold
// would let it go; one without keeps it. Either way the next query opens one new connection, and
// nothing else does. The screenshot and waveform windows' close and "Exit" end their request
// under way, or one queued behind another owner's query (as a script's), which is then logged as
// not sent: only that owner's next query reaches the instrument after them. "Exit" also ends the
// other owner's query at once; the close lets it finish. A result that comes after "Exit" (the
// answer came while "Exit" waited for its turn) asks nothing more of the instrument.
TEST_F(WindowScpiCommandDoorsTest, TheInstrumentGoingEndsTheWaitAndNothingMoreIsSent) {
    WindowScreenshot::RegisterKind();
    WindowWaveform::RegisterKind();
    WaveformChecks::Install();
    enum eDoor { Raw, Serial, SerialReopen, Usb, Vxi, VxiNoAbort };
    enum eWait { Owed, Read, Rest, Queued, Posted };
    enum eAction { Disconnect, Cancel, Lost, Closed, Exit };
    enum eWindow { Scpi, Shot, Wave };
    const struct {
        const char* sName;
        eDoor eAt;
        eWait eFor;
        eAction eAct;
        eWindow eIn = Scpi;
    } rows[] = {{"SCPI, queued, window closed", Raw, Queued, Closed},
                {"SCPI, queued, Exit", Raw, Queued, Exit},
                {"screenshot over VXI-11, read, window closed", Vxi, Read, Closed, Shot},
                {"screenshot, queued, window closed", Raw, Queued, Closed, Shot},
                {"screenshot over VXI-11, read, Exit", Vxi, Read, Exit, Shot},
                {"screenshot, queued, Exit", Raw, Queued, Exit, Shot},
                {"waveform over VXI-11, read, window closed", Vxi, Read, Closed, Wave},
                {"waveform, queued, window closed", Raw, Queued, Closed, Wave},
                {"waveform over VXI-11, read, Exit", Vxi, Read, Exit, Wave},
                {"waveform, queued, Exit", Raw, Queued, Exit, Wave},
                {"waveform, result behind Exit", Raw, Posted, Exit, Wave},
                {"raw TCP, owed, Disconnect", Raw, Owed, Disconnect},
                {"raw TCP, owed, Cancel", Raw, Owed, Cancel},
                {"raw TCP, owed, lost", Raw, Owed, Lost},
                {"raw TCP, read, Disconnect", Raw, Read, Disconnect},
                {"raw TCP, rest, Disconnect", Raw, Rest, Disconnect},
                {"serial, owed, Disconnect", Serial, Owed, Disconnect},
                {"serial, owed, Cancel", Serial, Owed, Cancel},
                {"serial, read, Disconnect", Serial, Read, Disconnect},
                {"serial, rest, Disconnect", Serial, Rest, Disconnect},
                {"raw TCP, owed, window closed", Raw, Owed, Closed},
                {"serial, owed, window closed", Serial, Owed, Closed},
                {"raw TCP, owed, Exit", Raw, Owed, Exit},
                {"serial, owed, Exit", Serial, Owed, Exit},
                {"serial across a reopen, owed, Disconnect", SerialReopen, Owed, Disconnect},
                {"USBTMC, read, Disconnect", Usb, Read, Disconnect},
                {"USBTMC, read, Cancel", Usb, Read, Cancel},
                {"VXI-11, read, Disconnect", Vxi, Read, Disconnect},
                {"VXI-11, read, Cancel", Vxi, Read, Cancel},
                {"VXI-11 without an abort channel, read, Disconnect", VxiNoAbort, Read, Disconnect},
                {"VXI-11 without an abort channel, read, Cancel", VxiNoAbort, Read, Cancel}};
    const std::string sOwes = ":TIM:SCAL?", sWaits = ":CHAN1:SCAL 0.5";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sName);
        WindowLog::Clear(0);
        const bool fVxi = row.eAt == Vxi || row.eAt == VxiNoAbort;
        const bool fSerial = row.eAt == Serial || row.eAt == SerialReopen;
        Sim::RawTcpServer raw;
        Sim::SerialDevice serial;
        SimUsb::Bus bus;
        Sim::Vxi11Server vxi;
        std::shared_ptr<SimUsb::Device> pUsb;
        Sim::Gate go;
        std::string sError;
        uTaskPrepare prepare;
        if (row.eAt == Usb) {
            pUsb = bus.AddDevice();
            bus.Install();
            pUsb->HoldAnswer(go);
            prepare = UsbPrepare();
        } else if (fVxi) {
            Sim::Vxi11Server::uConfig config;
            config.fAbortChannel = row.eAt == Vxi;
            ASSERT_TRUE(vxi.Start(config, sError)) << sError;
            vxi.Device().SetAnswer(sOwes, {'1', '\n'});
            prepare = VxiPrepare(vxi.Port());
        } else {
            ASSERT_TRUE(fSerial ? serial.Start(sError) : raw.Start(sError)) << sError;
            prepare = fSerial ? SerialPrepare(serial.PortName()) : RawPrepare(raw.Port());
        }
        Sim::ScpiDevice& device = pUsb              ? pUsb->Scpi()
                                  : fVxi            ? vxi.Device()
                                  : fSerial         ? serial.Device()
                                                    : raw.Device();
        if (row.eAt == SerialReopen) device.SetAnswer(sOwes, {'1', '\n'}); // answered, late
        Sim::RigolScope scope{Sim::RigolScope::eFamily::DS1000Z};
        if (row.eIn != Scpi) {
            scope.Attach(device);
            scope.ShowChannel(2, row.eFor == Posted); // a second channel read after the held first
            Sim::AnswerRigolScreenCopy(device, Sim::ScreenPicture(80, 48));
            prepare.fUserModel = 1, prepare.sUserManufacturer = "RIGOL TECHNOLOGIES", prepare.sUserModel = "DS1104Z";
        }
        // What reached the instrument: its messages on USB, its calls on VXI-11 (but the end of
        // the read under way), else its bytes.
        const auto reached = [&] {
            const auto calls = vxi.Calls();
            return pUsb   ? pUsb->BulkOutLog().size()
                   : fVxi ? static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const Sim::uVxi11Call& c) {
                                return c.iProcedure != Sim::Vxi11DeviceRead;
                            }))
                   : fSerial ? serial.BytesReceived()
                             : raw.BytesReceived();
        };
        const int iScpi = OpenScpi();
        InstrumentObject object = Instrument::Create(sError);
        prepare.head = {InstrumentTaskPrepare, 0, WindowNobody};
        ASSERT_NE(object->pInterface->AddTask(*object, prepare, sError), 0) << sError;
        PostConnect(iMain, object);
        ASSERT_TRUE(WaitFor([&] { return W(iScpi).info.fConnected; })) << Log();
        // The capture window, its request ready (the waveform's channels refreshed, one ticked).
        int iWin = iScpi;
        if (row.eIn != Scpi) {
            const int iItem = row.eIn == Shot ? WindowStart::MenuScreenshot : WindowStart::MenuWaveform;
            ASSERT_TRUE(WaitFor([&] { return ShownItem(iMain, iItem) && ShownItem(iMain, iItem)->isEnabled(); }));
            Choose(iMain, iItem);
            iWin = ChildrenOf(iMain, row.eIn == Shot ? WindowKindScreenshot : WindowKindWaveform).at(0).iWindow;
        }
        uWindowWaveform* pWave = nullptr;
        WindowScreenshotWindow* pShot = WindowScreenshot::Find(iWin);
        if (row.eIn == Wave && WindowWaveform::GetInstance(iWin, &pWave)) {
            pWave->pRefresh->click();
            ASSERT_TRUE(WaitFor([&] { return pWave->pChannels->topLevelItemCount() > 0 && pWave->gadgets.pRead->isEnabled(); }))
                << Log();
            for (int i = 0; i < pWave->pChannels->topLevelItemCount(); ++i)
                pWave->pChannels->topLevelItem(i)->setCheckState(0, Qt::Checked);
        }
        // Long enough that only the action ends the wait.
        ASSERT_NE(object->pInterface->AddTask(
                      *object, uTaskTimeout{{InstrumentTaskTimeout, 0, WindowNobody}, 60000}, sError),
                  0);
        // The query's answer is held, after its first bytes where the rest is awaited.
        Sim::StreamPeer& peer = fSerial ? static_cast<Sim::StreamPeer&>(serial) : raw;
        if (row.eAt == Usb)
            W(iScpi).gadgets.pWaitMav->setChecked(true);
        else if (fVxi)
            vxi.AddFault({Sim::Vxi11DeviceRead, Sim::eVxi11Fault::Hold, 0, 0, go});
        else
            peer.AddFault({Sim::eStreamFault::Hold, row.eFor == Rest ? 3 : 0, 0, go});
        // Another owner's query under way, its answer held; the window's request waits behind it.
        const int iOther = WindowRegistry::NewWindowNumber();
        int iOtherEnded = 0, iOtherFailed = 0; // its results, those that failed
        EventHub::Bind(EventTaskFinished, iOther, [&](const EventHub::uEvent& e) {
            ++(e.iType == InstrumentTaskError ? iOtherFailed : iOtherEnded);
        });
        uTaskScpiCommand other;
        other.head.iWindow = iOther, other.fSend = other.fRequestData = 1, other.sCommand = "*IDN?";
        ASSERT_TRUE(row.eFor != Queued || object->pInterface->AddTask(*object, other, sError) != 0) << sError;
        ASSERT_TRUE(row.eFor != Queued || WaitFor([&] { return go.Reached(); }));
        const auto pump = [&]() -> std::pair<std::int64_t, std::string> {
            return pShot ? std::pair(pShot->pump.iCurrentTask, pShot->pump.sScreenshotCommand)
                         : std::pair(pWave->pump.iCurrentTask, pWave->pump.sRequestCommand);
        };
        std::string sQueued = sWaits;
        if (row.eIn != Scpi) {
            Click(pShot ? pShot->gadgets.pRead : pWave->gadgets.pRead);
            ASSERT_TRUE(WaitFor([&] { return pump().first != 0 && go.Reached(); })) << Log();
            sQueued = pump().second;
        } else if (row.eFor == Queued) {
            Type(iScpi, QString::fromStdString(sWaits));
            Click(W(iScpi).gadgets.pSend);
            ASSERT_FALSE(W(iScpi).mOutstanding.empty());
        } else {
            Type(iScpi, QString::fromStdString(sOwes));
            Click(row.eFor == Owed ? W(iScpi).gadgets.pSend : W(iScpi).gadgets.pSendReceive);
        }
        if (row.eFor == Owed) {
            ASSERT_TRUE(WaitIdle(iScpi));
            Type(iScpi, QString::fromStdString(sWaits));
            Click(W(iScpi).gadgets.pSend);
            ASSERT_TRUE(WaitFor([&] { return Status(iScpi) == "Awaiting the answer to " + sOwes + " ..."; }))
                << Status(iScpi);
        }
        if (row.eIn == Scpi && row.eFor != Queued) {
            ASSERT_TRUE(WaitFor([&] { return !device.Commands().empty() && device.Commands().back() == sOwes; }))
                << Log();
        }
        // The read the action ends is under way in the instrument, on the one connection it took.
        if (fVxi) {
            EXPECT_TRUE(WaitFor([&] { return vxi.ReadUnderWay(); })) << Log();
        }
        // "Exit" is chosen, then the held answer comes: the worker has posted the request's result
        // behind "Exit" once the other owner's query queued behind the request reaches the
        // instrument. The loop does not turn meanwhile: "Exit" is taken first, the result after it.
        if (row.eFor == Posted) {
            ShownItem(iMain, WindowStart::MenuExit)->trigger();
            ASSERT_NE(object->pInterface->AddTask(*object, other, sError), 0) << sError;
            go.Open();
            QDeadlineTimer deadline(30000);
            while (device.Commands().empty() || device.Commands().back() != other.sCommand) {
                ASSERT_FALSE(deadline.hasExpired()) << Log();
                QThread::msleep(1);
            }
        }
        const std::size_t iReached = reached();
        const std::size_t iAccepted = vxi.ConnectionsAccepted(), iCommands = device.Commands().size();
        if (row.eAct == Disconnect) Choose(iMain, WindowStart::MenuDisconnect);
        if (row.eAct == Cancel) Click(W(iScpi).gadgets.pCancel);
        if (row.eAct == Lost) raw.Stop();
        if (row.eAct == Closed) EventHub::PostEvent(EventCloseWindowRequest, iWin);
        if (row.eAct == Exit && row.eFor != Posted) Choose(iMain, WindowStart::MenuExit);
        // The wait ends while the answer is still held: the command that waited is told not sent,
        // the disconnect closes the connection behind the request under way.
        // "Exit" ends the other owner's query too.
        const std::string sNotSent = "SCPI command queued, not sent: " + sQueued + "\n";
        ASSERT_TRUE(WaitFor([&] {
            return ((row.eFor != Owed && row.eFor != Queued) || LogHas(sNotSent)) &&
                   (row.eAct == Cancel   ? W(iScpi).mOutstanding.empty()
                    : row.eAct == Closed ? !ChildWindow::Find(iWin)
                    : row.eAct == Exit   ? row.eFor != Queued || iOtherFailed > 0
                                         : !object->pInterface->IsConnected(*object));
        })) << Log();
        // With an abort channel the read ends before its hold lets it go (held reads record at their end).
        const auto ended = [&](std::int32_t iError) {
            const auto calls = vxi.Calls();
            return std::any_of(calls.begin(), calls.end(), [&](const Sim::uVxi11Call& c) {
                return c.iProcedure == Sim::Vxi11DeviceRead && c.iError == iError;
            });
        };
        if (row.eAt == Vxi) {
            EXPECT_TRUE(WaitFor([&] { return ended(23); })) << "no abort";
            const auto aborts = vxi.AbortCalls();
            EXPECT_TRUE(aborts.size() == 1 && aborts[0].iLid == vxi.Calls().back().iLid && aborts[0].iError == 0);
        }
        // Across a reopen the answer comes only once the next query has been written (or awaits it).
        if (row.eAt != SerialReopen) go.Open();
        Settle();
        // The window stays (the test's frame closes nothing at "Exit"), its read over and usable
        // again: a read that went on is over only once its second channel's answer came.
        if (row.eFor == Posted) {
            ASSERT_TRUE(WaitFor([&] { return pWave->gadgets.pRead->isEnabled(); })) << Log();
        }
        // Once the instrument is free again: no connection was opened after the action.
        if (fVxi) {
            EXPECT_EQ(vxi.ConnectionsAcceptedNow(), iAccepted);
        }
        EXPECT_EQ(reached(), iReached) << Log();
        if (row.eAt == VxiNoAbort) {
            EXPECT_TRUE(ended(0)); // its hold let it go
            EXPECT_TRUE(vxi.AbortCalls().empty());
        }
        EXPECT_FALSE((row.eIn == Scpi || row.eFor == Queued) && LogHas("SCPI command sent: " + sQueued)) << Log();
        if (row.eFor == Owed && row.eAct == Disconnect)
            EXPECT_EQ(Status(iScpi),
                      "The instrument was disconnected before the command was sent: " + sWaits);
        EXPECT_FALSE(LogHas("the connection was renewed")) << Log();
        // Behind them all, the other owner's next query: only it reached the instrument after the action.
        if (row.eFor == Queued) {
            ASSERT_TRUE(WaitFor([&] { return iOtherEnded > 0; })); // its answer, or its end at "Exit"
            EXPECT_EQ(iOtherFailed > 0, row.eAct == Exit);
            const int iEnded = iOtherEnded;
            ASSERT_NE(object->pInterface->AddTask(*object, other, sError), 0) << sError;
            ASSERT_TRUE(WaitFor([&] { return iOtherEnded > iEnded; }));
            const auto sent = device.Commands();
            EXPECT_EQ(std::vector(sent.begin() + static_cast<std::ptrdiff_t>(iCommands), sent.end()),
                      std::vector<std::string>{"*IDN?"});
        }
        EventHub::Unbind(EventTaskFinished, iOther);
        if (row.eAt == SerialReopen) {
            PostConnect(iMain, object);
            ASSERT_TRUE(WaitFor([&] { return W(iScpi).info.fConnected; })) << Log();
            device.SetIdn("NEXT,ANSWER,1,1");
            Type(iScpi, "*IDN?");
            Click(W(iScpi).gadgets.pSendReceive);
            // Today's reopen writes the query at once; the owed answer is awaited first.
            ASSERT_TRUE(WaitFor([&] {
                return Status(iScpi) == "Awaiting the answer to " + sOwes + " ..." ||
                       LogHas("SCPI command sent: *IDN?");
            })) << Log();
            go.Open();
            ASSERT_TRUE(WaitIdle(iScpi)) << Log();
            EXPECT_EQ(Received(iScpi), "NEXT,ANSWER,1,1\n") << Log();
            EXPECT_TRUE(LogHas("The answer to \"" + sOwes + "\", sent without reading it, was awaited for ") &&
                        LogHas(" ms before the next message: it came and was dropped"))
                << Log();
        }
        if (fVxi && row.eAct == Cancel) {
            device.SetIdn("NEXT,ANSWER,1,1");
            Type(iScpi, "*IDN?");
            Click(W(iScpi).gadgets.pSendReceive);
            ASSERT_TRUE(WaitIdle(iScpi)) << Log();
            EXPECT_EQ(Received(iScpi), "NEXT,ANSWER,1,1\n") << Log();
            EXPECT_EQ(vxi.ConnectionsAcceptedNow(), iAccepted + 1) << Log();
        }
        EventHub::PostEvent(EventCloseWindowRequest, iMain);
        ASSERT_TRUE(WaitFor([] { return WindowStart::Windows().empty() && EventHub::Pending() == 0; }));
        std::string sRelease;
        Instrument::ReleaseAll(true, 0, sRelease);
    }
}

class WindowScpiCommandUsbTest : public ScpiWindowTest {
  protected:
    void SetUp() override {
        ScpiWindowTest::SetUp();
        pDevice = mBus.AddDevice();
        mBus.Install();
        iScpi = OpenScpi();
        mObject = Connect(UsbPrepare());
        Announce(iScpi, mObject, ProtocolUsbTmc);
    }
    void TearDown() override {
        std::string sError;
        Instrument::ReleaseAll(true, 0, sError);
        ScpiWindowTest::TearDown();
        mBus.Uninstall();
    }
    std::size_t StatusByteRequests() const {
        std::size_t n = 0;
        for (const auto& request : pDevice->ControlLog()) n += request.bRequest == ReadStatusByte ? 1 : 0;
        return n;
    }
    void Query(const QString& sCommand) {
        Type(iScpi, sCommand);
        Click(W(iScpi).gadgets.pSendReceive);
        ASSERT_TRUE(WaitIdle(iScpi));
    }

    SimUsb::Bus mBus;
    std::shared_ptr<SimUsb::Device> pDevice;
    InstrumentObject mObject;
    int iScpi = 0;
};

TEST_F(WindowScpiCommandUsbTest, TheUsbGadgetsAreEnabledOnlyHere) {
    const uGadgets& g = W(iScpi).gadgets;
    for (QWidget* p : {static_cast<QWidget*>(g.pVendorSpecific.data()), static_cast<QWidget*>(g.pWaitLabel.data()),
                       static_cast<QWidget*>(g.pWaitMav.data()), static_cast<QWidget*>(g.pWaitSrq.data())}) {
        EXPECT_TRUE(p->isEnabled());
    }
    Withdraw(iScpi, mObject);
    EXPECT_FALSE(g.pWaitMav->isEnabled());
}

TEST_F(WindowScpiCommandUsbTest, WithMavTheStatusByteIsPolledBeforeTheAnswerIsRead) {
    std::atomic<long> iPolledAtFirstRead{-1};
    pDevice->SetBulkInHook([&](int) {
        long iExpected = -1;
        iPolledAtFirstRead.compare_exchange_strong(iExpected, static_cast<long>(StatusByteRequests()));
    });
    Click(W(iScpi).gadgets.pWaitMav);
    Query("*IDN?");
    EXPECT_EQ(Received(iScpi).substr(0, 8), "Orvanto,");
    EXPECT_GT(iPolledAtFirstRead.load(), 0);
    EXPECT_FALSE(LogHas("Error")) << Log();
}

TEST_F(WindowScpiCommandUsbTest, WithSrqTheInterruptNotificationEndsTheWait) {
    pDevice->SetServiceRequestOnAnswer(true);
    Type(iScpi, "*SRE 16");
    Click(W(iScpi).gadgets.pSend);
    ASSERT_TRUE(WaitIdle(iScpi));
    Click(W(iScpi).gadgets.pWaitSrq);
    const std::size_t iPolls = StatusByteRequests();
    Query("*IDN?");
    EXPECT_EQ(Received(iScpi).substr(0, 8), "Orvanto,");
    EXPECT_EQ(StatusByteRequests(), iPolls);
    EXPECT_FALSE(LogHas("Error")) << Log();
}

// A part the time-out cut (the second Bulk-IN of an answer sent 16 bytes at a time) is shown
// as cut, as on the stream doors.
TEST_F(WindowScpiCommandUsbTest, ACutAnswerIsShownAsCut) {
    pDevice->SetMaxPayload(16);
    const int iFirst = pDevice->BulkInReads() + 1;
    pDevice->SetBulkInHook([this, iFirst](int iRead) {
        if (iRead == iFirst) pDevice->PushBulkInError(LIBUSB_ERROR_TIMEOUT);
    });
    Query("SIM:ECHO? 0123456789abcdefghij");
    EXPECT_EQ(Received(iScpi) + Status(iScpi).substr(0, 51), "0123456789abcdefThe time-out cut the answer, bytes received: 16 - (");
}

TEST_F(WindowScpiCommandUsbTest, BothTickedWaitsForMavAndVendorSpecificChangesTheMessage) {
    // Without SRQ notifications only the status-byte wait can see the answer.
    W(iScpi).gadgets.pWaitMav->setChecked(true);
    W(iScpi).gadgets.pWaitSrq->setChecked(true);
    Query("*IDN?");
    EXPECT_GT(StatusByteRequests(), 0u);
    EXPECT_EQ(Received(iScpi).substr(0, 8), "Orvanto,");

    W(iScpi).gadgets.pVendorSpecific->setChecked(true);
    W(iScpi).gadgets.pWaitMav->setChecked(false);
    W(iScpi).gadgets.pWaitSrq->setChecked(false);
    Type(iScpi, "*CLS");
    Click(W(iScpi).gadgets.pSend);
    ASSERT_TRUE(WaitIdle(iScpi));
    ASSERT_TRUE(WaitFor([&] { return !pDevice->BulkOutLog().empty(); }));
    EXPECT_EQ(pDevice->BulkOutLog().back().front(), VendorSpecificOut);
}

} // namespace
