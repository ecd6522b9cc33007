// The interpreter thread with hand-built task lists and the fake instrument core.
#include "ScriptEngineFixture.h"
#include "ScriptTestSupport.h"

#include "common/EventData.h"
#include "instrument/TaskRecords.h"
#include "platform/EventHub.h"
#include "platform/ProgramEvents.h"
#include "script/ScriptThread.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

using namespace InstrumentScript;
using ScriptTest::FakeCore;

namespace {

// The dashed line the thread posts between a task's status line and the quoted script line. The
// message-order test expects it as the second message of every executed task.
const std::string Separator =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - ";

// Builds a task list by hand, without the parser. Each task is marked parsed, comes from the
// script source and gets its text recorded as a script line under the same number, so the thread
// can quote it. Tests keep the returned references and link tasks later (a True's instruction, a
// spliced label). That works because mTasks supports splice, so its elements never move as more
// are added.
struct Builder {
    std::shared_ptr<uScriptProgram> p = std::make_shared<uScriptProgram>();
    uScriptTask& Add(eScriptTaskType eType, std::int64_t iLine, const std::string& sText, bool fExecute = true) {
        uScriptTask& task = p->mTasks.emplace_back();
        task.eTaskType = eType;
        task.eLineSource = LineSourceScript;
        task.iLine = iLine;
        task.fParsed = 1;
        task.Execute = fExecute ? 1 : 0;
        if (!sText.empty()) p->mScriptLines.push_back({LineSourceScript, sText, iLine, 1});
        return task;
    }
    // The stored line carries the leading ":", but Name does not. A Goto's jump->Name must match
    // the bare name for the jump to find this label.
    uScriptTask& Label(std::int64_t iLine, const std::string& sName) {
        uScriptTask& task = Add(eScriptTaskType::Label, iLine, ":" + sName, false);
        task.label->Name = sName;
        return task;
    }
    uScriptTask& Goto(std::int64_t iLine, const std::string& sName) {
        uScriptTask& task = Add(eScriptTaskType::Goto, iLine, "goto " + sName);
        task.jump->Name = sName;
        return task;
    }
    // Call only after every task, and any splice, is in place. The program is indexed once, here,
    // before Run hands it to the thread.
    std::shared_ptr<uScriptProgram> Done() {
        IndexProgram(*p);
        return p;
    }
};

// Executors for the tests, installed in the dispatch table in place of ones not built here.
std::atomic<int> iSlowCalls{0};
// Null lets BlockingExecutor return at once. Tests point it at a latch on their stack and set it
// back to null before that latch goes out of scope.
std::latch* pRelease = nullptr;
// The fake core object that ScpiExecutor queues to and that the instrument declaration holds.
// TearDown resets it so it does not outlive the fixture.
InstrumentObject pTestInstrument;

// The 150 ms sleep leaves room for a pause request to arrive while the task runs. The call count
// shows whether a second task started before the pause was lifted.
bool SlowExecutor(uScriptThread&, uScriptTask&, std::string&) {
    ++iSlowCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return true;
}

// Blocks on the latch without looking at the stop flag, so a stopped thread stays inside this task
// until the test counts the latch down.
bool BlockingExecutor(uScriptThread&, uScriptTask&, std::string&) {
    if (pRelease) pRelease->wait(); // ignores every stop request
    return true;
}

// Held at the gate when there is one, so that a test can act while the executor runs.
std::latch* pScpiGate = nullptr;

// Queues an *IDN? with fRequestData set and lets the thread sleep until the core answers. The
// optional gate holds the executor before queuing, so a test can pause the run while the task is
// not yet sent.
bool ScpiExecutor(uScriptThread& thread, uScriptTask&, std::string& sError) {
    if (pScpiGate) pScpiGate->wait();
    uTaskScpiCommand command;
    command.sCommand = "*IDN?";
    command.fRequestData = 1;
    return QueueAwaitedTask(thread, *pTestInstrument, command, InstrumentTaskScpiCommand, sError);
}

// Posts its own script error and returns false with sError still empty. The thread must keep this
// message rather than add an empty one of its own.
bool SelfReportingExecutor(uScriptThread& thread, uScriptTask& task, std::string&) {
    PostScriptError(thread, task, "TaskInstrumentSelect", "The instrument does not exist.");
    return false;
}

// Fails without posting anything or filling sError, so the only error text the run can show is the
// thread's own generic line for the task type.
bool SilentFailure(uScriptThread&, uScriptTask&, std::string&) { return false; }

// A real sleeping executor: waits script time that the default environment really waits.
bool SleepExecutor(uScriptThread& thread, uScriptTask&, std::string&) { return SleepMilliseconds(thread, 60000); }

class ScriptEngine : public ScriptTest::EngineFixture {
  protected:
    // The base TearDown runs first, so the engine is shut down before the shared instrument object
    // is dropped.
    void TearDown() override {
        EngineFixture::TearDown();
        pTestInstrument.reset();
    }
};

TEST_F(ScriptEngine, AnEmptyListFinishesAtOnce) {
    Run(std::make_shared<uScriptProgram>());
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    ASSERT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
    EXPECT_EQ(collector.Count(ScriptMessageError), 0u);
    // The thread sleeps again: a second Run runs the list again.
    std::string sError;
    // No new program is set. A second RunScript on the sleeping thread runs the same list again,
    // so a second Finished must arrive.
    ASSERT_TRUE(RunScript(pInstance, sError));
    EXPECT_TRUE(collector.WaitFor(ScriptMessageFinished, 2));
}

TEST_F(ScriptEngine, OneTaskPostsItsMessagesInOrder) {
    Builder b;
    b.Label(1, "top");
    uScriptTask& jump = b.Goto(2, "end");
    (void)jump;
    b.Label(3, "end");
    // The label at list position 0 is not executed, so the first messages belong to the goto at
    // position 1. They come in this order: status line, separator, quoted line, list position, the
    // goto's own output, and then Finished.
    Run(b.Done());
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    const auto m = collector.Messages();
    ASSERT_GE(m.size(), 6u);
    EXPECT_EQ(m[0].eType, ScriptMessageStatus);
    EXPECT_EQ(m[0].sText, "Script line: 2 - goto end");
    EXPECT_EQ(m[1].sText, Separator);
    EXPECT_EQ(m[2].sText, "Skriptzeile 2 goto end");
    EXPECT_EQ(m[3].sText, "Skriptzeile 2 Thread - Taskposition in Liste: 1");
    EXPECT_EQ(m[4].sText, "Skriptzeile 2 TaskGoto - Es wird zum Sprungziel gesprungen: end - Skriptzeile 3");
    EXPECT_EQ(m[5].eType, ScriptMessageFinished);
}

TEST_F(ScriptEngine, TheLinesQuotingTheScriptLineShowItsControlBytesEscaped) {
    Builder b;
    b.Goto(1, "end");
    // The length 11 is passed so the embedded NUL does not end the string. The NUL, ESC and DEL
    // bytes must come back as upper-case \x escapes in both the status line and the quoted line.
    b.p->mScriptLines.back().sText = std::string("goto end\0\x1b\x7f", 11);
    b.Label(2, "end");
    Run(b.Done());
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    const auto m = collector.Messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0].sText, "Script line: 1 - goto end\\x00\\x1B\\x7F");
    EXPECT_EQ(m[2].sText, "Skriptzeile 1 goto end\\x00\\x1B\\x7F");
}

