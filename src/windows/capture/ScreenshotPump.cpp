/*
 * Drives the screenshot window's reading: a single shot, or an automatic run that begins a shot
 * after each interval. BeginShot builds a request list: control commands before the shot, waits, a
 * trigger poll, the screenshot or display-dump query, then control commands after. The step loop
 * (Continue, PumpStep through PumpSupport::Continue) works that list off one request at a time and
 * arms TimerPump as a fallback while a result is awaited. StopRequestData is where every reading
 * ends; its iStops count tells a step that a call it made has stopped the read. ShotConverted
 * counts the pictures the window converts and saves, per run number, and holds back a due shot
 * while MostConverting conversions are still under way.
 */
#include "windows/capture/ScreenshotPump.h"

#include "common/NumberText.h"
#include "common/TextRoutines.h"
#include "instrument/ConnectionFailure.h"
#include "instrument/ModelTable.h"
#include "instrument/TaskRecords.h"
#include "transport/BlockHeader.h"
#include "windows/capture/PumpSupport.h"

#include <cctype>
#include <utility>

namespace ScreenshotPump {

namespace {

std::string Prefix(const uScreenshotPump& pump) { return pump.instrument.sModel + " - "; }

// Only these models get a display-dump command in SetScreenshotCommand; for any other model it
// stays empty.
bool IsHameg(std::int64_t eModel) {
    return eModel == ModelHamegHM2008 || eModel == ModelHamegHM1508 || eModel == ModelHamegHM1008;
}

// False while no list is being worked (fRequestList false), even if the list still holds elements.
bool FirstKindIs(const uScreenshotPump& pump, std::int64_t eKind) {
    return pump.fRequestList && !pump.mRequestList.empty() && pump.mRequestList.front().eKind == eKind;
}

// A request built here is always sent; fResponse asks its task to read an answer back.
uScreenshotRequest Element(std::int64_t eKind, const std::string& sCommand, bool fResponse = false) {
    uScreenshotRequest request;
    request.eKind = eKind;
    request.fSend = 1;
    request.fResponse = fResponse ? 1 : 0;
    request.sCommand = sCommand;
    return request;
}

// The answers of these requests are the picture itself, so PumpStep never compares them with an
// expected text.
bool IsScreenRequest(const uScreenshotRequest& request) {
    return request.eKind == RequestScreenshot || request.eKind == RequestDisplayDump;
}

// Sends the screenshot query at once (direct mode), or lets the pump work the list off.
void BeginShot(uScreenshotPump& pump) {
    // Each shot starts from a clean state, so that ShotCut and ShotSaveEnded speak only of this
    // shot.
    pump.iRequestTime = WaveformPump::ElapsedMilliseconds();
    pump.fPictureCame = false;
    pump.sCut.clear();
    pump.sShotSaved.clear();
    if (CreateSendRequestList(pump)) {
        pump.pTimers->Start(TimerPump, 0); // the first step at the loop's next turn
    } else if (pump.sScreenshotCommand.empty()) {
        // Nothing to ask for: an empty command would reach the instrument as it stands.
        pump.pWindow->SetStatus(PumpSupport::NotSent);
        pump.pWindow->AddError(Prefix(pump) + PumpSupport::NotSent);
        StopRequestData(pump, PumpSupport::NotSent);
    } else {
        // Direct mode: fRequestList is false, so SendRequestData sends sScreenshotCommand rather
        // than sRequestCommand.
        SendRequestData(pump, true, true);
    }
}

// One step of the list (see PumpSupport::Continue). While a request's result is awaited, the
// step timer ticks as a fallback; the result itself continues the pump.
void PumpStep(uScreenshotPump& pump) {
    // Stopped first so that a fallback tick cannot run a second step; every branch that waits arms
    // the timer again.
    pump.pTimers->Stop(TimerPump);
    // The list is done, so the shot is over: an automatic run waits for its interval, and a single
    // read ends.
    if (pump.mRequestList.empty()) {
        pump.fRequestList = false;
        if (pump.fAutomatic)
            pump.pTimers->Start(TimerInterval, static_cast<int>(pump.iInterval));
        else
            StopRequestData(pump);
        return;
    }
    auto it = pump.mRequestList.begin();
    uScreenshotRequest& request = *it;
    // If a call below stops the read, iStops moves past this value, and the step then must not arm
    // its timer again.
    const std::int64_t iStops = pump.iStops;
    if (request.eKind == RequestScreenshotWait) {
        // A wait of 0 or less falls back to PumpTick; it is erased now, so the step after the
        // timer takes the next request.
        pump.pTimers->Start(TimerPump, request.iWait > 0 ? static_cast<int>(request.iWait) : PumpTick);
        pump.mRequestList.erase(it);
    } else if (request.fResponse && request.fArrived && !IsScreenRequest(request)) {
        const bool fMatched = CheckInstrumentResponse(pump, request.sResponse);
        PumpSupport::AfterCheck(pump, it, fMatched, iStops, &Continue, TimerPump, PumpTick);
    } else if (request.fPending) {
        // Pending turns to awaiting; sRequestCommand carries the command because SendRequestData
        // reads it while a list is being worked.
        request.fPending = 0;
        request.fAwaiting = 1;
        pump.sRequestCommand = request.sCommand;
        SendRequestData(pump, request.fSend != 0, request.fResponse != 0);
        if (pump.iStops == iStops) pump.pTimers->Start(TimerPump, PumpTick);
    } else if (request.fAwaiting) {
        pump.pTimers->Start(TimerPump, PumpTick);
    } else if (request.fArrived) {
        // A request that arrived without a check leaves the list; this nested Continue only sets
        // fStepAgain for the running loop.
        pump.mRequestList.erase(it);
        Continue(pump);
    }
}

} // namespace

void SetInstrument(uScreenshotPump& pump, uScreenshotPumpInstrument instrument) {
    // StopRequestData ends an automatic run and ShotCut ends a single read when the instrument
    // goes.
    PumpSupport::SetInstrument(pump, std::move(instrument), &StopRequestData, &ShotCut);
}

// Gives, for example, "The read stopped: <why> Nothing was saved." when automatic saving is on and
// no picture came; when a picture was saved, the save's text follows instead.
void ShotCut(uScreenshotPump& pump, const std::string& sWhy) {
    pump.sCut = PumpSupport::ReadStopped + (": " + sWhy);
    std::string sText = pump.sCut;
    if (pump.fSaveAutomatically && !pump.fPictureCame) sText += PumpSupport::NothingSaved;
    else if (pump.fSaveAutomatically && !pump.sShotSaved.empty()) sText += " " + pump.sShotSaved;
    pump.pWindow->SetStatus(sText);
    pump.pWindow->AddLine(Prefix(pump) + sText);
    StopRequestData(pump);
}

void ShotSaveEnded(uScreenshotPump& pump, const std::string& sSaved) {
    // Kept so that a later ShotCut can add it; when the read was already cut, the status line
    // shows the cut first.
    pump.sShotSaved = sSaved;
    pump.pWindow->SetStatus(pump.sCut.empty() ? sSaved : pump.sCut + " " + sSaved);
}

void SetScreenshotCommand(uScreenshotPump& pump) {
    pump.sScreenshotCommand = pump.instrument.commands.sScreenCopy;
    // A window without an instrument (one a workspace opened) has no command to tell.
    if (pump.instrument.fConnected) {
        pump.pWindow->AddLine(pump.instrument.sModel + " - Screenshot SCPI Command: " + pump.sScreenshotCommand);
    }
    // Empty for other models, which CreateSendRequestList takes to mean no display dump.
    pump.sDisplayDumpCommand = IsHameg(pump.instrument.eModel) ? pump.instrument.commands.sDisplayDump : "";
}

// Only control, wait, trigger and dump elements set fRequestList. With no options checked, the
// list holds just the screenshot request, returns false, and BeginShot sends the command directly.
bool CreateSendRequestList(uScreenshotPump& pump) {
    pump.mRequestList.clear();
    pump.fRequestList = false;
    const uWaveformOptionState& c = pump.control;
    auto Control = [&pump](std::int64_t eKind, const std::string& sCommand) {
        pump.mRequestList.push_back(Element(eKind, sCommand));
        pump.fRequestList = true;
    };
    if (c.fBefore) {
        if (c.fStopComplete) Control(2006, c.sStopComplete);
        if (c.fStop) Control(2001, c.sStop);
        if (c.fSingle) Control(2002, c.sSingle);
        // Short wait first, then long; each checked one becomes its own wait request.
        for (const auto& [fChecked, iWait] : {std::pair{c.fWaitShort, c.iWaitShort}, std::pair{c.fWaitLong, c.iWaitLong}}) {
            if (!fChecked) continue;
            uScreenshotRequest wait;
            wait.eKind = RequestScreenshotWait;
            wait.iWait = iWait;
            pump.mRequestList.push_back(wait);
            pump.fRequestList = true;
        }
        // Polled again at each tick (AfterCheck) until the instrument answers sTriggerStatusStop.
        if (c.fTrigger) {
            uScreenshotRequest poll = Element(RequestScreenshotTrigger, c.sTriggerStatus, true);
            poll.sResponse = c.sTriggerStatusStop;
            pump.mRequestList.push_back(poll);
            pump.fRequestList = true;
        }
    }
    if (!pump.sScreenshotCommand.empty()) {
        const uScreenshotDumpRows& d = pump.dump;
        // A dump needs at least one of the row options; otherwise the plain screenshot query is
        // used.
        if (d.fDisplayDump && !pump.sDisplayDumpCommand.empty() && (d.f1024 || d.f768 || d.f512)) {
            pump.mRequestList.push_back(Element(RequestDisplayDump, pump.sDisplayDumpCommand, true));
            pump.fRequestList = true;
        } else {
            pump.mRequestList.push_back(Element(RequestScreenshot, pump.sScreenshotCommand, true));
        }
    }
    if (c.fAfter) {
        if (c.fTriggerAuto) Control(2021, c.sTriggerAuto);
        if (c.fTriggerNormal) Control(2022, c.sTriggerNormal);
        if (c.fRun) Control(2023, c.sRun);
        if (c.fSingleAfter) Control(2024, c.sSingleAfter);
        if (c.fLocal) Control(2025, c.sLocal);
    }
    return pump.fRequestList;
}

void EventTimer(uScreenshotPump& pump, int iTimer) {
    // Only the reading's timers need the instrument: the option list's deferred update and the
    // viewer's picture still run without one (a swallowed timer 15 would leave the list's
    // update pending for good).
    if (!pump.instrument.fConnected && (iTimer == TimerInterval || iTimer == TimerPump)) {
        pump.pTimers->Stop(iTimer);
        StopRequestData(pump);
        return;
    }
    switch (iTimer) {
    case TimerInterval:
        pump.pTimers->Stop(TimerInterval);
        // A conversion limit reached defers the shot: fShotWaits is set and ShotConverted starts
        // it later.
        if (!pump.fAutomatic)
            StopRequestData(pump);
        else if (pump.iConverting >= MostConverting)
            pump.fShotWaits = true; // ShotConverted begins it
        else
            BeginShot(pump);
        break;
    case TimerReprocess:
        pump.pTimers->Stop(TimerReprocess);
        pump.pWindow->Reprocess();
        break;
    case TimerOptions:
        pump.pTimers->Stop(TimerOptions);
        pump.pWindow->PostOptionsEvent();
        break;
    case TimerPump: Continue(pump); break;
    // Any other timer is simply stopped.
    default: pump.pTimers->Stop(iTimer); break;
    }
}

void Continue(uScreenshotPump& pump) { PumpSupport::Continue(pump, &PumpStep); }

void SendRequestData(uScreenshotPump& pump, bool fSend, bool fResponse) {
    bool ok = PumpSupport::InterfaceConnected(pump);
    pump.fDiscardResult = false;
    // A task is queued only when the interface is connected and the pump's instrument counts as
    // connected.
    ok = ok && pump.instrument.fConnected;
    const std::string sCommand = pump.fRequestList ? pump.sRequestCommand : pump.sScreenshotCommand;
    std::string sRefused;
    if (ok) {
        pump.answer.release();
        uTaskScpiCommand task;
        task.head = {InstrumentTaskScpiCommand, 0, pump.iWindow};
        task.fSend = fSend ? 1 : 0;
        // A read-only task carries no command.
        if (fSend) task.sCommand = sCommand;
        task.fRequestData = fResponse ? 1 : 0;
        pump.iSendTime = WaveformPump::ElapsedMilliseconds();
        std::string sError;
        // The log names the command once it is sent (SentCommands).
        const bool fLog = !pump.fAutomatic && !FirstKindIs(pump, RequestScreenshotTrigger);
        if (PumpSupport::QueueTask(pump, task, sError, fLog) == 0) {
            ok = false;
            sRefused = PumpSupport::CommunicationError + sError;
            pump.pWindow->SetStatus(sRefused);
            pump.pWindow->AddError(sRefused);
        }
    }
    if (!ok) {
        // A refused task is in the log; otherwise there is no instrument to ask, which the status
        // line says before the stop adds its own words. An automatic reading says why it stopped.
        const bool fAutomatic = pump.fAutomatic;
        if (sRefused.empty()) pump.pWindow->SetStatus(Instrument::NotConnectedText);
        StopRequestData(pump, sRefused.empty() ? std::string(Instrument::NotConnectedText) : sRefused);
        if (!sRefused.empty() && !fAutomatic) pump.pWindow->SetStatus("");
    }
}

// The answer may be a definite-length block. Its header is skipped, and a block shorter than its
// declared count fails. Then the text is trimmed and compared without regard to case: "stop\r\n"
// against "STOP" trims to "stop", both are 4 long, and the match is true.
bool CheckInstrumentResponse(uScreenshotPump& pump, const std::string& sExpected) {
    const std::uint8_t* pAnswer = pump.answer.data();
    const std::size_t iSize = pump.answer.size();
    if (!pAnswer || iSize == 0) return false;
    std::uint64_t iCount = 0;
    const std::size_t iHeader = Instrument::ParseBlockHeaderOnly(pAnswer, 0, iSize, &iCount);
    std::string sText;
    if (iHeader == 0) {
        sText.assign(reinterpret_cast<const char*>(pAnswer), iSize);
    } else {
        if (iSize - iHeader < iCount) return false;
        sText.assign(reinterpret_cast<const char*>(pAnswer + iHeader), iSize - iHeader);
    }
    sText = Utility::TrimCharacters(sText, " \t\r\n");
    if (sText.size() != sExpected.size()) return false;
    for (std::size_t i = 0; i < sText.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(sText[i])) != std::toupper(static_cast<unsigned char>(sExpected[i])))
            return false;
    return true;
}

