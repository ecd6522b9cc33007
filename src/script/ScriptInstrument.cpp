/*
 * Runs the instrument lines of a script thread. TaskInstrument turns a declaration into a
 * connection description, finds or creates the shared instrument object and queues a prepare or
 * connect task for the thread to wait on. TaskInstrumentSelect and TaskInstrumentSet switch the
 * active instrument or change a declaration's run settings. The result handlers carry the chain
 * on: the prepare result queues the connect, and the connect result makes the object active and
 * clears the declaration's created-but-unconnected mark. ModuleMutex guards that mark together
 * with the declaration's object pointer, which ReleaseRefused reads at the end of a run.
 */
#include "script/ScriptInstrument.h"

#include "common/TextRoutines.h"
#include "instrument/ConnectionFailure.h"
#include "instrument/InstrumentObject.h"
#include "instrument/TaskRecords.h"
#include "platform/OsVersion.h"
#include "platform/ProgramEvents.h"
#include "script/ScriptConvert.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptFunctionLines.h"
#include "transport/InterfaceDefaults.h"

#include <cstdio>
#include <mutex>

namespace InstrumentScript {
namespace {

// Returns the position of sWord in words, counting from 0, or 0 when nothing matches, so an
// unknown word gets the same code as the first entry; "even" among none, odd, even gives 2.
std::int64_t WordCode(const std::string& sWord, std::initializer_list<const char*> words) {
    std::int64_t i = 0;
    for (const char* p : words) {
        if (sWord == p) return i;
        ++i;
    }
    return 0;
}

// Renders each byte as two upper-case hex digits joined by commas, so a carriage return and line
// feed become "0D,0A"; an empty text gives an empty string.
std::string HexBytes(const std::string& sText) {
    std::string s;
    for (unsigned char c : sText) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02X", c);
        if (!s.empty()) s += ',';
        s += buffer;
    }
    return s;
}

// On a missing thread, instance or task, fills sError with a message naming sProcedure and returns
// false; on true, sError is left as it was.
bool CheckTaskPointers(const uScriptThread* pThread, const uScriptTask* pTask, const char* sProcedure,
                       std::string& sError) {
    if (!pThread || !pThread->pInstance) sError = std::string("InstrumentScript::") + sProcedure + ": The pointer to the instance is zero.";
    else if (!pTask) sError = std::string("InstrumentScript::") + sProcedure + ": The pointer to the script task is zero.";
    else return true;
    return false;
}

// Writes a declaration's object where the stop reads it.
void StoreInstrument(uScriptTask& task, const InstrumentObject& pObject, bool fCreated) {
    // The same lock is held where EventInstrumentConnect clears the mark and where ReleaseRefused
    // reads mark and pointer together, so both change as one step.
    std::lock_guard lock(ModuleMutex());
    task.instrument->pInstrument = pObject;
    // True marks an object this run created; it stays set until EventInstrumentConnect clears it,
    // and ReleaseRefused releases the objects still marked.
    task.instrument->fCreatedUnconnected = fCreated;
}

} // namespace

std::int64_t HexIdValue(std::string_view sText) {
    // Only a leading 0x or 0X is stripped, so "0x0699" and "0699" both reach TextToInteger as
    // "$0699".
    if (sText.size() >= 2 && sText[0] == '0' && (sText[1] == 'x' || sText[1] == 'X')) sText.remove_prefix(2);
    return TextToInteger("$" + std::string(sText));
}

uTaskPrepare ConnectionDescription(const uScriptInstrument& d) {
    uTaskPrepare p;
    p.eInterface = d.InterfaceType;
    // The protocol gets the same code as the interface.
    p.eProtocol = d.InterfaceType;
    p.fUserModel = 1;
    switch (d.InterfaceType) {
    case 1:
        p.usb.iVendorId = HexIdValue(d.VID);
        p.usb.iProductId = HexIdValue(d.PID);
        p.usb.sSerialNumber = d.SerialNumber;
        break;
    case 2:
        p.vxi11.sAdapterIp = d.VxiLocalIpAddress;
        p.vxi11.sInstrumentIp = d.VxiIpAddress;
        // The portmapper port is fixed at 111; only the core port comes from the declaration.
        p.vxi11.iPortmapperPort = 111;
        p.vxi11.iCorePort = TextToInteger(d.VxiPort);
        break;
    case 3:
        p.rawTcp.sAdapterIp = d.RawTcpLocalIpAddress;
        p.rawTcp.sInstrumentIp = d.RawTcpIpAddress;
        p.rawTcp.iPort = TextToInteger(d.RawTcpPort);
        break;
    case 4: {
        p.serial.sPort = d.SerialPort;
        p.serial.iBaudRate = TextToInteger(d.SerialBaud);
        p.serial.iDataBits = TextToInteger(d.SerialDataBits);
        p.serial.fStopBits = static_cast<float>(TextToFloat(d.SerialStopBits));
        const std::string sParity = LowerAscii(d.SerialParity);
        // The comparison ignores case: "Odd" becomes "odd" and gets 1, while an unknown parity
        // word gets 0, the same as "none"; the handshake below works the same way.
        p.serial.iParity = WordCode(sParity, {"none", "odd", "even", "mark", "space"});
        p.serial.iHandshake = WordCode(LowerAscii(d.SerialFlowControl), {"none", "rtson", "rtscts", "xon"});
        break;
    }
    // Other interface codes leave only the interface, protocol and user-model fields set.
    default: break;
    }
    return p;
}