TEST_F(ScriptEngine, ControlFlowFollowsTheLastComparison) {
    // 1 goto skip / 2 goto never (skipped) / 3 :skip / 4 true -> 5 goto a (taken with the
    // comparison set) / 6 :a / 7 false -> 8 goto b (skipped) / 9 :b
    Builder b;
    b.Goto(1, "skip");
    b.Goto(2, "never");
    b.Label(3, "skip");
    uScriptTask& isTrue = b.Add(eScriptTaskType::True, 4, "true goto a");
    uScriptTask& jumpA = b.Goto(5, "a");
    jumpA.Execute = 1;
    b.Label(6, "a");
    uScriptTask& isFalse = b.Add(eScriptTaskType::False, 7, "false goto b");
    uScriptTask& jumpB = b.Goto(8, "b");
    b.Label(9, "b");
    b.Label(10, "never");
    // pInstructionAddress links each True/False task to the task it guards. With fLastCompare at
    // 0, True skips the goto at 5 and goes on to the label at 6. False takes the goto at 8, which
    // jumps to the label at 9.
    isTrue.pInstructionAddress = &jumpA;
    isFalse.pInstructionAddress = &jumpB;
    auto pProgram = b.Done();
    Run(pProgram);
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    // fLastCompare is 0: true skips its instruction, false takes it.
    EXPECT_TRUE(HasOutput("Skriptzeile 4 TaskTrue - Der letzte Vergleich ergab: False - die nächste Anweisung ist "
                          "Skriptzeile 6"));
    EXPECT_TRUE(HasOutput("Skriptzeile 7 TaskFalse - Der letzte Vergleich ergab: False - die nächste Anweisung ist "
                          "Skriptzeile 8"));
    EXPECT_TRUE(HasOutput("Skriptzeile 8 TaskGoto - Es wird zum Sprungziel gesprungen: b - Skriptzeile 9"));
    EXPECT_FALSE(HasOutput("Skriptzeile 2 goto never"));
    EXPECT_FALSE(HasOutput("Skriptzeile 5 goto a"));
    EXPECT_EQ(collector.Count(ScriptMessageError), 0u);
}

