/*
 * Test support for the script engine: it starts a Qt core application and the event hub, pumps
 * events until a condition holds, collects the script messages sent to one window, and replaces
 * the instrument core and the environment with fakes. Seams installs a FixedEnvironment and a
 * FakeProvider whose objects come from a shared FakeCore, and its destructor passes null to put
 * the real ones back. FakeCore records every task per object and answers by posting
 * EventTaskFinished to the task's window at once, late from a thread, or never, as SetAnswer
 * chose. FixedEnvironment keeps a clock that moves only when a script sleeps.
 */
#include "ScriptTestSupport.h"

#include "common/EventData.h"
#include "instrument/Instrument.h"
#include "instrument/TaskRecords.h"
#include "instrument/WaveformRead.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "platform/WindowRegistry.h"
#include "script/ScriptThread.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <variant>

namespace ScriptTest {
namespace {

// Qt keeps references to argc and argv, so they live at namespace scope for the whole life of the
// application.
int argc = 1;
char name[] = "script-test";
char* argv[] = {name, nullptr};

// Hands out one object per distinct connection: a connection that SameInstrument matches to a
// listed one gets that object back with fCreated false, and any other gets a new FakeCore object.
// The lookup is a linear scan under the mutex.
class FakeProvider final : public InstrumentScript::InstrumentProvider {
  public:
    explicit FakeProvider(std::shared_ptr<FakeCore> pCore) : pCore(std::move(pCore)) {}
    InstrumentObject FindOrCreate(const uTaskPrepare& connection, bool& fCreated, std::string&) override {
        std::lock_guard lock(mutex);
        for (auto& [listed, pObject] : mObjects) {
            if (Instrument::SameInstrument(listed, connection)) {
                fCreated = false;
                return pObject;
            }
        }
        fCreated = true;
        mObjects.emplace_back(connection, pCore->NewObject());
        return mObjects.back().second;
    }