uScriptTask* FindDeclaration(const uScriptProgram& program, const std::string& sName, bool fRan) {
    if (sName.empty()) return nullptr;
    const auto it = program.mInstruments.find(sName);
    if (it == program.mInstruments.end()) return nullptr;
    // With fRan, the first declaration of that name whose object exists wins; without it, the
    // first in the list, whether it ran or not.
    for (uScriptTask* p : it->second) {
        if (!fRan || p->instrument->pInstrument) return p;
    }
    return nullptr;
}

std::string MakerAndModel(uInstrumentObject& instrument) {
    uInfo info;
    std::string sIgnored;
    // Returns a single blank, not an empty string, when there is no interface or GetInfo fails;
    // the GetInfo error text is dropped.
    if (!instrument.pInterface || !instrument.pInterface->GetInfo(instrument, info, sIgnored)) return " ";
    return info.idn.sManufacturer + " " + info.idn.sModel;
}

bool TaskInstrument(uScriptThread& t, uScriptTask& task, std::string& sError) {
    if (!CheckTaskPointers(&t, &task, "TaskInstrument", sError)) return false;
    // Set right after the pointer check, so even a declaration whose object then fails to be
    // created becomes the active declaration task that TaskInstrumentSet falls back on.
    t.pActiveInstrumentTask = &task;
    uScriptInstrument& d = *task.instrument;
    if (d.pInstrument) {
        // Back over a declaration (a goto, or a run of the same list again): it is active again.
        t.pActiveInstrument = d.pInstrument;
        PostLine(t, task, " TaskInstrument - Das Instrument schon vorhanden und verbunden.");
        return true;
    }
    // The USB-library selectors are still unset here; only the path that creates a new object
    // fills them.
    uTaskPrepare prepare = ConnectionDescription(d);
    bool fCreated = false;
    std::string sCreate;
    // One step under the instrument list's lock: two scripts declaring the same instrument at
    // once share one object.
    InstrumentObject pObject = Instruments()->FindOrCreate(prepare, fCreated, sCreate);
    // An object already in the list needs no prepare, only a connect, and it is stored with
    // fCreated false, so ReleaseRefused leaves it alone.
    if (pObject && !fCreated) {
        PostLine(t, task, " TaskInstrument - Das Instrument ist schon in der Instrumentenliste vorhanden.");
        // The thread waits for the InstrumentTaskConnect result; if queueing fails, sError comes
        // from QueueAwaitedTask and nothing is stored.
        if (!QueueAwaitedTask(t, *pObject, uTaskConnect{}, InstrumentTaskConnect, sError)) return false;
        StoreInstrument(task, pObject, false);
        PostLine(t, task, " TaskInstrument - Das Instrument wird verbunden.");
        d.fWaitForConnect = 1;
        return true;
    }
    PostLine(t, task, " TaskInstrument - Das Instrument ist noch nicht in der Instrumentenliste vorhanden.");
    // Reached with a null object only when FindOrCreate failed; sCreate holds its reason.
    if (!pObject) {
        sError = "InstrumentScript::TaskInstrument: Script error: The instrument could not be created. - " + sCreate;
        return false;
    }
    PostLine(t, task, " TaskInstrument - Das Instrument wurde neu erstellt.");
    // fLibUsb0 is set on Windows 2000 and fLibUsb1 everywhere else, so exactly one selector is 1.
    const bool fWindows2000 = OsVersion::Windows2000();
    prepare.fLibUsb0 = fWindows2000 ? 1 : 0;
    prepare.fLibUsb1 = fWindows2000 ? 0 : 1;
    // The connect result ends the wait; the prepare result's handler queues the connect.
    if (!QueueAwaitedTask(t, *pObject, prepare, InstrumentTaskConnect, sError)) return false;
    // On this path t.pActiveInstrument is set only later, by EventInstrumentConnect.
    StoreInstrument(task, pObject, true);
    PostLine(t, task, " TaskInstrument - Das Instrument wird vorbereitet.");
    d.fWaitForConnect = 1;
    return true;
}