TEST_F(ScriptEngine, ASkippedLastInstructionEndsTheListWithoutError) {
    Builder b;
    uScriptTask& isTrue = b.Add(eScriptTaskType::True, 1, "true goto x");
    uScriptTask& jump = b.Goto(2, "x");
    b.Label(3, "x");
    // The goto is the last executed task: put the label before it.
    b.p->mTasks.splice(b.p->mTasks.begin(), b.p->mTasks, std::prev(b.p->mTasks.end()));
    isTrue.pInstructionAddress = &jump;
    Run(b.Done());
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    EXPECT_TRUE(HasOutput("Skriptzeile 1 TaskTrue - Der letzte Vergleich ergab: False - die nächste Anweisung wird "
                          "ausgeführt."));
    EXPECT_TRUE(HasOutput("Skriptzeile 1 Thread - Beim Vergleich mit True wurde das Ende der Liste erreicht."));
    EXPECT_EQ(collector.Count(ScriptMessageError), 0u);
}

TEST_F(ScriptEngine, ViewAndUnbuiltExecutorsEndTheRunWithTheTaskType) {
    Builder b;
    b.Add(eScriptTaskType::FunctionView, 4, "function view");
    Run(b.Done());
    ASSERT_TRUE(collector.WaitFor(ScriptMessageError));
    // The error quotes the task type as its number. No Finished follows, and the thread goes back
    // to waiting for the next script.
    EXPECT_EQ(collector.Texts(ScriptMessageError).front(),
              "InstrumentScript::Thread: Der Task-Typ ist unbekannt. *uTask\\eTaskType = 27");
    EXPECT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
    EXPECT_EQ(collector.Count(ScriptMessageFinished), 0u);
}

TEST_F(ScriptEngine, AGotoWithoutItsLabelFailsWithTheThreadsLine) {
    Builder b;
    // IndexProgram accepts a goto whose label is missing. The failure only comes when the jump
    // runs, and it is reported under the goto's own line with the thread as the source.
    b.Goto(3, "nowhere");
    Run(b.Done());
    ASSERT_TRUE(collector.WaitFor(ScriptMessageError));
    EXPECT_TRUE(HasOutput("Skriptzeile 3 Thread - Fehler beim Sprung zu dem Goto-Ziel bzw. Label."));
    EXPECT_EQ(collector.Texts(ScriptMessageError),
              std::vector<std::string>{"Script error: Skriptzeile 3 Thread - Fehler beim Sprung zu dem Goto-Ziel bzw. Label."});
}

TEST_F(ScriptEngine, AnExecutorsOwnErrorIsNotReplacedByAnEmptyOne) {
    Replace(eScriptTaskType::InstrumentSelect, SelfReportingExecutor);
    Builder b;
    b.Add(eScriptTaskType::InstrumentSelect, 5, "instrument select scope");
    Run(b.Done());
    ASSERT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
    EXPECT_EQ(collector.Texts(ScriptMessageError),
              std::vector<std::string>{
                  "Script error: Skriptzeile 5 TaskInstrumentSelect - The instrument does not exist."});
    EXPECT_TRUE(HasOutput("Skriptzeile 5 Thread - Fehler beim Setzen des aktuellen Instruments."));
}

TEST_F(ScriptEngine, ASilentFailureStillReportsAnError) {
    Replace(eScriptTaskType::InstrumentSelect, SilentFailure);
    Builder b;
    b.Add(eScriptTaskType::InstrumentSelect, 6, "instrument select scope");
    Run(b.Done());
    ASSERT_TRUE(collector.WaitFor(ScriptMessageError));
    // With nothing posted by the executor, the thread's generic line becomes the run's error,
    // under the task's line.
    EXPECT_EQ(collector.Texts(ScriptMessageError).front(),
              "Script error: Skriptzeile 6 Thread - Fehler beim Setzen des aktuellen Instruments.");
}

