// What a window's log says of each SCPI command it handed to its instrument's queue: "sent" only
// once the transport reported the message sent, else, when the task ended without that, that it
// was queued and not sent (a disconnect took it off the queue, the instrument could not be
// reached). A queued task may wait behind others for a long time, and may never run: "sent" at
// the click would be a failure reported as success.
//
// The order is what tells one command from the next: a window's tasks run one after the other on
// its instrument's worker, and each posts its transfer reports before its result. So the report
// that a message was sent (TransferSent) is of the oldest command listed, and a result without a
// record (the instrument was not connected) is too; a result with a record names its task.
#pragma once

#include "instrument/InstrumentObject.h"
#include "instrument/TaskRecords.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

struct uSentCommand {
    std::int64_t iTask = 0; // 0: none
    std::string sText;      // as the log names it
    bool fLog = false;      // the window logs this command (not a poll, not a quiet automatic run's)
};

struct uSentCommands {
    std::deque<uSentCommand> mCommands; // queued, not yet reported sent, oldest first
};

namespace SentCommands {

inline constexpr const char* SentText = "SCPI command sent: ";
inline constexpr const char* NotSentText = "SCPI command queued, not sent: ";

// A command as the log names it: at most its first 512 characters, then "...".
std::string LogName(std::string_view sCommand);
// A task of the window was queued (iTask: its number).
void Queued(uSentCommands& commands, std::int64_t iTask, std::string sText, bool fLog);
// A transfer report of the window came (its type): the log line of the command that a TransferSent
// is of (empty for other reports, or a command the window does not log).
std::string ReportLine(uSentCommands& commands, std::int64_t iReportType);
// A result of the window came (null: one without a record): the log line of its command when no
// report said it was sent: sent when the result says that it, or bytes of it, left, else queued
// and not sent (empty when the window does not log it).
std::string ResultLine(uSentCommands& commands, const uTaskResultScpiCommand* pResult);
// The window goes (it closes, the program ends): its requests on the object end at once, as a
// disconnect's end them (uTaskCancel::fGoing), and the log names its commands as their ends come,
// sPrefix ahead of each line, instead of the window, which names none of them any more.
void Go(const InstrumentObject& pObject, int iWindow, uSentCommands& commands, const std::string& sPrefix);

} // namespace SentCommands