void StartReading(uScreenshotPump& pump, const uScreenshotStart& start) {
    // The window of an instrument without screenshots behaves as disconnected.
    if (!pump.instrument.fConnected || !pump.instrument.fScreenshot) {
        pump.pWindow->SetStatus(Instrument::NotConnectedText);
        return;
    }
    ScreenshotPumpWindow& window = *pump.pWindow;
    window.SetStatus("");
    if (!PumpSupport::TakeStart(pump, start)) return;
    window.DisableGadgets(true);
    pump.fReading = true;
    // A new run number makes ShotConverted ignore conversions still coming in from an earlier run.
    if (start.fAutomatically) {
        pump.fAutomatic = true;
        pump.iCount = 0;
        pump.iSaved = 0;
        pump.sEnded.clear();
        ++pump.iRun;
        pump.iConverting = 0;
        pump.fCountedLate = false;
    } else {
        window.SetStatus("");
    }
    BeginShot(pump);
    if (start.fAutomatically) {
        window.PostViewerSync();
        window.AddLine(Prefix(pump) + "The screenshots are read in automatically, every " +
                       Utility::StrDLocalized(static_cast<double>(pump.iInterval), -1) + " Milliseconds");
        if (pump.fSaveAutomatically)
            window.AddLine(Prefix(pump) + "The screenshots are saved in the folder: " + pump.sAutomaticFolder);
    }
}

