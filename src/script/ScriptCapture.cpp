/*
 * Turns the parameter text of a script's screen-copy and waveform functions into instrument task
 * records, queues them on the active instrument and stores what the instrument later returns. A
 * function call parses its words into a record, takes the run settings of the active instrument
 * task, then QueueCapture checks for an active instrument, queues an awaited task and logs the
 * outcome. When the matching event arrives, its handler logs it and, if the task's parent is a
 * variable, writes either an arrival marker (simple types) or the image or waveform itself
 * (matching type) into that variable; any other variable type is refused.
 */
#include "script/ScriptCapture.h"

#include "common/TextRoutines.h"
#include "instrument/InstrumentObject.h"
#include "instrument/WaveformRead.h"
#include "script/ScriptInstrument.h"
#include "script/ScriptScpi.h"

#include <QImage>

#include <cstdio>
#include <map>
#include <memory>

namespace InstrumentScript {
namespace {

// Source words of "function waveform" and their flag numbers (eWaveform values).
const std::map<std::string, std::int64_t>& WaveformWords() {
    // The map is built once, by the lambda, on the first call; C++ initializes a function-local
    // static only once even when several threads call at the same time.
    static const std::map<std::string, std::int64_t> m = [] {
        std::map<std::string, std::int64_t> w{{"all", WaveformAllVisible},  {"analog", WaveformAllAnalog},
                                              {"logic", WaveformLogic},      {"add1", WaveformAdd1},
                                              {"bus1", WaveformLogicBus1},   {"bus2", WaveformLogicBus2},
                                              {"pod1", WaveformLogicPod1},   {"pod2", WaveformLogicPod2},
                                              {"zch1", WaveformZoomChannel1}, {"zch2", WaveformZoomChannel2},
                                              {"zadd1", WaveformZoomAdd1},   {"zpod1", WaveformZoomLogicPod1},
                                              {"fft1", WaveformFft1},        {"fft2", WaveformFft2},
                                              {"func1", WaveformFunction1},  {"func2", WaveformFunction2},
                                              {"math", WaveformMath}};
        // Numbered words are generated, not listed: "ch3" maps to WaveformChannel1 + 2, while the
        // digital words start at zero, so "d0" maps to WaveformDigital0 itself.
        for (int i = 1; i <= 4; ++i) w["ch" + std::to_string(i)] = WaveformChannel1 + i - 1;
        for (int i = 0; i <= 15; ++i) w["d" + std::to_string(i)] = WaveformDigital0 + i;
        for (int i = 1; i <= 5; ++i) w["ma" + std::to_string(i)] = WaveformMath1 + i - 1;
        for (int i = 1; i <= 9; ++i) w["re" + std::to_string(i)] = WaveformReference1 + i - 1;
        return w;
    }();
    return m;
}

// An empty parameter gives no words, so a function without parameters keeps every default of its
// record.
std::vector<std::string> Words(const std::string& sParameter) {
    std::vector<std::string> words;
    if (sParameter.empty()) return words;
    Utility::SplitStringToList(sParameter, words, " ");
    for (std::string& s : words) s = Utility::TrimCharacters(s, " ");
    return words;
}

// Prints "$" and upper-case hex digits, such as 255 as "$FF"; the longest value needs 16 digits
// plus "$" and the terminator, which fits in 24 bytes.
std::string HexNumber(std::uint64_t i) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "$%llX", static_cast<unsigned long long>(i));
    return buffer;
}

// The executor half both share: check, queue and log.
bool QueueCapture(uScriptThread& t, uScriptTask& task, const uTask& record, const char* sProcedure,
                  const char* sCommand, std::string& sError) {
    // The screen-copy path reaches this check without an earlier one; the waveform path has
    // already made it, so there it cannot fail.
    if (!t.pActiveInstrument) {
        PostScriptError(t, task, sProcedure, "There is no active instrument.");
        return false;
    }
    // The task type comes from the record's own head, so one queue call serves both record kinds.
    if (!QueueAwaitedTask(t, *t.pActiveInstrument, record, TaskHeadOf(record).eTaskType, sError)) {
        PostLine(t, task, std::string(" ") + sProcedure + " - Fehler beim Hinzufügen des Tasks.");
        return false;
    }
    PostLine(t, task, std::string(" ") + sProcedure + " - " + sCommand);
    return true;
}