bool TaskInstrumentSelect(uScriptThread& t, uScriptTask& task, std::string& sError) {
    if (!CheckTaskPointers(&t, &task, "TaskInstrumentSelect", sError)) return false;
    // Only a declaration whose object exists can be selected; otherwise false is returned with
    // sError untouched and no line posted.
    uScriptTask* pDeclaration = FindDeclaration(*t.pProgram, task.select->Name, true);
    if (!pDeclaration) return false;
    t.pActiveInstrument = pDeclaration->instrument->pInstrument;
    t.pActiveInstrumentTask = pDeclaration;
    PostLine(t, task, " TaskInstrumentSelect - Das aktive Instrument ist: " + task.select->Name);
    return true;
}

bool TaskInstrumentSet(uScriptThread& t, uScriptTask& task, std::string& sError) {
    if (!CheckTaskPointers(&t, &task, "TaskInstrumentSet", sError)) return false;
    const auto& s = *task.setting;
    // pNamed is found only when a declaration of that name already holds an object.
    uScriptTask* pNamed = FindDeclaration(*t.pProgram, s.Name, true);
    if (pNamed) PostLine(t, task, " TaskInstrumentSet - Das verwendete Instrument ist: " + s.Name);
    // Checked for every setting, including those that only change stored values.
    if (!t.pActiveInstrument) {
        PostScriptError(t, task, "TaskInstrumentSet", "There is no active instrument.");
        return false;
    }
    // The run's own settings belong to the declaration even before it ran; without one by that
    // name the active declaration takes them.
    uScriptTask* pTarget = pNamed ? pNamed : FindDeclaration(*t.pProgram, s.Name, false);
    // The fallback order is the named declaration that ran, then any named declaration, then the
    // active declaration task; with none of them, pOwn is null and the setting is only reported.
    if (!pTarget) pTarget = t.pActiveInstrumentTask;
    uScriptInstrument* pOwn = pTarget ? &*pTarget->instrument : nullptr;
    std::string sLine;
    if (s.Setting == "wait") {
        // The value is trimmed of blanks and lowered, so " SRQ " selects mode 2.
        const std::string sWord = LowerAscii(Utility::TrimCharacters(s.Value, " "));
        if (sWord == "stbmav") {
            if (pOwn) pOwn->eScpiWait = 1;
            sLine = "Es wird auf das MAV-Bit im Statusbyte gewartet.";
        } else if (sWord == "srq") {
            if (pOwn) pOwn->eScpiWait = 2;
            sLine = "Es wird auf den Service Request gewartet.";
        } else if (sWord == "scpi") {
            // In scpi mode only the pause changes and eScpiWait keeps its earlier value; a Value2
            // of "-5" is stored as 0 ms.
            std::int64_t iDelay = TextToInteger(s.Value2);
            if (iDelay < 0) iDelay = 0;
            if (pOwn) pOwn->iScpiDelay = iDelay;
            sLine = "Es wird zwischen den SCPI-Kommandos gewartet. Millisekunden: " + std::to_string(iDelay);
        } else {
            // Any other word, an empty one included, sets mode 0.
            if (pOwn) pOwn->eScpiWait = 0;
            sLine = "Es wird nicht gewartet bis Daten bereitstehen.";
        }
    } else if (s.Setting == "timeout") {
        // Unlike the scpi pause, the time-out is not clamped.
        const std::int64_t iTimeout = TextToInteger(s.Value);
        if (pOwn) pOwn->iTimeout = iTimeout;
        sLine = "Das Kommando für das Setzen der Wartezeit wurde gesendet. Timeout = " + std::to_string(iTimeout) + " ms";
    } else if (s.Setting == "termchar") {
        // The parsed bytes are echoed in hex through HexBytes, so bytes 13 and 10 show as 0D,0A.
        const std::string sTermination = ParseByteList(s.Value);
        if (pOwn) {
            pOwn->fTermination = 1;
            pOwn->sTermination = sTermination;
        }
        sLine = "Das Kommando für die Terminierungszeichen wurde gesendet. Zeichen = " + HexBytes(sTermination);
    } else if (s.Setting == "local" || s.Setting == "remote") {
        // The run waits for the instrument's answer: a refusal ends it at this line.
        const bool fLocal = s.Setting == "local";
        const uTask record = fLocal ? uTask(uTaskLocal{}) : uTask(uTaskRemote{});
        // The line's own instrument when it has run, else the active one.
        const InstrumentObject pObject = pNamed ? pNamed->instrument->pInstrument : t.pActiveInstrument;
        // The task is awaited under its own task type, so the thread resumes on the result of this
        // very local or remote request.
        if (!QueueAwaitedTask(t, *pObject, record, TaskHeadOf(record).eTaskType, sError)) {
            PostLine(t, task, " TaskInstrumentSet - Fehler beim Hinzufügen des Tasks.");
            return false;
        }
        // Where the interface has no such request, nothing is sent, and the line says so.
        uInfo info;
        std::string sIgnored;
        // fSent only reflects whether the interface kind supports the request; a failing GetInfo
        // also counts as not sent.
        const bool fSent = pObject->pInterface->GetInfo(*pObject, info, sIgnored) &&
                           SendsLocalRequest(info.connection.eInterface);
        sLine = std::string("Das Kommando für das ") + (fLocal ? "Entsperren" : "Sperren") +
                (fSent ? " wurde gesendet." : " wurde nicht gesendet: die Schnittstelle kennt keine solche Anfrage.");
    } else {
        // An unknown setting name is accepted without a line: true is returned and nothing is
        // posted.
        return true;
    }
    PostLine(t, task, " TaskInstrumentSet - " + sLine);
    return true;
}