void Cancel(uScreenshotPump& pump) {
    // Taken before StopRequestData clears them; fDiscardResult keeps the stop from counting as a
    // run ended by itself.
    const bool fAutomatic = pump.fAutomatic, fReading = pump.fReading;
    pump.fDiscardResult = true;
    StopRequestData(pump);
    // The status line says what was cancelled, as the other windows' do; of an automatic run,
    // what it kept.
    if (fAutomatic) {
        pump.sEnded = PumpSupport::AutomaticCancelled;
        pump.pWindow->SetStatus(pump.sEnded + " " + Counts(pump));
    } else if (fReading) {
        pump.pWindow->SetStatus(PumpSupport::ReadingCancelled);
    }
}

void StopRequestData(uScreenshotPump& pump, const std::string& sWhy) {
    ScreenshotPumpWindow& window = *pump.pWindow;
    // Steps compare this count to learn that the read ended under them.
    ++pump.iStops;
    const bool fEndedByItself = pump.fAutomatic && !pump.fDiscardResult;
    pump.fReading = false;
    if (pump.fAutomatic)
        window.AddLine(Prefix(pump) + "The automatic reading of the screenshots was stopped. Count: " +
                       Utility::StrDLocalized(static_cast<double>(pump.iCount), -1));
    pump.fAutomatic = false;
    pump.fRequestList = false;
    pump.fShotWaits = false;
    pump.pTimers->Stop(TimerInterval);
    pump.pTimers->Stop(TimerPump);
    // Also unlocks the window's gadgets, whatever ended the read.
    PumpSupport::CancelTransfer(pump);
    // Only a run that ended without Cancel says why it stopped, with the counts it kept.
    if (fEndedByItself) pump.sEnded = PumpSupport::SayStopped(pump, sWhy, Counts(pump));
}