  private:
    std::shared_ptr<FakeCore> pCore;
    std::mutex mutex;
    std::vector<std::pair<uTaskPrepare, InstrumentObject>> mObjects;
};

} // namespace

// The application is created only by the first call and reused after that; clearing the stored
// event data keeps a key from an earlier test from being taken.
void StartEngine() {
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    EventHub::Init();
    Utility::EventDataClear();
}

// fDone is checked after every pump, so a condition that already holds returns true even with iMs
// 0; otherwise the result is false once the deadline passes. Each round gives Qt at most 1 ms for
// its events.
bool PumpUntil(const std::function<bool()>& fDone, int iMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
    for (;;) {
        EventHub::Pump();
        if (fDone()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Binds only the message events of its own fresh window. An error carries a key in iData, and the
// stored record's text replaces the output text. A Parsed message runs the instance unless
// fCheckOnly is set, and WaitUser runs it again when fContinue is set. pInstance is weak, so an
// instance that is already gone is not run.
Collector::Collector() : iWindow(WindowRegistry::NewWindowNumber()) {
    EventHub::Bind(EventScriptMessage, iWindow, [this](const EventHub::uEvent& event) {
        const auto* pOutput = event.pData.Get<InstrumentScript::uScriptOutput>();
        uMessage message{event.iType, pOutput ? pOutput->sText : std::string()};
        if (event.iType == InstrumentScript::ScriptMessageError && pOutput) {
            uEventData record;
            if (Utility::EventDataTake(std::to_string(pOutput->iData), record)) message.sText = record.sText;
        }
        mMessages.push_back(message);
        std::string sError;
        InstrumentScript::ScriptInstance pInstance = this->pInstance.lock();
        if (event.iType == InstrumentScript::ScriptMessageParsed && !fCheckOnly && pInstance)
            InstrumentScript::RunScript(pInstance, sError);
        if (fContinue && pInstance && event.iType == InstrumentScript::ScriptMessageWaitUser)
            InstrumentScript::RunScript(pInstance, sError);
    });
}

// Read under the module mutex because the script thread changes it; with no thread the answer is
// None.
InstrumentScript::eSleep Sleeping(const InstrumentScript::uScriptInstance& instance) {
    std::lock_guard lock(InstrumentScript::ModuleMutex());
    return instance.pThread ? instance.pThread->eSleeping : InstrumentScript::eSleep::None;
}

Collector::~Collector() { WindowRegistry::Release(iWindow); }

// Texts come back in the order they arrived.
std::vector<std::string> Collector::Texts(std::int64_t eType) const {
    std::vector<std::string> m;
    for (const uMessage& message : mMessages) {
        if (message.eType == eType) m.push_back(message.sText);
    }
    return m;
}

std::size_t Collector::Count(std::int64_t eType) const { return Texts(eType).size(); }

bool Collector::WaitFor(std::int64_t eType, std::size_t iCount, int iMs) {
    return PumpUntil([&] { return Count(eType) >= iCount; }, iMs);
}

// Only a whole-text match counts, not a part of a message.
bool Collector::WaitForText(const std::string& sText, int iMs) {
    return PumpUntil(
        [&] {
            for (const uMessage& message : mMessages) {
                if (message.sText == sText) return true;
            }
            return false;
        },
        iMs);
}

// Late answers are joined here so that no thread posts through this object once it is gone.
FakeCore::~FakeCore() {
    for (std::thread& thread : mLate) thread.join();
}

InstrumentObject FakeCore::NewObject() {
    auto pObject = std::make_shared<uInstrumentObject>();
    pObject->pInterface = this;
    std::lock_guard lock(mutex);
    // Instance numbers start at 1 and follow the order of creation.
    pObject->iInstanceNumber = static_cast<std::int64_t>(mObjects.size()) + 1;
    mObjects.push_back(pObject);
    return pObject;
}

// Set per task type, and a later call replaces an earlier one; any type never set answers Success
// with no delay.
void FakeCore::SetAnswer(std::int64_t eTaskType, eAnswer eAnswer, int iLateMs) {
    std::lock_guard lock(mutex);
    mAnswers[eTaskType] = {eAnswer, iLateMs};
}

std::vector<FakeCore::uReceived> FakeCore::Received(const uInstrumentObject& object) {
    std::lock_guard lock(mutex);
    return mReceived[&object];
}

// The payload depends on the type: SCPI gets sScpiAnswer with every flag finished; screencopy gets
// a 4x3 green image and waveform gets idn with channel 1 visible, both only when fCaptureData is
// set; an error stores sErrorText and sends its key. Any other type posts an empty payload, and
// the object's address names the instrument.
void FakeCore::PostResult(const uInstrumentObject& object, std::int64_t iWindow, std::int64_t eTaskType,
                          std::int64_t iTaskNumber) {
    const auto iObject = reinterpret_cast<std::intptr_t>(&object);
    EventHub::Payload data;
    if (eTaskType == InstrumentTaskScpiCommand) {
        auto pResult = std::make_unique<uTaskResultScpiCommand>();
        pResult->iTaskNumber = iTaskNumber;
        pResult->fSendFinished = 1;
        pResult->fRequestData = 1;
        pResult->requestData = DataBuffer::FromText(sScpiAnswer);
        pResult->iRequestTransferred = static_cast<std::int64_t>(sScpiAnswer.size());
        pResult->fRequestFinished = 1;
        data = EventHub::Payload::Of(std::move(pResult));
    } else if (eTaskType == InstrumentTaskScreencopy && fCaptureData) {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::green);
        data = EventHub::Payload::Of<QImage>(std::move(image));
    } else if (eTaskType == InstrumentTaskWaveform && fCaptureData) {
        auto pData = std::make_unique<uWaveformData>();
        pData->idn = idn;
        pData->fVisible[WaveformChannel1] = 1;
        data = EventHub::Payload::Of(std::move(pData));
    } else if (eTaskType == InstrumentTaskError) {
        const std::int64_t iKey = Utility::EventDataStore(uEventData{0, sErrorText, "InstrumentDefault", "Task"});
        data = EventHub::Payload::Of<std::int64_t>(iKey);
    }
    EventHub::PostEvent(EventTaskFinished, static_cast<int>(iWindow), iObject, static_cast<std::intptr_t>(eTaskType),
                        std::move(data));
}

// A cancel with neither flag is refused with 0 and is not recorded. Task numbers start at 1 and
// count up across all objects.
std::int64_t FakeCore::AddTask(uInstrumentObject& object, const uTask& task, std::string& sError) {
    const uTaskHead& head = TaskHeadOf(task);
    uReceived received{head.eTaskType, head.iWindow, 0, 0, 0, std::chrono::steady_clock::now(), TaskOwner(head)};
    if (const auto* pCancel = std::get_if<uTaskCancel>(&task)) {
        received.fAbort = pCancel->fAbort;
        received.fClearQueue = pCancel->fClearQueue;
        if (!pCancel->fAbort && !pCancel->fClearQueue) {
            sError = "FakeCore::AddTask: a cancel task without a flag.";
            return 0;
        }
    }
    std::pair<eAnswer, int> answer{eAnswer::Success, 0};
    {
        std::lock_guard lock(mutex);
        received.iTaskNumber = ++iLastNumber;
        mReceived[&object].push_back(received);
        mRecords[&object].push_back(task);
        auto it = mAnswers.find(head.eTaskType);
        if (it != mAnswers.end()) answer = it->second;
    }
    // Tasks for WindowNobody and cancels are still recorded, but no result is ever posted for
    // them.
    if (head.iWindow == WindowNobody || head.eTaskType == InstrumentTaskCancel) return received.iTaskNumber;
    switch (answer.first) {
    case eAnswer::Success: PostResult(object, head.iWindow, head.eTaskType, received.iTaskNumber); break;
    case eAnswer::Error: PostResult(object, head.iWindow, InstrumentTaskError, received.iTaskNumber); break;
    case eAnswer::Late: {
        // The thread holds a shared pointer, so the object outlives the wait; shared_from_this
        // works because NewObject creates every object as a shared one.
        InstrumentObject pObject = object.shared_from_this();
        std::lock_guard lock(mutex);
        mLate.emplace_back([this, pObject, iWindow = head.iWindow, eType = head.eTaskType,
                            iNumber = received.iTaskNumber, iMs = answer.second] {
            std::this_thread::sleep_for(std::chrono::milliseconds(iMs));
            PostResult(*pObject, iWindow, eType, iNumber);
        });
        break;
    }
    case eAnswer::Never: break;
    }
    return received.iTaskNumber;
}

std::vector<uTask> FakeCore::Records(const uInstrumentObject& object) {
    std::lock_guard lock(mutex);
    return mRecords[&object];
}

FixedEnvironment::FixedEnvironment(std::string sFolder, QDateTime time) : sFolder(std::move(sFolder)), time(std::move(time)) {}

// iElapsed is kept in milliseconds. Limit is the largest count that fits in nanoseconds once
// multiplied by 1000000, so 1500 gives 1.5e9 ns, while a value past Limit returns max instead of
// overflowing.
std::chrono::nanoseconds FixedEnvironment::ElapsedTime() {
    std::lock_guard lock(mutex);
    // Past the nanoseconds' range the clock stands at its end, where every wait has ended.
    constexpr std::int64_t Limit = std::chrono::nanoseconds::max().count() / 1000000;
    return iElapsed > Limit ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds(iElapsed * 1000000);
}

QDateTime FixedEnvironment::LocalTime() {
    std::lock_guard lock(mutex);
    return time;
}

// Both the clock and the local time move by the request, but the returned 0 means no real waiting;
// zero or negative requests change nothing.
std::chrono::milliseconds FixedEnvironment::SleepTime(std::int64_t iMilliseconds) {
    std::lock_guard lock(mutex);
    if (iMilliseconds > 0) {
        // The clock stops at its end rather than wrap.
        if (__builtin_add_overflow(iElapsed, iMilliseconds, &iElapsed)) iElapsed = INT64_MAX;
        time = time.addMSecs(iMilliseconds);
    }
    return std::chrono::milliseconds(0);
}

bool FixedEnvironment::Beep(std::int64_t eType) {
    std::lock_guard lock(mutex);
    mBeeps.push_back(eType);
    return true;
}

bool FixedEnvironment::SetClipboardText(const std::string& sText) {
    std::lock_guard lock(mutex);
    sClipboard = sText;
    return true;
}

bool FixedEnvironment::SetClipboardImage(const QImage& image) {
    std::lock_guard lock(mutex);
    clipboardImage = image;
    return true;
}

// relative_path drops the root, so "/a/b" maps to "a/b" under the folder. Normalizing "a/../b"
// gives "b", while "x/../../y" becomes "../y" and is refused. An empty path or a bare root is
// refused too.
bool FixedEnvironment::MapFilePath(const std::string& sPath, std::string& sMapped, std::string& sError) {
    if (sFolder.empty()) return ScriptEnvironment::MapFilePath(sPath, sMapped, sError);
    namespace fs = std::filesystem;
    const fs::path relative = fs::path(sPath).relative_path().lexically_normal();
    if (relative.empty() || *relative.begin() == "..") {
        sError = "The file is outside the test folder:  >" + sPath + "<";
        return false;
    }
    sMapped = (fs::path(sFolder) / relative).string();
    return true;
}

std::vector<std::int64_t> FixedEnvironment::Beeps() {
    std::lock_guard lock(mutex);
    return mBeeps;
}

std::string FixedEnvironment::ClipboardText() {
    std::lock_guard lock(mutex);
    return sClipboard;
}

// The provider and the environment share this fixture's pCore, so the test reads what the script
// sent.
Seams::Seams(const std::string& sFolder, QDateTime time)
    : pEnvironment(std::make_shared<FixedEnvironment>(sFolder, std::move(time))) {
    InstrumentScript::SetEnvironment(pEnvironment);
    InstrumentScript::SetInstrumentProvider(std::make_shared<FakeProvider>(pCore));
}

// Passing null puts back the real environment and the real instrument list.
Seams::~Seams() {
    InstrumentScript::SetEnvironment(nullptr);
    InstrumentScript::SetInstrumentProvider(nullptr);
}

} // namespace ScriptTest