bool EventInstrumentPrepare(uScriptThread& t, uInstrumentObject& instrument, uScriptTask& task,
                            const EventHub::uEvent&, std::string& sError) {
    // Also when the object reports connected already (a window connected it): the script's own
    // connect ends the wait, and the stop's disconnect balances it.
    PostLine(t, task,
             " Ereignis InstrumentTaskPrepare - Ein Instrument wurde erstellt, es wird jetzt die Verbindung "
             "hergestellt: " +
                 task.instrument->Name);
    // QueueTask returns 0 on failure; the error is then posted and false returned.
    if (QueueTask(t, instrument, uTaskConnect{}, sError) == 0) {
        PostError(t, sError, "EventInstrumentPrepare");
        return false;
    }
    return true;
}

bool EventInstrumentConnect(uScriptThread& t, uInstrumentObject& instrument, uScriptTask& task,
                            const EventHub::uEvent&, std::string&) {
    // shared_from_this needs the object to be owned by a shared pointer already.
    t.pActiveInstrument = instrument.shared_from_this();
    {
        std::lock_guard lock(ModuleMutex());
        // A connect has now succeeded, so ReleaseRefused must keep this object.
        task.instrument->fCreatedUnconnected = false;
    }
    uInfo info;
    std::string sIgnored;
    // The GetInfo result is ignored; on failure info stays default, so the names and
    // identification posted below may be empty.
    if (instrument.pInterface) instrument.pInterface->GetInfo(instrument, info, sIgnored);
    const std::string& sName = task.instrument->Name;
    // An instrument whose identification gave none (noise, no answer) is named by why.
    const std::string sWhy = Instrument::NotIdentifiedText(info.connection, info.idn);
    PostLine(t, task, " Ereignis InstrumentTaskConnect - Ein Instrument wurde verbunden: " + sName + " - " +
                          (sWhy.empty() ? info.idn.sIdn : sWhy));
    PostLine(t, task, " Ereignis InstrumentTaskConnect - Das aktive Instrument ist: " + sName + " - " +
                          info.idn.sManufacturer + " " + info.idn.sModel);
    return true;
}

bool EventInstrumentDisconnect(uScriptThread& t, uInstrumentObject&, uScriptTask& task, const EventHub::uEvent&,
                               std::string&) {
    PostLine(t, task, " Ereignis InstrumentTaskDisconnect - Ein Instrument ist nicht mehr verbunden.");
    return true;
}

void ReleaseRefused(const uScriptProgram& program) {
    // The objects are collected under the lock and released after it, so ReleaseUnused and the
    // event post run without ModuleMutex held.
    std::vector<InstrumentObject> refused;
    {
        std::lock_guard lock(ModuleMutex());
        for (const uScriptTask& task : program.mTasks) {
            // Only instrument declarations still marked are taken: created by this run and never
            // connected.
            if (task.eTaskType == eScriptTaskType::Instrument && task.instrument->fCreatedUnconnected)
                refused.push_back(task.instrument->pInstrument);
        }
    }
    // ReleaseUnused decides whether the object is still unused, for example not connected by a
    // window meanwhile; only then does the freed event go out, carrying the object's address as
    // its value.
    for (const InstrumentObject& pObject : refused) {
        // The open instrument lists refill, as when an instrument is freed.
        if (Instruments()->ReleaseUnused(pObject))
            EventHub::PostEvent(EventInstrumentFreed, 0, reinterpret_cast<std::intptr_t>(pObject.get()));
    }
}

} // namespace InstrumentScript
