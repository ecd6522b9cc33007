/*
 * Writes a script variable's value into a file for the save function. TaskFunctionSave checks the
 * instance, the variable and the path. It replaces the path's "/$name" references
 * (TaskFunctionSaveVariable), then expands its template tokens with the active instrument's maker
 * and model and the local time (GetWaveformSourceText). Images are encoded to PNG under the name
 * from ImageFilePath. Waveforms go to the waveform writer with the path that has only its
 * references replaced. Other values become bytes through ValueBytes and go to the environment's
 * WriteFile, appended or not, with an optional CRLF; each failure posts a script error and returns
 * false.
 */
#include "script/ScriptFunctionSave.h"

#include "common/FileNameTokens.h"
#include "common/FileSaving.h"
#include "common/ImagePluginGdiPlus.h"
#include "script/ScriptConvert.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptVariableText.h"
#include "waveform/InstrumentWaveformHameg.h"
#include "waveform/WaveformData.h"

#include <QDate>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace InstrumentScript {
namespace {

constexpr const char* Procedure = "TaskFunctionSave";
// The start of a write-failure message: the path follows, and the system's reason when there is
// one.
constexpr const char* WriteFailure = "Fehler beim Schreiben in die Datei: ";
// The encoder's flags: the encoder index sits in bits 8 to 10.
constexpr std::uint32_t PngEncoder = static_cast<std::uint32_t>(ImagePluginGdiPlus::EncoderPng) << 8;

// Local civil seconds since 1970-01-01 (the date value the expander reads field by field).
std::int64_t CivilSeconds(const QDateTime& time) {
    // Days between the two Julian day numbers times 86400, plus the whole seconds of the day:
    // 1970-01-02 12:00:30.500 gives 86400 + 43230 = 129630, the milliseconds dropped by the
    // division.
    return (time.date().toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400 +
           time.time().msecsSinceStartOfDay() / 1000;
}

void AppendLittleEndian(std::string& s, std::uint64_t iValue) {
    // Always eight bytes, lowest first: 0x0102 gives 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i) s += static_cast<char>((iValue >> (8 * i)) & 0xFF);
}

// The bytes of a boolean, integer, float or string value as the words ask for them.
std::string ValueBytes(const uScriptVariable& v, bool fAsc) {
    std::string s;
    switch (v.Type) {
    case eVariableType::Boolean:
        // With asc the text "1" or "0"; without it a single byte 0x01 or 0x00.
        s = fAsc ? (v.Boolean ? "1" : "0") : std::string(1, v.Boolean ? '\x01' : '\x00');
        break;
    case eVariableType::Integer:
        // The cast keeps the two's-complement bits, so -1 is written as eight 0xFF bytes.
        if (fAsc) s = std::to_string(v.Integer);
        else AppendLittleEndian(s, static_cast<std::uint64_t>(v.Integer));
        break;
    case eVariableType::Float:
        if (fAsc) {
            s = FloatToLocalizedText(v.Float);
        } else {
            // The float's eight bytes are copied into an integer so they go out lowest first like
            // an integer; the static_assert stops the build if Float is not 8 bytes.
            std::uint64_t iBits = 0;
            static_assert(sizeof iBits == sizeof v.Float);
            std::memcpy(&iBits, &v.Float, sizeof iBits);
            AppendLittleEndian(s, iBits);
        }
        break;
    // Strings go as they are, asc or not; every other type gives no bytes here (the caller takes
    // data from v.Data itself).
    case eVariableType::String: s = v.String; break;
    default: break;
    }
    return s;
}

} // namespace

bool FileNameHoldsNul(uScriptThread& t, const uScriptTask& task, const char* sProcedure, const std::string& sPath) {
    if (sPath.find('\0') == std::string::npos) return false;
    std::string sShown = sPath;
    // The NUL is replaced only in the text shown; the path itself is not changed.
    std::replace(sShown.begin(), sShown.end(), '\0', '?');
    PostScriptError(t, task, sProcedure, "Der Dateiname enthält ein NUL-Zeichen: " + sShown);
    return true;
}

uSaveWords SaveWords(const std::string& sParameter) {
    // The words are found as substrings, so a parameter such as "padding" also sets fAdd.
    const std::string s = LowerAscii(sParameter);
    return {s.find("add") != std::string::npos, s.find("asc") != std::string::npos,
            s.find("eol") != std::string::npos};
}

std::string ImageFilePath(const std::string& sPath) {
    const std::size_t iSlash = sPath.find_last_of('/');
    const std::size_t iName = iSlash == std::string::npos ? 0 : iSlash + 1;
    // The dot counts only when it lies in the last path segment: "data.v1/log" gives
    // "data.v1/log.png", "scan.bmp" gives "scan.png", "scan.jpeg" gives "scan.jpeg.png".
    const std::size_t iPoint = sPath.find_last_of('.');
    if (iPoint != std::string::npos && iPoint >= iName && sPath.size() - iPoint - 1 == 3)
        return sPath.substr(0, sPath.size() - 4) + ".png";
    return sPath + ".png";
}

std::string ExpandPathTemplate(const std::string& sPath, const std::string& sManufacturer, const std::string& sModel,
                               const QDateTime& time) {
    const std::int64_t iDate = CivilSeconds(time);
    // The expander takes the last three digits of a non-zero millisecond value (0 would mean
    // "now"): 1000 + ms always gives the three digits of ms.
    const std::int64_t iMilliseconds = 1000 + time.time().msec();
    std::string sOut;
    std::string sPiece;
    bool fToken = false;
    // A piece that holds a token goes through the file-name expander; any other piece is copied as
    // written.
    auto flush = [&] {
        sOut += fToken ? WaveformData::ExpandFileName(sPiece, sManufacturer, sModel, iDate, iMilliseconds, 0, "")
                       : sPiece;
        sPiece.clear();
        fToken = false;
    };
    for (std::size_t i = 0; i < sPath.size(); ++i) {
        using FileNameTokens::eSlash;
        const eSlash slash = FileNameTokens::SlashAt(sPath, i);
        // A "/$" left in the name (no such variable) stays as written, its slash a folder's.
        if (slash == eSlash::Folder || slash == eSlash::Variable || slash == eSlash::FolderAndToken) {
            flush();
            sOut += '/';
        }
        if (slash == eSlash::Folder || slash == eSlash::Variable) continue;
        // For a FolderAndToken slash the slash is written as a separator and also starts the new
        // piece, so the expander sees the token with its slash; any other kind but None marks the
        // current piece as a token piece.
        fToken = fToken || slash != eSlash::None;
        sPiece += sPath[i];
    }
    flush();
    return sOut;
}

std::string TaskFunctionSaveVariable(uScriptThread& t, const uScriptTask& task) {
    const std::string* pText = nullptr;
    switch (task.eTaskType) {
    case eScriptTaskType::FunctionSave: pText = &task.save->sFilepath; break;
    case eScriptTaskType::VariableSet: pText = &task.set->sFile; break;
    case eScriptTaskType::VariableAdd: pText = &task.add->sFile; break;
    // Only these three task types carry a path; any other yields an empty one.
    default: return {};
    }
    return ReplaceVariablesInText(t, task, *pText, eReferenceForm::PathDollar, "TaskFunctionSaveVariable");
}

std::string GetWaveformSourceText(uScriptThread& t, const std::string& sPath) {
    std::string sManufacturer, sModel;
    // Without an active instrument or interface, or when GetInfo fails, maker and model stay empty
    // and GetInfo's error text is dropped.
    if (t.pActiveInstrument && t.pActiveInstrument->pInterface) {
        uInfo info;
        std::string sIgnored;
        if (t.pActiveInstrument->pInterface->GetInfo(*t.pActiveInstrument, info, sIgnored)) {
            sManufacturer = info.idn.sManufacturer;
            sModel = info.idn.sModel;
        }
    }
    return ExpandPathTemplate(sPath, sManufacturer, sModel, Environment()->LocalTime());
}

bool TaskFunctionSave(uScriptThread& t, uScriptTask& task, std::string& sError) {
    if (!t.pInstance) {
        sError = "InstrumentScript::TaskFunctionSave: The pointer to the instance is zero.";
        return false;
    }
    uScriptTask* pVariable = task.pParentAddress;
    if (!pVariable || pVariable->eTaskType != eScriptTaskType::Variable) {
        PostScriptError(t, task, Procedure, "Es wurde keine Variable für das Speichern angegeben.");
        return false;
    }
    if (task.save->sFilepath.empty()) {
        PostScriptError(t, task, Procedure, "Es wurde kein Dateiname für das Speichern angegeben.");
        return false;
    }
    // Two forms of the path: waveforms are saved under the first, with only the references
    // replaced; every other type under the second, also template-expanded.
    const std::string sWaveformPath = TaskFunctionSaveVariable(t, task);
    std::string sPath = GetWaveformSourceText(t, sWaveformPath);
    const uScriptVariable& v = *pVariable->variable;
    if (v.Type == eVariableType::Image) sPath = ImageFilePath(sPath); // the line names the file written
    PostLine(t, task, " TaskFunctionSave - Dateipfad: " + sPath);
    const uSaveWords words = SaveWords(task.save->sParameter);
    PostLine(t, task, std::string(" TaskFunctionSave - Parameter: ") + (words.fAdd ? "add, " : "") +
                          (words.fAsc ? "asc, " : "") + (words.fEol ? "eol, " : ""));

    // Both forms are checked, since the waveform branch writes to the first and the others to the
    // second.
    if (FileNameHoldsNul(t, task, Procedure, sWaveformPath) || FileNameHoldsNul(t, task, Procedure, sPath))
        return false;

    const std::shared_ptr<ScriptEnvironment> pEnvironment = Environment();
    std::string sMapped, sMapError;
    bool fWritten = false;
    std::string sReason; // the system's reason of a failed write, added to the message
    if (v.Type == eVariableType::Image) {
        std::vector<std::uint8_t> png;
        bool fCreated = true;
        // A null image, a failed mapping or a failed encoding skips the write; fCreated stays
        // true, so the error posted is the plain write failure.
        fWritten = !v.Image.isNull() && pEnvironment->MapFilePath(sPath, sMapped, sMapError) &&
                   ImagePluginGdiPlus::EncodeImage(v.Image, "", PngEncoder, 24, &png);
        if (fWritten) {
            const std::string_view bytes[] = {
                std::string_view(reinterpret_cast<const char*>(png.data()), png.size())};
            // The image always replaces the file; add is not used here.
            fWritten = pEnvironment->WriteFile(sMapped, bytes, false, fCreated, sReason);
        }
        if (!fCreated) {
            PostScriptError(t, task, Procedure,
                            Utility::FileFailure("Die Datei konnte nicht erstellt werden: ", sPath, sReason));
            return false;
        }
    } else if (v.Type == eVariableType::Waveform) {
        std::string sWriterError;
        // A path that cannot be mapped leaves fWritten false; the mapping's text is then posted as
        // an output line.
        if (!pEnvironment->MapFilePath(sWaveformPath, sMapped, sWriterError)) sMapped.clear();
        else fWritten = InstrumentWaveform::SaveWaveform(v.Waveform.get(), sMapped, task.save->sParameter,
                                                         t.pInstance->iWindow, &sWriterError);
        if (!fWritten && !sWriterError.empty()) PostLine(t, task, " TaskFunctionSave - " + sWriterError);
        // The run says why, as the check of the script does: nothing is wrong with the file.
        if (!fWritten && sWriterError.ends_with(InstrumentWaveform::ScriptSaveUnsupported)) {
            PostScriptError(t, task, Procedure, InstrumentWaveform::ScriptSaveUnsupported);
            return false;
        }
    } else {
        // CRLF is not added to the fixed-size binary forms, so their byte count stays one or
        // eight.
        const bool fBinary = !words.fAsc && (v.Type == eVariableType::Boolean || v.Type == eVariableType::Integer ||
                                             v.Type == eVariableType::Float);
        const std::string sValue = ValueBytes(v, words.fAsc);
        const std::string_view parts[] = {v.Type == eVariableType::Data ? v.Data.view()
                                                                        : std::string_view(sValue),
                                          words.fEol && !fBinary ? "\r\n" : ""};
        // Nothing to write is no save: the file is not touched (an earlier one stays as it was).
        const bool fEmpty = parts[0].empty() && parts[1].empty();
        bool fCreated = false;
        // A failed mapping leaves sReason empty, so the message below shows the mapping's error
        // text.
        if (!pEnvironment->MapFilePath(sPath, sMapped, sMapError)) fCreated = false;
        else if (fEmpty) fCreated = true; // nothing to open: the error of the empty save follows
        else fWritten = pEnvironment->WriteFile(sMapped, parts, words.fAdd, fCreated, sReason);
        if (!fCreated) {
            PostScriptError(t, task, Procedure,
                            Utility::FileFailure("Die Datei konnte nicht erstellt werden: ", sPath,
                                                 sReason.empty() ? sMapError : sReason));
            return false;
        }
    }
    // A write cut short by the thread's stop posts no error.
    if (!fWritten && StopAsked()) return false; // stopped: its run is over, the file as it was
    if (!fWritten) {
        // Without a system reason the message is the plain prefix and path.
        PostScriptError(t, task, Procedure,
                        sReason.empty() ? WriteFailure + sPath : Utility::FileFailure(WriteFailure, sPath, sReason));
        return false;
    }
    PostLine(t, task, " TaskFunctionSave - Die Daten wurden gespeichert.");
    return true;
}

} // namespace InstrumentScript
