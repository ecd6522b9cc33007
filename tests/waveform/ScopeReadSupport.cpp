/*
 * Helpers that drive waveform reads in tests through the same road as the program: task queue,
 * event hub and finished events. A Session makes an instrument object and a fresh window number,
 * and binds a listener that stores every finished-task event for that window in shared state. Open
 * queues a prepare task and then a connect task. Run, Read and Ask queue one task and pump events
 * until one more event of that task's type has arrived, then pick out that event and any error
 * events that came meanwhile. Door starts one simulated front door and returns the prepare task
 * that reaches it, and PatientTimeouts widens the interface time-outs for its own lifetime.
 */
#include "ScopeReadSupport.h"

#include "common/EventData.h"
#include "common/TestApplication.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowRegistry.h"
#include "sim/RawTcpServer.h"
#include "sim/SerialDevice.h"
#include "sim/SimUsb.h"
#include "sim/Vxi11Server.h"
#include "transport/InterfaceDefaults.h"
#include "waveform/WaveformReaders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace ScopeRead {

// Events in arrival order. The state is shared because the hub callback keeps its own reference to
// it.
struct Session::uState {
    std::vector<EventHub::uEvent> events;
};

// Both fixtures call this in SetUp, before any Session or simulator is made.
void Start() {
    TestApplication::EnsureCore();
    EventHub::Init();
    WaveformReaders::Register();
}

uTaskPrepare RawPrepare(int iPort) {
    uTaskPrepare prepare;
    // The protocol and the interface are set to the same value.
    prepare.eProtocol = prepare.eInterface = InterfaceRawTcp;
    prepare.rawTcp = {"127.0.0.1", "127.0.0.1", iPort};
    return prepare;
}

uTaskPrepare VxiPrepare(int iPort) {
    uTaskPrepare prepare;
    prepare.eProtocol = prepare.eInterface = InterfaceVxi11;
    // 111 is the port of the ONC RPC portmapper, which VXI-11 clients ask first; iPort is the
    // simulator's port.
    prepare.vxi11 = {"127.0.0.1", "127.0.0.1", 111, iPort};
    return prepare;
}

uTaskPrepare SerialPrepare(const std::string& sPort) {
    uTaskPrepare prepare;
    prepare.eProtocol = prepare.eInterface = InterfaceSerial;
    // 115200 baud, 8 data bits and 1.0 stop bits.
    prepare.serial = {sPort, 115200, 8, 1.0F, 0, 0};
    return prepare;
}

uTaskPrepare UsbPrepare(std::int64_t iVendor, std::int64_t iProduct, const std::string& sSerial) {
    uTaskPrepare prepare;
    prepare.eProtocol = prepare.eInterface = InterfaceUsbTmc;
    prepare.fLibUsb1 = 1;
    prepare.usb.iVendorId = iVendor;
    prepare.usb.iProductId = iProduct;
    prepare.usb.sSerialNumber = sSerial;
    return prepare;
}

uTaskWaveform Task(std::int64_t eSource, std::int64_t eBits, std::initializer_list<std::int64_t> requests) {
    uTaskWaveform task;
    task.eSource = eSource;
    task.eBits = eBits;
    // Each flag is indexed by the request's enum value. An empty list leaves every flag clear,
    // which the read test at the top of the doors test relies on to get all offered channels.
    for (const std::int64_t e : requests) task.fSource[static_cast<std::size_t>(e)] = 1;
    return task;
}

Session::Session() : pState(std::make_shared<uState>()) {
    // A fresh window number per session, so the bound callback only sees this session's events.
    iWindow = WindowRegistry::NewWindowNumber();
    std::string sError;
    object = Instrument::Create(sError);
    EXPECT_TRUE(object) << sError;
    auto pKeep = pState;
    // The lambda holds its own copy of the shared pointer, so the event list stays alive for as
    // long as the hub keeps the callback.
    EventHub::Bind(EventTaskFinished, iWindow, [pKeep](const EventHub::uEvent& event) { pKeep->events.push_back(event); });
}

Session::~Session() {
    // Unbinding comes first, so no event is stored while the instruments are being released.
    EventHub::Unbind(EventTaskFinished, iWindow);
    std::string sError;
    if (object) {
        Instrument::ReleaseAll(true, 0, sError);
    }
}

