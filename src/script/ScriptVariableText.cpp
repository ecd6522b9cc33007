/*
 * Replaces variable references in script text with the variables' values and posts an output line
 * for each replacement through PostLine. ReplaceVariablesInText scans the text once; at each
 * reference FindVariable picks the declared name and ValueText renders its value.
 * TaskReplaceVariable applies the dollar form to a wait task's message.
 */
#include "script/ScriptVariableText.h"

#include "common/FileNameTokens.h"
#include "common/TextRoutines.h"
#include "script/ScriptConvert.h"
#include "script/ScriptLines.h"

#include <algorithm>
#include <vector>

namespace InstrumentScript {
namespace {

// The variable whose name the text at the position begins with: the longest, of equally long
// ones the first in list order. One look-up per length of a declared name, however many there are.
const uScriptTask* FindVariable(const uScriptProgram* pProgram, std::string_view sText, std::size_t iAt) {
    if (!pProgram) return nullptr;
    // The loop returns at the first length that hits, so the longest match needs these lengths
    // ordered from longest down.
    for (const std::size_t iLength : pProgram->mVariableNameLengths) {
        if (iAt + iLength > sText.size()) continue;
        // The slice is looked up in the form LowerKeepingPositions gives it, so the map must be
        // keyed in that form.
        const auto it = pProgram->mVariables.find(LowerKeepingPositions(sText.substr(iAt, iLength)));
        if (it != pProgram->mVariables.end()) return it->second;
    }
    return nullptr;
}

std::string ValueText(const uScriptVariable& v) {
    switch (v.Type) {
    case eVariableType::Boolean: return v.Boolean ? "1" : "0";
    case eVariableType::Integer: return std::to_string(v.Integer);
    case eVariableType::Float: return FloatToPlainText(v.Float);
    case eVariableType::String: return v.String;
    // Data and any other type render as empty text; a Data variable's bytes reach the caller only
    // through pPayload.
    default: return {};
    }
}

} // namespace

std::string ReplaceVariablesInText(uScriptThread& t, const uScriptTask& task, std::string_view sText,
                                   eReferenceForm eForm, std::string_view sProcedure, DataBuffer* pPayload) {
    std::string sOut;
    sOut.reserve(sText.size());
    std::size_t i = 0;
    while (i < sText.size()) {
        std::size_t iMark = 0; // the length of the reference's mark at i: "$", or "/$" with its slash
        if (eForm == eReferenceForm::Dollar) {
            iMark = sText[i] == '$' ? 1 : 0;
        } else if (sText.substr(i, 2) == "/$") {
            // Behind a folder's "/", the slash stays and "$name" is the variable.
            iMark = FileNameTokens::SlashAt(sText, i) == FileNameTokens::eSlash::Variable ? 2 : 0;
            // Only a slash of kind Variable consumes the whole "/$". Any other slash is copied,
            // and the reference then starts at its "$". With x = 5, "a/$x" becomes "a5" in the
            // first case and "a/5" in the second.
            if (iMark == 0) {
                sOut += '/';
                iMark = 1;
                ++i;
            }
        }
        if (iMark == 0) {
            sOut += sText[i++];
            continue;
        }
        // In the dollar form "$$" is an escape, so "$$x" yields "$x" without a look-up.
        if (eForm == eReferenceForm::Dollar && sText.substr(i, 2) == "$$") {
            sOut += '$';
            i += 2;
            continue;
        }
        const std::size_t iName = i + iMark;
        const uScriptTask* pVariable = FindVariable(t.pProgram.get(), sText, iName);
        // With no known name, only the mark is copied and scanning resumes at the name, so its
        // characters pass through unchanged.
        if (!pVariable) {
            sOut += sText.substr(i, iMark);
            i = iName;
            continue;
        }
        const uScriptVariable& v = *pVariable->variable;
        const std::string sValue = ValueText(v);
        std::string sLine = " " + std::string(sProcedure) + " - Die Variable '" + v.Name + "' wird ersetzt durch";
        // Each Data reference overwrites *pPayload, so the last one wins; the posted line shows at
        // most its first 16 bytes.
        if (pPayload && v.Type == eVariableType::Data) {
            const auto iDump = static_cast<std::int64_t>(std::min<std::size_t>(v.Data.size(), 16));
            sLine += " (max. 16 Bytes): " + Utility::HexDump(v.Data.data(), iDump, 16, 0, false, false, 0);
            *pPayload = v.Data;
        } else {
            sLine += ": " + sValue;
        }
        PostLine(t, task, sLine);
        sOut += sValue;
        i = iName + v.Name.size();
    }
    return sOut;
}

std::string TaskReplaceVariable(uScriptThread& t, const uScriptTask& task) {
    // Any task other than a wait gets an empty string.
    if (task.eTaskType != eScriptTaskType::FunctionWait) return {};
    return ReplaceVariablesInText(t, task, task.wait->sMessage, eReferenceForm::Dollar, "TaskReplaceVariable");
}

} // namespace InstrumentScript