void ShotConverted(uScreenshotPump& pump, std::int64_t iRun, bool fImage, bool fSaved) {
    // Results of an earlier run are dropped; the count never goes below 0.
    if (iRun != pump.iRun) return;
    if (pump.iConverting > 0) --pump.iConverting;
    if (fImage) {
        ++pump.iCount;
        if (fSaved) ++pump.iSaved;
        // Marks a picture counted after the run ended, so that the final counts are logged again.
        pump.fCountedLate = pump.fCountedLate || !pump.fAutomatic;
        pump.pWindow->SetStatus(pump.fAutomatic ? "Screenshots: " + PumpSupport::Number(pump.iCount)
                                                : pump.sEnded + " " + Counts(pump));
    }
    if (pump.fAutomatic && pump.fShotWaits && pump.iConverting < MostConverting) {
        // Its interval has passed: the shot begins at the loop's next turn, once the window is
        // done with this result.
        pump.fShotWaits = false;
        pump.pTimers->Start(TimerInterval, 0);
    }
    // Once every conversion of an ended run is in, the final counts are logged once.
    if (!pump.fAutomatic && pump.fCountedLate && pump.iConverting == 0) {
        pump.fCountedLate = false;
        pump.pWindow->AddLine(Prefix(pump) + pump.sEnded + " " + Counts(pump));
    }
}

std::string Counts(const uScreenshotPump& pump) {
    const std::string sText = "Screenshots: " + PumpSupport::Number(pump.iCount);
    // With 12 shots and 10 saved, for example: "Screenshots: 12 - Saved: 10".
    return pump.fSaveAutomatically ? sText + " - Saved: " + PumpSupport::Number(pump.iSaved) : sText;
}

} // namespace ScreenshotPump