// The result values that say "a result arrived" for the simple types; false when the type is
// not one of them.
bool StoreArrival(uScriptThread& t, uScriptTask& task, uScriptVariable& v, const std::string& sFrom) {
    // For a variable of a simple type only the arrival is recorded: Boolean becomes 1 and Integer
    // 1, Float 1.0, String the text of BoolToText(1). The payload itself is dropped.
    std::string sValue;
    switch (v.Type) {
    case eVariableType::Boolean: v.Boolean = 1; sValue = "True"; break;
    case eVariableType::Integer: v.Integer = 1; sValue = "1"; break;
    case eVariableType::Float: v.Float = 1.0; sValue = "1"; break;
    case eVariableType::String: v.String = Utility::BoolToText(1); sValue = v.String; break;
    default: return false;
    }
    const char* sType = v.Type == eVariableType::Boolean   ? " Boolean von "
                        : v.Type == eVariableType::Integer ? " Integer von "
                        : v.Type == eVariableType::Float   ? " Float von "
                                                           : " String von ";
    // For example, an Integer variable n filled from a screen copy logs " Integer von Image - n
    // set 1".
    PostLine(t, task, sType + sFrom + " - " + v.Name + " set " + sValue);
    return true;
}

} // namespace

// Defaults are small size, colour 5 and no title. Words are applied in order, so "large small"
// ends with eSize 1. Unknown words are ignored without a report, unlike in WaveformRecord.
uTaskScreencopy ScreencopyRecord(const std::string& sParameter) {
    uTaskScreencopy r;
    r.eSize = 1;
    r.eColor = 5;
    r.eTitle = 0;
    for (const std::string& s : Words(sParameter)) {
        if (s == "small") r.eSize = 1;
        else if (s == "middle") r.eSize = 2;
        else if (s == "large") r.eSize = 3;
        else if (s == "bw") r.eColor = 4;
        else if (s == "title") r.eTitle = 6;
    }
    return r;
}

uTaskWaveform WaveformRecord(const std::string& sParameter, std::vector<std::string>& mUnknown) {
    uTaskWaveform r;
    for (const std::string& s : Words(sParameter)) {
        // The fixed keywords are tested before the source map, so a word is matched either as a
        // mode or as a source, never both.
        if (s == "screen") r.eSource = 1;
        else if (s == "memory") r.eSource = 2;
        else if (s == "allmemory") r.eSource = 3;
        else if (s == "8") r.eBits = 4;
        else if (s == "16") r.eBits = 5;
        else if (auto it = WaveformWords().find(s); it != WaveformWords().end()) r.fSource[static_cast<std::size_t>(it->second)] = 1;
        else mUnknown.push_back(s);
    }
    return r;
}

bool TaskFunctionScreencopy(uScriptThread& t, uScriptTask& task, std::string& sError) {
    if (!t.pInstance) {
        sError = "InstrumentScript::TaskFunctionScreencopy: The pointer to the instance is zero.";
        return false;
    }
    uTaskScreencopy record = ScreencopyRecord(task.screencopy->sParameter);
    // Run settings are taken after parsing, so they are added to the record the parameter words
    // built.
    TakeRunSettings(t.pActiveInstrumentTask, record);
    return QueueCapture(t, task, record, "TaskFunctionScreencopy", "Das Screencopy-Kommando wird gesendet.", sError);
}

bool TaskFunctionWaveform(uScriptThread& t, uScriptTask& task, std::string& sError) {
    if (!t.pInstance) {
        sError = "InstrumentScript::TaskFunctionWaveform: The pointer to the instance is zero.";
        return false;
    }
    if (!t.pActiveInstrument) {
        PostScriptError(t, task, "TaskFunctionWaveform", "There is no active instrument.");
        return false;
    }
    std::vector<std::string> mUnknown;
    uTaskWaveform record = WaveformRecord(task.waveform->sParameter, mUnknown);
    TakeRunSettings(t.pActiveInstrumentTask, record);
    // Unknown words only produce a log line; the waveform task is queued all the same with the
    // words that were understood.
    for (const std::string& s : mUnknown) PostLine(t, task, " TaskFunctionWaveform - Unbekannter Parameter: " + s);
    return QueueCapture(t, task, record, "TaskFunctionWaveform", "Das Waveform-Kommando wird gesendet.", sError);
}