std::size_t Session::Count(std::int64_t eType) const {
    std::size_t n = 0;
    // The comparison adds 1 for each matching event and 0 otherwise.
    for (const auto& event : pState->events) n += event.iType == eType;
    return n;
}

// Pump runs once before the loop so that events already queued count. The 50 ms timer makes
// processEvents with WaitForMoreEvents return at least that often, so the elapsed time is checked
// even when nothing else happens. The result is false once more than iMs have passed.
bool Session::WaitFor(std::int64_t eType, std::size_t iCount, int iMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick; // wakes the wait below to look at the clock
    tick.start(50);
    EventHub::Pump();
    while (Count(eType) < iCount) {
        if (timer.elapsed() > iMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        EventHub::Pump();
    }
    return true;
}

bool Session::Open(uTaskPrepare prepare, std::int64_t eModel, std::string& sError) {
    // The prepare task is taken by value, so the head and the model are set on this copy only.
    prepare.head = {InstrumentTaskPrepare, 0, iWindow};
    prepare.eModel = eModel;
    if (object->pInterface->AddTask(*object, prepare, sError) == 0) return false;
    if (object->pInterface->AddTask(*object, uTaskConnect{{InstrumentTaskConnect, 0, iWindow}}, sError) == 0) return false;
    // A finished connect event alone is not taken as success: IsConnected must also hold
    // afterwards.
    if (!WaitFor(InstrumentTaskConnect, 1, 20000) || !object->pInterface->IsConnected(*object)) {
        sError = "the connect did not succeed";
        return false;
    }
    return true;
}

std::string Session::Ask(const std::string& sCommand, int iWaitMs) {
    uTaskScpiCommand task;
    task.head = {InstrumentTaskScpiCommand, 0, iWindow};
    task.fSend = 1;
    task.sCommand = sCommand;
    task.fRequestData = 1;
    // The wait targets one event more than were seen before, so earlier answers in the list are
    // not taken for this one.
    const std::size_t iBefore = Count(InstrumentTaskScpiCommand);
    std::string sError;
    if (object->pInterface->AddTask(*object, task, sError) == 0 ||
        !WaitFor(InstrumentTaskScpiCommand, iBefore + 1, iWaitMs))
        return {};
    // The answer is read from the last stored event, the one whose arrival ended the wait.
    const auto* pResult = pState->events.back().pData.Get<uTaskResultScpiCommand>();
    if (!pResult || !pResult->fRequestFinished) return {};
    const std::string_view sAnswer = pResult->requestData.view();
    // requestData is cut to the transferred byte count, and a negative count is clamped to 0. For
    // example, a count of 3 over "ON\nxx" gives "ON\n".
    return std::string(sAnswer.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(pResult->iRequestTransferred, 0))));
}

uFinished Session::Run(uTask task, int iWaitMs) {
    uFinished finished;
    // The visit works on any record in the variant: it stamps this session's window and returns
    // the record's task type, which the wait and the event match then use.
    const std::int64_t eType = std::visit(
        [this](auto& record) {
            record.head.iWindow = iWindow;
            return record.head.eTaskType;
        },
        task);
    const std::size_t iBefore = Count(eType);
    const std::size_t iErrorsBefore = Count(InstrumentTaskError);
    std::string sError;
    if (object->pInterface->AddTask(*object, task, sError) == 0) {
        finished.errors.push_back(sError);
        return finished;
    }
    // A time-out is not reported here; finished.event then stays default-built with iType 0.
    WaitFor(eType, iBefore + 1, iWaitMs);
    std::size_t iErrors = 0;
    std::size_t iSeen = 0;
    for (auto& event : pState->events) {
        // Only the error events that came after the call are reported. For example, with two
        // errors already stored, the third and later ones are reported. Each error event carries
        // an int64 key, and the text is taken from the error store under that key.
        if (event.iType == InstrumentTaskError && iErrors++ >= iErrorsBefore) {
            const auto* pKey = event.pData.Get<std::int64_t>();
            uEventData record;
            if (pKey && Utility::EventDataTake(std::to_string(*pKey), record)) {
                finished.errors.push_back(record.sModule + "::" + record.sProcedure + " | " + record.sText);
            }
        }
        // The event at index iBefore among those of this type is the first one that arrived after
        // the task was queued.
        if (event.iType == eType && iSeen++ == iBefore) finished.event = event;
    }
    return finished;
}