class ScriptInstrumentWait : public ScriptEngine {
  protected:
    void SetUp() override {
        ScriptEngine::SetUp();
        pTestInstrument = seams.Core().NewObject();
        Replace(eScriptTaskType::FunctionScpi, ScpiExecutor);
        Builder b;
        b.Add(eScriptTaskType::FunctionScpi, 1, "v function scpi read *IDN?");
        uScriptTask& inst = b.Add(eScriptTaskType::Instrument, 0, "", false);
        inst.instrument->pInstrument = pTestInstrument;
        b.Label(2, "after");
        b.Goto(3, "done");
        b.Label(4, "done");
        pProgram = b.Done();
    }
    std::shared_ptr<uScriptProgram> pProgram;
};

TEST_F(ScriptInstrumentWait, TheResultWakesTheThread) {
    // The core answers the SCPI task late, so the thread must really sleep and be woken by the
    // result. The "Pausiere" line shows that sleep.
    seams.Core().SetAnswer(InstrumentTaskScpiCommand, FakeCore::eAnswer::Late, 50);
    Run(pProgram);
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    EXPECT_TRUE(HasOutput("Skriptzeile 1 Thread - Warte auf die Ausführung des SCPI-Kommandos."));
    EXPECT_TRUE(HasOutput("Thread - Pausiere den Thread."));
    EXPECT_TRUE(HasOutput("Skriptzeile 3 TaskGoto - Es wird zum Sprungziel gesprungen: done - Skriptzeile 4"));
    const auto received = seams.Core().Received(*pTestInstrument);
    ASSERT_EQ(received.size(), 1u);
    // The task carries a window number other than the collector's window. That is the route the
    // run's result comes back on.
    EXPECT_NE(received[0].iWindow, collector.Window()); // the run's own route, not the window
}

TEST_F(ScriptInstrumentWait, AnErrorResultEndsTheRunAtItsLine) {
    seams.Core().SetErrorText("Timeout while reading.");
    seams.Core().SetAnswer(InstrumentTaskScpiCommand, FakeCore::eAnswer::Error);
    Run(pProgram);
    ASSERT_TRUE(collector.WaitFor(ScriptMessageError));
    // The core's error text becomes the script error under the read's line, and nothing after it
    // runs.
    EXPECT_EQ(collector.Texts(ScriptMessageError).front(), "Script error: Skriptzeile 1 Task - Timeout while reading.");
    ASSERT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
    EXPECT_FALSE(HasOutput("Skriptzeile 3 goto done"));
    EXPECT_EQ(collector.Count(ScriptMessageFinished), 0u);
}

TEST_F(ScriptInstrumentWait, RunDuringTheWaitOnlyWithdrawsAPause) {
    seams.Core().SetAnswer(InstrumentTaskScpiCommand, FakeCore::eAnswer::Never);
    Run(pProgram);
    ASSERT_TRUE(collector.WaitForText("Skriptzeile 1 Thread - Warte auf die Ausführung des SCPI-Kommandos."));
    std::string sError;
    // The core never answers. Pause followed by Run while the thread waits must only cancel the
    // pause request, not wake the thread.
    ASSERT_TRUE(PauseScript(pInstance, sError));
    ASSERT_TRUE(RunScript(pInstance, sError));
    EXPECT_FALSE(ScriptTest::PumpUntil([&] { return HasOutput("Skriptzeile 3 goto done"); }, 200));
    // A result with another task number is not the awaited one.
    const auto received = seams.Core().Received(*pTestInstrument);
    ASSERT_EQ(received.size(), 1u);
    // The result is posted on the right route but with a task number 100 higher. The thread must
    // keep waiting, because only the exact task number wakes it.
    seams.Core().PostResult(*pTestInstrument, received[0].iWindow, InstrumentTaskScpiCommand,
                            received[0].iTaskNumber + 100);
    EXPECT_FALSE(ScriptTest::PumpUntil([&] { return HasOutput("Skriptzeile 3 goto done"); }, 200));
    seams.Core().PostResult(*pTestInstrument, received[0].iWindow, InstrumentTaskScpiCommand, received[0].iTaskNumber);
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    // The withdrawn pause does not stop the run after the next task.
    const auto mOutputs = Outputs();
    // Only the sleep for the result printed a pause line. The cancelled pause added none and did
    // not hold the run after the task.
    EXPECT_EQ(std::count(mOutputs.begin(), mOutputs.end(), std::string("Thread - Pausiere den Thread.")), 1);
}

