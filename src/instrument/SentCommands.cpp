/*
 * Keeps a window's logged SCPI commands in queue order and turns its transfer reports and task
 * results into log lines. Queued appends each numbered task, ReportLine and ResultLine each remove
 * the one command they name, and Go hands the rest to a going cancel task.
 */
#include "instrument/SentCommands.h"

#include "transport/TransferStatus.h"

#include <algorithm>
#include <utility>

namespace SentCommands {

namespace {

// Empty for task 0 or an unlogged command, so the entry is still removed but nothing is logged.
std::string Line(const uSentCommand& command, bool fSent) {
    if (command.iTask == 0 || !command.fLog) return {};
    return (fSent ? SentText : NotSentText) + command.sText;
}

} // namespace

std::string LogName(std::string_view sCommand) {
    constexpr std::size_t Most = 512;
    std::size_t iChars = 0;
    for (std::size_t i = 0; i < sCommand.size(); ++i) {
        const auto c = static_cast<unsigned char>(sCommand[i]);
        // Only bytes that start a UTF-8 character are counted, so the cut never splits one; at the
        // 513th start, i is its byte index and 512 characters stay.
        if ((c & 0xC0) != 0x80 && iChars++ == Most) return std::string(sCommand.substr(0, i)) + "...";
    }
    return std::string(sCommand);
}

void Queued(uSentCommands& commands, std::int64_t iTask, std::string sText, bool fLog) {
    if (iTask != 0) commands.mCommands.push_back({iTask, std::move(sText), fLog});
}

std::string ReportLine(uSentCommands& commands, std::int64_t iReportType) {
    if (iReportType != TransferStatus::TransferSent || commands.mCommands.empty()) return {};
    const uSentCommand command = std::move(commands.mCommands.front());
    commands.mCommands.pop_front();
    return Line(command, true);
}

std::string ResultLine(uSentCommands& commands, const uTaskResultScpiCommand* pResult) {
    auto& m = commands.mCommands;
    const std::int64_t iTask = pResult ? pResult->iTaskNumber : 0;
    // A null result or task 0 takes the oldest entry.
    const auto it = iTask == 0 ? m.begin()
                               : std::find_if(m.begin(), m.end(), [&](const uSentCommand& c) { return c.iTask == iTask; });
    if (it == m.end()) return {};
    const uSentCommand command = std::move(*it);
    m.erase(it);
    // Any byte that left counts as sent, even when sending did not finish; a null result is never
    // sent.
    return Line(command, pResult && (pResult->iSendTransferred > 0 || pResult->fSendFinished != 0));
}

void Go(const InstrumentObject& pObject, int iWindow, uSentCommands& commands, const std::string& sPrefix) {
    if (!pObject || !pObject->pInterface) return;
    uTaskCancel going;
    going.head = {InstrumentTaskCancel, 0, iWindow};
    going.fGoing = 1;
    // Texts are moved out, since the list is cleared next.
    for (uSentCommand& command : commands.mCommands)
        if (command.iTask != 0 && command.fLog) going.Logged.push_back({command.iTask, sPrefix, std::move(command.sText)});
    commands.mCommands.clear();
    std::string sIgnored; // a window that goes hears of nothing
    pObject->pInterface->AddTask(*pObject, going, sIgnored);
}

} // namespace SentCommands