uResult Session::Read(const uTaskWaveform& task, int iWaitMs) {
    uResult result;
    uTaskWaveform queued = task;
    queued.head = {InstrumentTaskWaveform, 0, iWindow};
    result.task = queued;
    uFinished finished = Run(queued, iWaitMs);
    // fFinished is false when Run timed out, because the default event's type then differs from
    // InstrumentTaskWaveform.
    result.fFinished = finished.event.iType == InstrumentTaskWaveform;
    result.errors = std::move(finished.errors);
    // The record is moved out of the event's data, which leaves that stored event's copy
    // moved-from.
    if (auto* p = finished.event.pData.Get<uWaveformData>()) result.pData = std::make_unique<uWaveformData>(std::move(*p));
    return result;
}

// Saves the current default time-out of each of the four interfaces, then sets all of them to iMs.
// The destructor restores the saved values in the same order: USBTMC, VXI-11, raw TCP, serial.
PatientTimeouts::PatientTimeouts(int iMs)
    : iUsbTmc(InterfaceDefaults::Timeout(InterfaceUsbTmc)), iVxi11(InterfaceDefaults::Timeout(InterfaceVxi11)),
      iRawTcp(InterfaceDefaults::Timeout(InterfaceRawTcp)), iSerial(InterfaceDefaults::Timeout(InterfaceSerial)) {
    InterfaceDefaults::SetTimeouts(iMs, iMs, iMs, iMs);
}

PatientTimeouts::~PatientTimeouts() { InterfaceDefaults::SetTimeouts(iUsbTmc, iVxi11, iRawTcp, iSerial); }

std::vector<std::uint8_t> Bytes(const DataBuffer& buffer) { return {buffer.begin(), buffer.end()}; }

// Start sets exactly one of these, according to the door.
struct Door::uState {
    std::unique_ptr<Sim::RawTcpServer> pRaw;
    std::unique_ptr<Sim::Vxi11Server> pVxi;
    std::unique_ptr<Sim::SerialDevice> pSerial;
    std::unique_ptr<SimUsb::Bus> pBus;
};

Door::Door() : pState(std::make_unique<uState>()) {}

Door::~Door() {
    // Only the USB door is undone by hand; the other simulators stop when their unique_ptr members
    // are destroyed.
    if (pState->pBus) pState->pBus->Uninstall();
}

// A simulator that fails to start is recorded as a test failure through EXPECT, but its prepare
// task is still returned, so the later Open fails with its own reason.
uTaskPrepare Door::Start(eDoor door, std::shared_ptr<Sim::ScpiDevice> pDevice) {
    std::string sError;
    switch (door) {
    case eDoor::RawTcp:
        pState->pRaw = std::make_unique<Sim::RawTcpServer>(pDevice);
        EXPECT_TRUE(pState->pRaw->Start(sError)) << sError;
        return RawPrepare(pState->pRaw->Port());
    case eDoor::Vxi11: {
        pState->pVxi = std::make_unique<Sim::Vxi11Server>(pDevice);
        Sim::Vxi11Server::uConfig config;
        EXPECT_TRUE(pState->pVxi->Start(config, sError)) << sError;
        return VxiPrepare(pState->pVxi->Port());
    }
    case eDoor::Serial:
        pState->pSerial = std::make_unique<Sim::SerialDevice>(pDevice);
        EXPECT_TRUE(pState->pSerial->Start(sError)) << sError;
        return SerialPrepare(pState->pSerial->PortName());
    case eDoor::Usb:
        pState->pBus = std::make_unique<SimUsb::Bus>();
        pState->pBus->AddDevice({}, pDevice);
        pState->pBus->Install();
        return UsbPrepare(0x1AB1, 0x04CE, "DS1ZA000000001");
    }
    // Reached only for a value outside the four doors; it returns an empty prepare task.
    return {};
}

Sim::StreamPeer* Door::Stream() {
    // VXI-11 and USB doors give nullptr, which is why the reception-boundary test skips them.
    if (pState->pRaw) return pState->pRaw.get();
    if (pState->pSerial) return pState->pSerial.get();
    return nullptr;
}

Sim::Vxi11Server* Door::Vxi() { return pState->pVxi.get(); }

} // namespace ScopeRead