// Pause pressed while the instrument task is still being queued: the run sleeps for its result
// and then for the user, and one Run goes on. When the instrument reports an error instead, the
// run ends there, and the pause with it: the next run is not held.
TEST_F(ScriptInstrumentWait, APauseDuringTheInstrumentTaskHoldsTheRunAfterItsResult) {
    // Each pass uses its own latch and clears the collector. The iBefore count is taken first, so
    // the task this pass sends can be found as the newest one received.
    for (const bool fError : {false, true}) {
        SCOPED_TRACE(fError ? "error result" : "result");
        std::latch gate(1);
        pScpiGate = &gate;
        seams.Core().SetAnswer(InstrumentTaskScpiCommand, FakeCore::eAnswer::Never);
        const std::size_t iBefore = seams.Core().Received(*pTestInstrument).size();
        collector.Clear();
        Run(pProgram);
        // The thread is inside the executor but held at the gate. The pause therefore lands before
        // the instrument task is queued.
        ASSERT_TRUE(collector.WaitForText("Skriptzeile 1 Thread - Taskposition in Liste: 0"));
        std::string sError;
        ASSERT_TRUE(PauseScript(pInstance, sError));
        gate.count_down();
        ASSERT_TRUE(collector.WaitForText("Skriptzeile 1 Thread - Warte auf die Ausführung des SCPI-Kommandos."));
        pScpiGate = nullptr;
        ASSERT_TRUE(ScriptTest::PumpUntil(
            [&] { return seams.Core().Received(*pTestInstrument).size() == iBefore + 1; }));
        const FakeCore::uReceived sent = seams.Core().Received(*pTestInstrument).back();
        // The result goes back on the route and task number of the task just sent. Only the task
        // type differs between the two passes.
        seams.Core().PostResult(*pTestInstrument, sent.iWindow,
                                fError ? InstrumentTaskError : InstrumentTaskScpiCommand, sent.iTaskNumber);
        auto pauses = [&] {
            const auto mOutputs = Outputs();
            return std::count(mOutputs.begin(), mOutputs.end(), std::string("Thread - Pausiere den Thread."));
        };
        if (fError) {
            ASSERT_TRUE(collector.WaitFor(ScriptMessageError));
            ASSERT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
            // The single pause line is the wait's own. The error ended the run before the user
            // pause could hold it, and the state must not stay Pause for the next run.
            EXPECT_EQ(pauses(), 1);
            std::lock_guard lock(ModuleMutex());
            EXPECT_NE(pInstance->eState, eScriptState::Pause);
            continue;
        }
        // Two pause lines: one for the wait for the result and one for the user pause after the
        // task. The goto must not run until the RunScript that follows.
        ASSERT_TRUE(ScriptTest::PumpUntil([&] { return pauses() == 2; }));
        EXPECT_FALSE(ScriptTest::PumpUntil([&] { return HasOutput("Skriptzeile 3 goto done"); }, 200));
        ASSERT_TRUE(RunScript(pInstance, sError));
        ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
        EXPECT_EQ(pauses(), 2);
        ASSERT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
    }
}

TEST_F(ScriptInstrumentWait, StopCancelsEveryDeclaredInstrumentAndDropsTheLateResult) {
    seams.Core().SetAnswer(InstrumentTaskScpiCommand, FakeCore::eAnswer::Never);
    Run(pProgram);
    ASSERT_TRUE(collector.WaitForText("Skriptzeile 1 Thread - Warte auf die Ausführung des SCPI-Kommandos."));
    std::string sError;
    ASSERT_TRUE(StopScript(pInstance, sError));
    EXPECT_FALSE(ThreadRunning(*pInstance));
    // The thread releases them on its way out.
    ASSERT_TRUE(ScriptTest::PumpUntil([&] { return seams.Core().Received(*pTestInstrument).size() >= 4; }));
    const auto received = seams.Core().Received(*pTestInstrument);
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[1].eTaskType, InstrumentTaskCancel);
    EXPECT_EQ(received[1].fAbort, 1);
    EXPECT_EQ(received[1].fClearQueue, 0);
    EXPECT_EQ(received[2].eTaskType, InstrumentTaskDisconnect);
    EXPECT_EQ(received[3].eTaskType, InstrumentTaskCancel);
    EXPECT_EQ(received[3].fAbort, 0);
    EXPECT_EQ(received[3].fClearQueue, 1);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(received[i].iWindow, WindowNobody);
    // The result that comes after the stop reaches nobody.
    const std::size_t iBefore = collector.Messages().size();
    // The late result for the stopped read reaches no live run. At most the thread's end line and
    // one more message may follow, and never a Finished.
    seams.Core().PostResult(*pTestInstrument, received[0].iWindow, InstrumentTaskScpiCommand, received[0].iTaskNumber);
    EventHub::Pump();
    EXPECT_TRUE(collector.WaitForText(" Thread - Der Thread ist beendet."));
    EXPECT_EQ(collector.Count(ScriptMessageFinished), 0u);
    EXPECT_LE(collector.Messages().size(), iBefore + 2);
}