bool EventInstrumentScreencopy(uScriptThread& t, uInstrumentObject& instrument, uScriptTask& task,
                               const EventHub::uEvent& event, std::string&) {
    const QImage* pImage = event.pData.Get<QImage>();
    // An image that is present but null counts as no image: the first log line then says one was
    // received and the next line says none was.
    const bool fValid = pImage && !pImage->isNull();
    const std::string sFrom = MakerAndModel(instrument);
    PostLine(t, task, std::string(" Ereignis InstrumentTaskScreencopy - ") +
                          (pImage ? "Eine Bildschirmkopie wurde empfangen von: " : "") + sFrom);
    if (!fValid) {
        PostLine(t, task, " Ereignis InstrumentTaskScreencopy - Es wurde keine Bildschirmkopie empfangen: " + sFrom);
        return true; // nothing to store; the instrument's error, if it sent one, has ended the run
    }
    uScriptTask* pTarget = task.pParentAddress;
    // Only a parent task that is a variable receives the result; otherwise the event is handled
    // and nothing is stored.
    if (!pTarget || pTarget->eTaskType != eScriptTaskType::Variable) return true;
    uScriptVariable& v = *pTarget->variable;
    if (StoreArrival(t, task, v, "Image")) return true;
    if (v.Type == eVariableType::Image) {
        // The variable is reset before the new value goes in.
        ResetVariable(*pTarget);
        v.Image = *pImage; // shares the pixels; the event's copy goes with the event
        // The image's cache key, in hex, is logged to tell image values apart.
        PostLine(t, task, " Image von Image - " + v.Name + " set " + HexNumber(static_cast<std::uint64_t>(v.Image.cacheKey())));
        return true;
    }
    // Variables of any other type, such as data or waveform, refuse the image and the handler
    // returns false.
    PostRefusedAssignment(t, task, "EventInstrumentScreencopy",
                          " Ereignis InstrumentTaskScreencopy - FEHLER - Daten können nicht an Variablen vom Typ "
                          "data und waveform zugewiesen werden.");
    return false;
}

bool EventInstrumentWaveform(uScriptThread& t, uInstrumentObject& instrument, uScriptTask& task,
                             const EventHub::uEvent& event, std::string&) {
    // The pointer is not const, because a waveform variable takes the record's contents out of the
    // event.
    uWaveformData* pData = event.pData.Get<uWaveformData>();
    const std::string sFrom = MakerAndModel(instrument);
    PostLine(t, task, std::string(" Ereignis InstrumentTaskWaveform - ") +
                          (pData ? "Messkurven wurden empfangen von: " : "") + sFrom);
    if (!pData) {
        PostLine(t, task, " Ereignis InstrumentTaskWaveform - Es wurden keine Messkurven empfangen: " + sFrom);
        return true; // nothing to store, as with a screen copy
    }
    uScriptTask* pTarget = task.pParentAddress;
    if (!pTarget || pTarget->eTaskType != eScriptTaskType::Variable) return true;
    uScriptVariable& v = *pTarget->variable;
    if (StoreArrival(t, task, v, "Waveform")) return true;
    if (v.Type == eVariableType::Waveform) {
        ResetVariable(*pTarget);
        // The record's contents move into the variable; what stays behind goes with the event.
        v.Waveform = std::make_unique<uWaveformData>(std::move(*pData));
        PostLine(t, task, " Waveform von Waveform - " + v.Name + " set " +
                              HexNumber(reinterpret_cast<std::uintptr_t>(v.Waveform.get())));
        return true;
    }
    // Variables of other types, such as data or image, refuse waveform data and the handler
    // returns false.
    PostRefusedAssignment(t, task, "EventInstrumentWaveform",
                          " Ereignis InstrumentTaskWaveform - FEHLER - Waveform-Daten können nicht an Variablen vom "
                          "Typ data und image zugewiesen werden.");
    return false;
}

} // namespace InstrumentScript