// Stopped in a step that pays no heed to the stop and run again at once: the stopped run's
// release, queued when that step ends, names its own run, never the new one, whose tasks it
// would cancel and whose connect it would give back.
TEST_F(ScriptInstrumentWait, AStoppedRunsLateReleaseNamesItsOwnRunNotTheNextOne) {
    std::latch release(1);
    pRelease = &release;
    Replace(eScriptTaskType::FunctionSave, BlockingExecutor);
    Builder b;
    b.Add(eScriptTaskType::FunctionScpi, 1, "v function scpi read *IDN?");
    b.Add(eScriptTaskType::Instrument, 0, "", false).instrument->pInstrument = pTestInstrument;
    b.Add(eScriptTaskType::FunctionSave, 2, "function save");
    Run(b.Done());
    // The first run's read was answered by the core's default. Its thread now sits in the blocking
    // save at position 2, where the stop cannot reach it.
    ASSERT_TRUE(collector.WaitForText("Skriptzeile 2 Thread - Taskposition in Liste: 2"));
    std::string sError;
    ASSERT_TRUE(StopScript(pInstance, sError));
    seams.Core().SetAnswer(InstrumentTaskScpiCommand, FakeCore::eAnswer::Never);
    Run(pProgram);
    const auto received = [&] { return seams.Core().Received(*pTestInstrument); };
    // The new run has queued its read (the second task received) while the old thread is still
    // blocked.
    ASSERT_TRUE(ScriptTest::PumpUntil([&] { return received().size() == 2; }));
    release.count_down();
    // After the release, the old thread sends its three release tasks. Each must carry the owner
    // of the first run's read, and the new run's owner must differ from it.
    ASSERT_TRUE(ScriptTest::PumpUntil([&] { return received().size() >= 5; }));
    pRelease = nullptr;
    const auto tasks = received();
    ASSERT_NE(tasks[0].iOwner, tasks[1].iOwner);
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(tasks[i].iOwner, tasks[0].iOwner) << i;
}

TEST_F(ScriptEngine, PauseDuringASlowExecutorPausesAfterIt) {
    Replace(eScriptTaskType::FunctionBeep, SlowExecutor);
    Builder b;
    b.Add(eScriptTaskType::FunctionBeep, 1, "function beep");
    b.Add(eScriptTaskType::FunctionBeep, 2, "function beep");
    iSlowCalls = 0;
    Run(b.Done());
    ASSERT_TRUE(collector.WaitForText("Skriptzeile 1 Thread - Taskposition in Liste: 0"));
    std::string sError;
    // The pause arrives during the first slow beep. The thread finishes that beep (one call),
    // pauses, and the second beep waits for RunScript.
    ASSERT_TRUE(PauseScript(pInstance, sError));
    ASSERT_TRUE(collector.WaitForText("Thread - Pausiere den Thread."));
    EXPECT_EQ(iSlowCalls.load(), 1);
    EXPECT_FALSE(HasOutput("Skriptzeile 2 function beep"));
    ASSERT_TRUE(RunScript(pInstance, sError));
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    EXPECT_EQ(iSlowCalls.load(), 2);
}

TEST_F(ScriptEngine, PauseWhileIdlePausesAfterTheFirstTask) {
    std::string sError;
    ASSERT_TRUE(PauseScript(pInstance, sError));
    Builder b;
    b.Goto(1, "a");
    b.Label(2, "a");
    b.Goto(3, "b");
    b.Label(4, "b");
    Run(b.Done());
    ASSERT_TRUE(collector.WaitForText("Thread - Pausiere den Thread."));
    EXPECT_FALSE(ScriptTest::PumpUntil([&] { return HasOutput("Skriptzeile 3 goto b"); }, 100));
    ASSERT_TRUE(RunScript(pInstance, sError));
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
}

// Pause asks the thread to reset the request and sleep after its task; Stop marks the instance
// and the thread at once. Hammered in every order, the thread never turns a stop back into
// "running": while a thread that was told to stop is still the instance's, the state stays
// Stop (watched under the module mutex from a thread of its own). Every stop ends its thread,
// and the pause asked before it does not reach the next run.
TEST_F(ScriptEngine, AStopRacingThePauseResetIsNeverOverwritten) {
    Builder loop;
    loop.Label(1, "a");
    loop.Goto(2, "a");
    const std::shared_ptr<uScriptProgram> pLoop = loop.Done();
    std::atomic<bool> fDone{false};
    std::atomic<int> iStopsSeen{0}, iOverwritten{0};
    // Reads the instance state and the thread's stop flag together under the module mutex. Any
    // moment where the flag is set but the state is not Stop counts as an overwrite.
    std::thread watcher([&] {
        while (!fDone) {
            {
                std::lock_guard lock(ModuleMutex());
                if (pInstance->pThread && pInstance->pThread->fStop) {
                    ++iStopsSeen;
                    if (pInstance->eState != eScriptState::Stop) ++iOverwritten;
                }
            }
            std::this_thread::yield();
        }
    });
    std::string sError;
    // 600 runs of an endless goto loop, each with between 0 and 4 pause/run pairs before the final
    // pause and stop. This mixes the order in which the thread's pause reset and the stop meet.
    for (int i = 0; i < 600; ++i) {
        Run(pLoop);
        // One turn of delivery at a time keeps the loop's messages below the flood bound, so
        // the thread keeps passing its pause reset.
        for (int k = 0; k < i % 5; ++k) {
            QCoreApplication::processEvents();
            PauseScript(pInstance, sError);
            QCoreApplication::processEvents();
            RunScript(pInstance, sError);
        }
        QCoreApplication::processEvents();
        PauseScript(pInstance, sError);
        StopScript(pInstance, sError);
        // StopScript returns only after the thread has ended. Pump and Clear then drop its
        // messages so the next pass starts from an empty collector.
        EXPECT_FALSE(ThreadRunning(*pInstance)) << i;
        EventHub::Pump();
        collector.Clear();
    }
    fDone = true;
    watcher.join();
    EXPECT_EQ(iOverwritten.load(), 0) << "of " << iStopsSeen.load() << " looks at a stop under way";

    Builder once;
    once.Goto(1, "b");
    once.Label(2, "b");
    // A fresh run after all the stops must finish without a pause line, so no pause request from
    // the loop carried over.
    Run(once.Done());
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    EXPECT_FALSE(HasOutput("Thread - Pausiere den Thread."));
}

TEST_F(ScriptEngine, StopEndsAnEngineSleepAtOnce) {
    Replace(eScriptTaskType::FunctionSave, SleepExecutor);
    // The sleeping executor asks for 60000 ms of real time. A stop must end that sleep, and the
    // run, within 5 s.
    InstrumentScript::SetEnvironment(nullptr); // real time: a minute's sleep
    Builder b;
    b.Add(eScriptTaskType::FunctionSave, 1, "function save");
    Run(b.Done());
    ASSERT_TRUE(collector.WaitForText("Skriptzeile 1 Thread - Taskposition in Liste: 0"));
    const auto start = std::chrono::steady_clock::now();
    std::string sError;
    StopScript(pInstance, sError);
    EXPECT_FALSE(ThreadRunning(*pInstance));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(collector.WaitForText(" Thread - Der Thread ist beendet."));
}

TEST_F(ScriptEngine, AThreadPastTheStopBoundIsLeftToEndAndItsInstanceLives) {
    std::latch release(1);
    pRelease = &release;
    Replace(eScriptTaskType::FunctionSave, BlockingExecutor);
    Builder b;
    b.Add(eScriptTaskType::FunctionSave, 1, "function save");
    b.Goto(2, "x");
    b.Label(3, "x");
    Run(b.Done());
    ASSERT_TRUE(collector.WaitForText("Skriptzeile 1 Thread - Taskposition in Liste: 0"));
    // The weak pointer watches the instance after the test drops its own reference. The blocked
    // thread still holds the instance, so deleting it must succeed without freeing it until the
    // thread ends.
    std::weak_ptr<uScriptInstance> pWeak = pInstance;
    std::string sError;
    EXPECT_TRUE(DeleteInstance(pInstance, sError)) << sError;
    pInstance.reset();
    EXPECT_FALSE(pWeak.expired()); // the thread still holds it
    release.count_down();
    EXPECT_TRUE(collector.WaitForText(" Thread - Der Thread ist beendet."));
    // The thread sees the stop after the blocking task, so the goto behind it never runs. Only
    // then is the instance freed.
    EXPECT_FALSE(HasOutput("Skriptzeile 2 goto x")); // it saw the stop after its task
    EXPECT_TRUE(ScriptTest::PumpUntil([&] { return pWeak.expired(); }));
    pRelease = nullptr;
}

TEST_F(ScriptEngine, AGotoLoopCannotFloodTheQueueAndStopEndsIt) {
    Builder b;
    b.Label(1, "loop");
    b.Goto(2, "loop");
    Run(b.Done());
    // Nobody delivers: the thread stops at the bound.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With no one pumping, the endless loop's messages pile up. The wait ends once
    // MaxUndeliveredMessages are pending, or after 10 s. The extra 50 ms checks that the thread
    // stays at that bound, plus at most one message.
    while (EventHub::Pending() < static_cast<std::size_t>(MaxUndeliveredMessages) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(EventHub::Pending(), static_cast<std::size_t>(MaxUndeliveredMessages) + 1);
    std::string sError;
    StopScript(pInstance, sError);
    EXPECT_FALSE(ThreadRunning(*pInstance));
}

TEST_F(ScriptEngine, SetScriptRunsTheScriptTaskWithoutFinishing) {
    std::string sError;
    ASSERT_TRUE(SetScript(pInstance, "goto x", "", sError));
    ASSERT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
    EXPECT_TRUE(HasOutput("Skriptzeile 0 Thread - Taskposition in Liste: 0"));
    EXPECT_EQ(collector.Count(ScriptMessageStatus), 0u); // the Script task has no line
    EXPECT_EQ(collector.Count(ScriptMessageFinished), 0u);
}

TEST(ScriptInstances, DeletingAnUnknownInstanceNamesItsAddress) {
    ScriptTest::StartEngine();
    std::string sError;
    auto pInstance = NewInstance(WindowNobody, sError);
    ASSERT_TRUE(DeleteInstance(pInstance, sError));
    // A second delete of the same instance fails, and its error names the instance's address.
    // RunScript with a null instance fails with its own message.
    EXPECT_FALSE(DeleteInstance(pInstance, sError));
    EXPECT_EQ(sError.rfind("InstrumentScript::Destructor: This instance does not exist. Instance number = $", 0), 0u);
    EXPECT_FALSE(RunScript(nullptr, sError));
    EXPECT_EQ(sError, "InstrumentScript::RunScript: The pointer to the instance is zero.");
}

TEST(ScriptVariables, ResetAndFreeKeepScalarValues) {
    uScriptProgram program;
    auto add = [&](eVariableType eType) -> uScriptTask& {
        uScriptTask& t = program.mTasks.emplace_back();
        t.eTaskType = eScriptTaskType::Variable;
        t.variable->Type = eType;
        return t;
    };
    uScriptTask& i = add(eVariableType::Integer);
    i.variable->Integer = 42;
    uScriptTask& s = add(eVariableType::String);
    s.variable->String = "kept";
    uScriptTask& d = add(eVariableType::Data);
    d.variable->Data = DataBuffer::FromText("Hello");
    uScriptTask& img = add(eVariableType::Image);
    img.variable->Image = QImage(4, 4, QImage::Format_RGB32);
    uScriptTask& w = add(eVariableType::Waveform);
    w.variable->Waveform = std::make_unique<uWaveformData>();
    // Freeing releases the Data, Image and Waveform values and keeps the Integer and String
    // values. Only ResetVariable zeroes the integer.
    FreeVariableMemory(program);
    EXPECT_EQ(i.variable->Integer, 42);
    EXPECT_EQ(s.variable->String, "kept");
    EXPECT_FALSE(d.variable->Data.allocated());
    EXPECT_TRUE(img.variable->Image.isNull());
    EXPECT_FALSE(w.variable->Waveform);
    ResetVariable(i);
    EXPECT_EQ(i.variable->Integer, 0);
}

} // namespace
