// Instrument declarations, selections, settings, SCPI exchanges, screen copies and waveforms of
// scripts, run by the interpreter thread against the fake instrument core of the test seams.
#include "ScriptEngineFixture.h"

#include "platform/BackgroundThreads.h"
#include "platform/OsVersion.h"
#include "script/ScriptCapture.h"
#include "script/ScriptInstrument.h"
#include "script/ScriptParser.h"
#include "script/ScriptScpi.h"
#include "script/ScriptThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

using namespace InstrumentScript;
using ScriptTest::Parsed;
using ScriptTest::VariableOf;
using ScriptTest::FakeCore;

namespace {

const std::string Declare = "instrument $s rawtcp 127.0.0.1 5025\n";

// Looks up the declaration named sName. A missing name fails the expectation, with the name in the
// message, before the pointer is dereferenced. Callers therefore pass only names their parsed
// script declares.
uScriptTask& DeclarationOf(uScriptProgram& program, const std::string& sName) {
    uScriptTask* p = FindDeclaration(program, sName, false);
    EXPECT_TRUE(p) << sName;
    return *p;
}

class ScriptInstrument : public ScriptTest::EngineFixture {
  protected:
    // Runs the program to its end (or its first error) and gives back whether it finished.
    bool RunToEnd(std::shared_ptr<uScriptProgram> pProgram) {
        // Run starts the program on the interpreter thread. The pump then processes events until a
        // finished or an error message has been collected, so a run that stops on an error still
        // counts as ended. The result is PumpUntil's own answer for that condition.
        Run(std::move(pProgram));
        return ScriptTest::PumpUntil([&] {
            return collector.Count(ScriptMessageFinished) > 0 || collector.Count(ScriptMessageError) > 0;
        });
    }
    // The single object the fake provider made.
    std::vector<uTask> RecordsOfFirst() {
        // Walks the program's tasks in order and takes the first instrument declaration that
        // already holds a created object. It returns that object's records from the fake core, or
        // an empty vector when no declaration has one yet.
        const auto& program = *pInstance->pProgram;
        for (const uScriptTask* p : program.mOrder) {
            if (p->eTaskType == eScriptTaskType::Instrument && p->instrument->pInstrument)
                return seams.Core().Records(*p->instrument->pInstrument);
        }
        return {};
    }
    // Keeps only the records that hold alternative T, in their recorded order; for example
    // {prepare, connect, command} with T = uTaskConnect gives one element.
    template <class T> std::vector<T> RecordsOf(const std::vector<uTask>& records) {
        std::vector<T> m;
        for (const uTask& r : records) {
            if (const T* p = std::get_if<T>(&r)) m.push_back(*p);
        }
        return m;
    }
    std::vector<std::string> Errors() const { return collector.Texts(ScriptMessageError); }
};

// The first run must create, prepare and connect the instrument before the command; the second run
// of a new parse must reuse the listed object.
TEST_F(ScriptInstrument, ADeclarationPreparesThenConnectsAndASecondRunOnlyConnects) {
    ASSERT_TRUE(RunToEnd(Parsed(Declare + "function scpi write *RST")));
    const std::vector<std::string> expected = {
        "Skriptzeile 1 Thread - Erstelle ein Instrument.",
        "Skriptzeile 1 TaskInstrument - Das Instrument ist noch nicht in der Instrumentenliste vorhanden.",
        "Skriptzeile 1 TaskInstrument - Das Instrument wurde neu erstellt.",
        "Skriptzeile 1 TaskInstrument - Das Instrument wird vorbereitet.",
        "Skriptzeile 1 Thread - Warte auf die Verbindung des Instruments.",
        "Thread - Pausiere den Thread.",
        "Skriptzeile 1 Ereignis InstrumentTaskPrepare - Ein Instrument wurde erstellt, es wird jetzt die "
        "Verbindung hergestellt: $s",
        "Skriptzeile 1 Ereignis InstrumentTaskConnect - Ein Instrument wurde verbunden: $s - FAKE,Scope One,0001,1.0",
        "Skriptzeile 1 Ereignis InstrumentTaskConnect - Das aktive Instrument ist: $s - FAKE Scope One"};
    auto outputs = Outputs();
    // The expected messages must appear back to back and in this order, starting at the first
    // occurrence of the creation message.
    auto it = std::find(outputs.begin(), outputs.end(), expected[0]);
    ASSERT_NE(it, outputs.end());
    EXPECT_EQ(std::vector<std::string>(it, it + static_cast<std::ptrdiff_t>(expected.size())), expected);
    const auto records = RecordsOfFirst();
    ASSERT_GE(records.size(), 3u);
    // Record 0 is the prepare built from the declaration, so its port must be the 5025 written in
    // Declare.
    const auto& prepare = std::get<uTaskPrepare>(records[0]);
    EXPECT_EQ(prepare.eInterface, 3);
    EXPECT_EQ(prepare.eProtocol, 3);
    EXPECT_EQ(prepare.fUserModel, 1);
    EXPECT_EQ(prepare.fLibUsb1, 1);
    EXPECT_EQ(prepare.fLibUsb0, 0);
    EXPECT_EQ(prepare.rawTcp.iPort, 5025);
    // The fake core reports every object connected: the prepare result queues the connect anyway.
    EXPECT_TRUE(std::holds_alternative<uTaskConnect>(records[1]));
    EXPECT_EQ(std::get<uTaskScpiCommand>(records[2]).sCommand, "*RST");

    // A new parse of the same script: the listed object is connected without a prepare.
    collector.Clear();
    ASSERT_TRUE(RunToEnd(Parsed(Declare + "function scpi write *RST")));
    EXPECT_TRUE(HasOutput("Skriptzeile 1 TaskInstrument - Das Instrument ist schon in der Instrumentenliste vorhanden."));
    EXPECT_TRUE(HasOutput("Skriptzeile 1 TaskInstrument - Das Instrument wird verbunden."));
    const auto again = RecordsOfFirst();
    // Across both runs there is one prepare but two connects: the second run connects the listed
    // object again without preparing it.
    EXPECT_EQ(RecordsOf<uTaskPrepare>(again).size(), 1u);
    EXPECT_EQ(RecordsOf<uTaskConnect>(again).size(), 2u);
}

TEST_F(ScriptInstrument, OnWindows2000APrepareAsksForTheOldUsbLibrary) {
    // The flag is restored before any assertion, because a failing ASSERT returns at once and
    // would leave the flag set for later tests.
    OsVersion::SetWindows2000(true);
    const bool fFinished = RunToEnd(Parsed("instrument $u usbtmc 1ab1 04ce\nfunction scpi write *RST"));
    OsVersion::SetWindows2000(false);
    ASSERT_TRUE(fFinished);
    const auto prepare = RecordsOf<uTaskPrepare>(RecordsOfFirst());
    ASSERT_EQ(prepare.size(), 1u);
    EXPECT_EQ(prepare[0].fLibUsb0, 1);
    EXPECT_EQ(prepare[0].fLibUsb1, 0);
    // The declaration's "1ab1" and "04ce" are read as hexadecimal IDs.
    EXPECT_EQ(prepare[0].usb.iVendorId, 0x1AB1);
    EXPECT_EQ(prepare[0].usb.iProductId, 0x04CE);
}

TEST_F(ScriptInstrument, ConnectionDescriptions) {
    uScriptInstrument usb;
    usb.InterfaceType = 1;
    usb.VID = "1ab1";
    usb.PID = "04ce";
    // ConnectionDescription turns the text fields of a declaration into numeric prepare fields,
    // chosen by InterfaceType.
    EXPECT_EQ(ConnectionDescription(usb).usb.iVendorId, 0x1AB1);
    EXPECT_EQ(ConnectionDescription(usb).usb.iProductId, 0x04CE);
    // The hex parser accepts a lower- or upper-case 0x prefix or no prefix, and gives the same
    // value for each.
    for (const char* s : {"0x0699", "0X0699", "0699"}) EXPECT_EQ(HexIdValue(s), 0x0699) << s;
    uScriptInstrument vxi;
    vxi.InterfaceType = 2;
    vxi.VxiIpAddress = "10.0.0.2";
    // Only an address is given for the VXI-11 declaration, and the prepare gets portmapper port
    // 111 and core port 0.
    EXPECT_EQ(ConnectionDescription(vxi).vxi11.iPortmapperPort, 111);
    EXPECT_EQ(ConnectionDescription(vxi).vxi11.iCorePort, 0);
    uScriptInstrument serial;
    serial.InterfaceType = 4;
    serial.SerialPort = "/dev/pts/3";
    serial.SerialBaud = "19200";
    serial.SerialDataBits = "7";
    serial.SerialStopBits = "1.5";
    serial.SerialParity = "mark";
    serial.SerialFlowControl = "xon";
    const uTaskPrepare p = ConnectionDescription(serial);
    // Each serial text is converted on its own: "19200" becomes 19200, "7" becomes 7, "1.5"
    // becomes 1.5F, and the words "mark" and "xon" both become 3.
    EXPECT_EQ(p.serial.iBaudRate, 19200);
    EXPECT_EQ(p.serial.iDataBits, 7);
    EXPECT_FLOAT_EQ(p.serial.fStopBits, 1.5F);
    EXPECT_EQ(p.serial.iParity, 3);
    EXPECT_EQ(p.serial.iHandshake, 3);
    // A parity word the converter does not know falls back to 0 rather than failing.
    serial.SerialParity = "weird";
    EXPECT_EQ(ConnectionDescription(serial).serial.iParity, 0);
}

// One answer of the fake instrument, the type of variable that receives it, and the value the run
// must log for that variable.
struct uAnswerCase {
    eVariableType eType;
    std::string sAnswer;
    std::string sSet; // the " set " line's value
};

// The Boolean cases show the rule as the table fixes it: "1\n", "2.5" and "007" become True, while
// "", whitespace, "0", "0.0", "ON", "-1" and "1e3" become False.
TEST_F(ScriptInstrument, AnswersIntoEachVariableType) {
    const std::vector<uAnswerCase> cases = {
        {eVariableType::Boolean, "", "False"},    {eVariableType::Boolean, " \r\n", "False"},
        {eVariableType::Boolean, "0", "False"},   {eVariableType::Boolean, "0.0", "False"},
        {eVariableType::Boolean, "ON", "False"},  {eVariableType::Boolean, "-1", "False"},
        {eVariableType::Boolean, "1e3", "False"}, {eVariableType::Boolean, "1\n", "True"},
        {eVariableType::Boolean, "2.5", "True"},  {eVariableType::Boolean, "007", "True"},
        {eVariableType::Integer, "1.9\n", "1"},   {eVariableType::Integer, "abc", "0"},
        {eVariableType::Integer, "-42\r\n", "-42"}, {eVariableType::Float, "1.5E-3\n", "0.0015"},
        {eVariableType::Float, "x", "0"},         {eVariableType::String, "  hi\r\n", "hi"},
        {eVariableType::String, std::string("ab\0cd", 5), "ab"},
        {eVariableType::String, "\xB5V", "\xC2\xB5V"}, // Windows-1252 micro sign
        {eVariableType::String, "\xC2\xB5V", "\xC2\xB5V"}, // valid UTF-8 stays
    };
    // Both arrays are indexed by the numeric value of eVariableType, so their order must follow
    // the enum. Boolean picks "boolean" and "BooleanFromData". Types that no case uses have empty
    // entries.
    const char* sTypeWord[] = {"", "image", "boolean", "data", "float", "integer", "string", "waveform"};
    const char* sConversion[] = {"", "", "BooleanFromData", "", "FloatFromData", "IntegerFromData", "StringFromData", ""};
    for (const auto& c : cases) {
        collector.Clear();
        seams.Core().SetScpiAnswer(c.sAnswer);
        const auto i = static_cast<std::size_t>(c.eType);
        ASSERT_TRUE(RunToEnd(Parsed(Declare + sTypeWord[i] + " v\nv function scpi read Q?")));
        // For the case {Integer, "-42\r\n", "-42"} the wanted text is "Skriptzeile 3
        // IntegerFromData - v set -42".
        const std::string sWanted = std::string("Skriptzeile 3 ") + sConversion[i] + " - v set " + c.sSet;
        EXPECT_TRUE(HasOutput(sWanted)) << "answer >" << c.sAnswer << "< wanted " << sWanted;
        EXPECT_TRUE(Errors().empty());
    }
    // The collector was cleared before each case, so this checks only the last case: its log
    // excerpt shows the micro sign already in UTF-8.
    EXPECT_TRUE(HasOutput("Skriptzeile 3 StringFromData - (max. 32 Zeichen) >\xC2\xB5V< - Daten wurden interpretiert."));
}

TEST_F(ScriptInstrument, AnswerConversionsKeepLongTextsAndZeroBytes) {
    // The answer is 50 characters long, longer than the 32 characters the log excerpt shows.
    const std::string sLong = "RIGOL TECHNOLOGIES,DS1104Z,DS1ZA000000001,00.04.04";
    seams.Core().SetScpiAnswer(sLong + "\n");
    auto pProgram = Parsed(Declare + "string s\ns function scpi read *IDN?");
    ASSERT_TRUE(RunToEnd(pProgram));
    // The variable keeps all 50 characters; only the trailing newline is dropped, and the cut to
    // 32 characters applies to the log line alone.
    EXPECT_EQ(VariableOf(*pProgram, "s").String, sLong);
    EXPECT_TRUE(HasOutput("Skriptzeile 3 StringFromData - (max. 32 Zeichen) >" + sLong.substr(0, 32) +
                          "< - Daten wurden interpretiert."));

    // Four bytes with leading and inner zero bytes and a 0xFF byte. A data variable must keep all
    // of them unchanged, where a string variable would stop at the first zero.
    const std::string sBytes("\x00\x01\x00\xFF", 4);
    seams.Core().SetScpiAnswer(sBytes);
    collector.Clear();
    // Data variables are freed at the end of a run: the value is read by a run that waits.
    pProgram = Parsed(Declare + "data d\nd function scpi read DATA?\nfunction wait msg look");
    Run(pProgram);
    ASSERT_TRUE(collector.WaitFor(ScriptMessageWaitUser));
    EXPECT_EQ(VariableOf(*pProgram, "d").Data.view(), sBytes);
    // The log shows the address of the variable's buffer, not its bytes.
    EXPECT_TRUE(HasOutput("Skriptzeile 3 DataFromData - " + AddressText(VariableOf(*pProgram, "d").Data.data()) +
                          " - Daten wurden kopiert."));
}

TEST_F(ScriptInstrument, AnImageTargetIsRefusedAndTheRunEndsAtItsLine) {
    // Each pair is a capture aimed at a variable type it cannot fill, with the event name expected
    // in the error. The screencopy cannot go into a data variable and the SCPI read cannot go into
    // an image variable.
    for (const auto& [sLines, sEvent] : {std::pair{"data d\nd function screencopy", "EventInstrumentScreencopy"},
                                         std::pair{"image i\ni function scpi read Q?", "EventInstrumentScpiCommand"}}) {
        collector.Clear();
        ASSERT_TRUE(RunToEnd(Parsed(Declare + sLines + "\nfunction beep ok")));
        // The run is over once the thread logs that it waits for the next script.
        ASSERT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
        EXPECT_EQ(Errors(), std::vector<std::string>{"Script error: Skriptzeile 3 " + std::string(sEvent) +
                                                     " - Data cannot be assigned to variables of type bitmap or waveform."});
    }
    // Since the collector is cleared in each pass, this German error line comes from the last
    // pass, the image case.
    EXPECT_TRUE(HasOutput("Skriptzeile 3 Ereignis InstrumentTaskScpiCommand - FEHLER - Daten können nicht an "
                          "Variablen vom Typ image oder waveform zugewiesen werden."));
    // No beep was recorded in either pass.
    EXPECT_TRUE(seams.Env().Beeps().empty());
}

TEST_F(ScriptInstrument, CommandsCarryVariablesAndTheDataPayload) {
    // Lines: 1 declares, 2 and 3 declare ch and block, 4 to 6 are the three writes. $ch is
    // replaced by its text, $block is taken out of the text and sent as payload, and $$ stands for
    // a single dollar sign.
    auto pProgram = Parsed(Declare + "integer ch\ndata block\nfunction scpi write :CHAN$ch:SCAL 1\n"
                                     "function scpi write SIMulate:DATA $block\nfunction scpi write a$$b");
    VariableOf(*pProgram, "ch").Integer = 2;
    // The payload is 8 bytes long and holds a zero byte, so its length must survive and not be cut
    // at the zero.
    VariableOf(*pProgram, "block").Data = DataBuffer::FromText(std::string("#14\x01\x00\x02\x03", 8));
    ASSERT_TRUE(RunToEnd(pProgram));
    const auto commands = RecordsOf<uTaskScpiCommand>(RecordsOfFirst());
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].sCommand, ":CHAN2:SCAL 1");
    // A plain write carries no payload and does not ask for an answer.
    EXPECT_FALSE(commands[0].pData);
    EXPECT_EQ(commands[0].fRequestData, 0);
    // The data variable leaves the text before it, including the trailing space, as the command.
    EXPECT_EQ(commands[1].sCommand, "SIMulate:DATA ");
    ASSERT_TRUE(commands[1].pData);
    EXPECT_EQ(commands[1].pData->view(), std::string_view("#14\x01\x00\x02\x03", 8));
    EXPECT_EQ(commands[2].sCommand, "a$b");
    EXPECT_TRUE(HasOutput("Skriptzeile 4 TaskFunctionScpi - Das SCPI-Kommando wird gesendet: :CHAN2:SCAL 1"));
}

// A time-out and an answer end are the run's own: each exchange of the run takes them along,
// and nothing is set on the instrument, which a window may share.
TEST_F(ScriptInstrument, TimeoutAndTerminationSettings) {
    // Lines: 2 timeout 10000, 3 write, 4 timeout 0, 5 termchar 0d,0a, 6 screencopy, 7 termchar
    // 0a,0,0d, 8 local, 9 remote, 10 waveform.
    ASSERT_TRUE(RunToEnd(Parsed(Declare + "$s set timeout 10000\nfunction scpi write A\n$s set timeout 0\n"
                                          "$s set termchar 0d,0a\nfunction screencopy\n$s set termchar 0a,0,0d\n"
                                          "$s set local\n$s set remote\nfunction waveform ch1")));
    const auto records = RecordsOfFirst();
    // No separate timeout or termination task reaches the instrument; the values only travel
    // inside later exchanges.
    EXPECT_TRUE(RecordsOf<uTaskTimeout>(records).empty());
    EXPECT_TRUE(RecordsOf<uTaskTerminationChar>(records).empty());
    EXPECT_EQ(RecordsOf<uTaskScpiCommand>(records).at(0).iTimeout, 10000);
    const uTaskScreencopy copy = RecordsOf<uTaskScreencopy>(records).at(0);
    // The screencopy comes after "timeout 0", so it carries 0 and not the earlier 10000.
    EXPECT_EQ(copy.iTimeout, 0);
    EXPECT_EQ(copy.fTermination, 1);
    EXPECT_EQ(copy.sTermination, "\r\n");
    // "0a,0,0d" gives just "\n", and the log shows "0A": the list ends at the zero byte and the 0d
    // after it is dropped.
    EXPECT_EQ(RecordsOf<uTaskWaveform>(records).at(0).sTermination, "\n");
    // Unlike timeout and termination, local and remote are each sent to the instrument as their
    // own task.
    EXPECT_EQ(RecordsOf<uTaskLocal>(records).size(), 1u);
    EXPECT_EQ(RecordsOf<uTaskRemote>(records).size(), 1u);
    EXPECT_TRUE(HasOutput("Skriptzeile 2 TaskInstrumentSet - Das Kommando für das Setzen der Wartezeit wurde "
                          "gesendet. Timeout = 10000 ms"));
    EXPECT_TRUE(HasOutput("Skriptzeile 5 TaskInstrumentSet - Das Kommando für die Terminierungszeichen wurde "
                          "gesendet. Zeichen = 0D,0A"));
    EXPECT_TRUE(HasOutput("Skriptzeile 7 TaskInstrumentSet - Das Kommando für die Terminierungszeichen wurde "
                          "gesendet. Zeichen = 0A"));
    EXPECT_TRUE(HasOutput("Skriptzeile 2 TaskInstrumentSet - Das verwendete Instrument ist: $s"));
}

TEST_F(ScriptInstrument, WaitSettingsAreKeptInTheDeclaration) {
    auto pProgram = Parsed("instrument $a rawtcp 127.0.0.1 1\ninstrument $b rawtcp 127.0.0.1 2\n"
                           "$b set wait srq\n$b set wait scpi 200\n$a set wait scpi -5\nfunction scpi write X");
    ASSERT_TRUE(RunToEnd(pProgram));
    // "set wait srq" stores wait mode 2. The later "set wait scpi 200" stores the 200 ms delay but
    // leaves that mode as it was.
    EXPECT_EQ(DeclarationOf(*pProgram, "$b").instrument->eScpiWait, 2);
    EXPECT_EQ(DeclarationOf(*pProgram, "$b").instrument->iScpiDelay, 200);
    EXPECT_EQ(DeclarationOf(*pProgram, "$a").instrument->iScpiDelay, 0);
    EXPECT_TRUE(HasOutput("Skriptzeile 5 TaskInstrumentSet - Es wird zwischen den SCPI-Kommandos gewartet. "
                          "Millisekunden: 0"));
    EXPECT_TRUE(HasOutput("Skriptzeile 3 TaskInstrumentSet - Es wird auf den Service Request gewartet."));
    // The command goes to $b, declared last, with its wait mode.
    const auto commands =
        RecordsOf<uTaskScpiCommand>(seams.Core().Records(*DeclarationOf(*pProgram, "$b").instrument->pInstrument));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].eWait, 2);
}

TEST_F(ScriptInstrument, AWaitSettingBeforeItsDeclarationRanIsStored) {
    auto pProgram = Parsed("instrument $a rawtcp 127.0.0.1 1\n$b set wait stbmav\n"
                           "instrument $b rawtcp 127.0.0.1 2\nfunction scpi write X");
    ASSERT_TRUE(RunToEnd(pProgram));
    // "stbmav" is stored as mode 1, while $a keeps the default 0.
    EXPECT_EQ(DeclarationOf(*pProgram, "$b").instrument->eScpiWait, 1);
    EXPECT_EQ(DeclarationOf(*pProgram, "$a").instrument->eScpiWait, 0);
    const auto commands =
        RecordsOf<uTaskScpiCommand>(seams.Core().Records(*DeclarationOf(*pProgram, "$b").instrument->pInstrument));
    ASSERT_EQ(commands.size(), 1u);
    // The command is sent with mode 1, so the mode stored early reaches the exchange.
    EXPECT_EQ(commands[0].eWait, 1);
}

TEST_F(ScriptInstrument, TheLastDeclarationIsActiveUntilASelection) {
    auto pProgram = Parsed("instrument $first rawtcp 127.0.0.1 1\ninstrument $second rawtcp 127.0.0.1 2\n"
                           "function scpi write TO2\n$first\nfunction scpi write TO1");
    ASSERT_TRUE(RunToEnd(pProgram));
    const auto first = RecordsOf<uTaskScpiCommand>(
        seams.Core().Records(*DeclarationOf(*pProgram, "$first").instrument->pInstrument));
    const auto second = RecordsOf<uTaskScpiCommand>(
        seams.Core().Records(*DeclarationOf(*pProgram, "$second").instrument->pInstrument));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].sCommand, "TO1");
    EXPECT_EQ(second[0].sCommand, "TO2");
    EXPECT_TRUE(HasOutput("Skriptzeile 4 TaskInstrumentSelect - Das aktive Instrument ist: $first"));
}

TEST_F(ScriptInstrument, ASelectionBeforeItsDeclarationRanEndsTheRun) {
    ASSERT_TRUE(RunToEnd(Parsed("goto on\ninstrument $s rawtcp 127.0.0.1 1\nlabel on\n$s\nfunction beep ok")));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Script error: Skriptzeile 4 Thread - Fehler beim Setzen des "
                                                 "aktuellen Instruments."});
    EXPECT_TRUE(seams.Env().Beeps().empty());
}

TEST_F(ScriptInstrument, NoActiveInstrumentEndsTheRun) {
    // Each of these four lines needs an active instrument: a write, a screencopy, a waveform and a
    // timeout setting.
    for (const char* s : {"function scpi write X", "function screencopy", "function waveform ch1",
                          "$s set timeout 5"}) {
        collector.Clear();
        const std::string sScript = std::string("goto on\n") + Declare + "label on\n" + s;
        ASSERT_TRUE(RunToEnd(Parsed(sScript))) << s;
        const auto errors = Errors();
        ASSERT_EQ(errors.size(), 1u) << s;
        EXPECT_NE(errors[0].find(" - There is no active instrument."), std::string::npos) << errors[0];
        // Each run ends with exactly one error and never sends a finished message.
        EXPECT_EQ(collector.Count(ScriptMessageFinished), 0u);
    }
}

TEST_F(ScriptInstrument, AGotoBackOverADeclarationDoesNotWait) {
    // The goto loops forever, so the run has to be ended with StopScript.
    auto pProgram = Parsed("label top\n" + Declare + "function scpi write X\ngoto top");
    Run(pProgram);
    // On the second pass the declaration finds its object present and connected and goes on
    // without waiting.
    ASSERT_TRUE(collector.WaitForText("Skriptzeile 2 TaskInstrument - Das Instrument schon vorhanden und verbunden."));
    // The second pass sends its command without a new connect (a stop before it would send none).
    EXPECT_TRUE(ScriptTest::PumpUntil([&] { return RecordsOf<uTaskScpiCommand>(RecordsOfFirst()).size() >= 2; }));
    std::string sError;
    StopScript(pInstance, sError);
    // Two commands were sent by now, yet only the first pass connected the object.
    EXPECT_EQ(RecordsOf<uTaskConnect>(RecordsOfFirst()).size(), 1u);
}

TEST_F(ScriptInstrument, AScpiPauseSpacesTheCommands) {
    // The real clock is installed so that the 500 ms pause really takes that long.
    InstrumentScript::SetEnvironment(std::make_shared<ScriptEnvironment>()); // the real clock
    ASSERT_TRUE(RunToEnd(Parsed(Declare + "$s set wait scpi 500\nfunction scpi write A\nfunction scpi write B")));
    // Received keeps a time stamp for each task that arrived at the object; only the SCPI commands
    // are compared here.
    const auto received = seams.Core().Received(*FindDeclaration(*pInstance->pProgram, "$s", true)->instrument->pInstrument);
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const auto& r : received) {
        if (r.eTaskType == InstrumentTaskScpiCommand) times.push_back(r.at);
    }
    ASSERT_EQ(times.size(), 2u);
    // The second command arrives at least 500 ms after the first.
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(500));
}

// A pause as long as the number allows is a pause until Stop, not none at all.
TEST_F(ScriptInstrument, TheLongestScpiPauseHoldsTheCommandUntilStop) {
    InstrumentScript::SetEnvironment(std::make_shared<ScriptEnvironment>()); // the real clock
    // The first value is the largest signed 64-bit integer; both must hold the command back rather
    // than send it at once.
    for (const char* sDelay : {"9223372036854775807", "9223372036854776"}) {
        SCOPED_TRACE(sDelay);
        auto pProgram = Parsed(Declare + "$s set wait scpi " + sDelay + "\nfunction scpi write A");
        collector.Clear();
        Run(pProgram);
        ASSERT_TRUE(ScriptTest::PumpUntil([&] {
            for (const std::string& sLine : Outputs()) {
                if (sLine.rfind("Skriptzeile 3 Thread - Taskposition", 0) == 0) return true;
            }
            return false;
        }));
        // No finished message arrives within 300 ms, because the pause is still running.
        EXPECT_FALSE(ScriptTest::PumpUntil([&] { return collector.Count(ScriptMessageFinished) > 0; }, 300));
        const InstrumentObject pObject = FindDeclaration(*pProgram, "$s", true)->instrument->pInstrument;
        // The command has not reached the object during the pause.
        EXPECT_TRUE(RecordsOf<uTaskScpiCommand>(seams.Core().Records(*pObject)).empty());
        std::string sError;
        const auto start = std::chrono::steady_clock::now();
        // The stop must end the pause: the thread is down within 5 seconds and does not wait out
        // the delay.
        StopScript(pInstance, sError);
        EXPECT_FALSE(ThreadRunning(*pInstance));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

TEST_F(ScriptInstrument, AResultOfAnotherTaskWritesNothing) {
    // The fake core does not answer SCPI commands by itself, so the test posts the results by
    // hand.
    seams.Core().SetAnswer(InstrumentTaskScpiCommand, FakeCore::eAnswer::Never);
    seams.Core().SetScpiAnswer("77");
    auto pProgram = Parsed(Declare + "integer v\nv function scpi read Q?");
    Run(pProgram);
    ASSERT_TRUE(collector.WaitForText("Skriptzeile 3 Thread - Warte auf die Ausführung des SCPI-Kommandos."));
    const InstrumentObject pObject = FindDeclaration(*pProgram, "$s", true)->instrument->pInstrument;
    const auto received = seams.Core().Received(*pObject);
    ASSERT_FALSE(received.empty());
    const auto& last = received.back();
    // A result for the same window and task kind but a different task number (here
    // last.iTaskNumber + 100) must be ignored.
    seams.Core().PostResult(*pObject, last.iWindow, InstrumentTaskScpiCommand, last.iTaskNumber + 100);
    // The condition is never true, so this only processes events for 100 ms and gives a wrong
    // result time to show its effect.
    ScriptTest::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(VariableOf(*pProgram, "v").Integer, 0);
    EXPECT_EQ(collector.Count(ScriptMessageFinished), 0u);
    // Only the result with the matching task number fills v with the answer 77 and lets the run
    // finish.
    seams.Core().PostResult(*pObject, last.iWindow, InstrumentTaskScpiCommand, last.iTaskNumber);
    ASSERT_TRUE(collector.WaitFor(ScriptMessageFinished));
    EXPECT_EQ(VariableOf(*pProgram, "v").Integer, 77);
}

TEST_F(ScriptInstrument, ScreencopyAndWaveformWords) {
    // With no words the screencopy gets size 1, color 5 and title 0.
    const uTaskScreencopy none = ScreencopyRecord("");
    EXPECT_EQ(none.eSize, 1);
    EXPECT_EQ(none.eColor, 5);
    EXPECT_EQ(none.eTitle, 0);
    // "small" comes after "large" and wins, so the size stays 1, while "large" alone gives 3. "bw"
    // gives color 4, and "title" with "fancy" gives 6.
    const uTaskScreencopy words = ScreencopyRecord("large small bw title fancy");
    EXPECT_EQ(words.eSize, 1);
    EXPECT_EQ(words.eColor, 4);
    EXPECT_EQ(words.eTitle, 6);
    std::vector<std::string> unknown;
    const uTaskWaveform w = WaveformRecord("memory 16 ch1 d3 re9 ch5", unknown);
    EXPECT_EQ(w.eSource, 2);
    EXPECT_EQ(w.eBits, 5);
    // The flags follow the table below: ch4 is 7, so ch1 is 4; d0 is 13, so d3 is 16; re1 is 43,
    // so re9 is 51.
    for (std::size_t i = 0; i < w.fSource.size(); ++i) EXPECT_EQ(w.fSource[i], i == 4 || i == 16 || i == 51 ? 1 : 0) << i;
    // "ch5" matches no source and is handed back in unknown rather than causing an error.
    EXPECT_EQ(unknown, std::vector<std::string>{"ch5"});
    const uTaskWaveform empty = WaveformRecord("", unknown);
    EXPECT_EQ(empty.eSource, 0);
    EXPECT_EQ(empty.eBits, 0);
    const std::vector<std::pair<const char*, std::size_t>> table = {
        {"all", 1}, {"analog", 2}, {"logic", 3}, {"ch4", 7}, {"add1", 8}, {"bus2", 10}, {"pod2", 12}, {"d0", 13},
        {"d15", 28}, {"zch1", 29}, {"zpod1", 32}, {"fft2", 34}, {"func1", 35}, {"math", 37}, {"ma1", 38},
        {"ma5", 42}, {"re1", 43}};
    // Each word of the table sets the one flag index paired with it.
    for (const auto& [sWord, iFlag] : table) EXPECT_EQ(WaveformRecord(sWord, unknown).fSource[iFlag], 1) << sWord;
}

TEST_F(ScriptInstrument, CapturesLandByTheVariableType) {
    // Lines: 2 to 5 declare the variables, 6 screencopy into i, 7 into b, 8 waveform into t, 9
    // into w, 10 waits. The wait keeps the variables alive while the test reads them.
    auto pProgram = Parsed(Declare + "image i\nboolean b\nstring t\nwaveform w\n"
                                     "i function screencopy large\nb function screencopy\nt function waveform ch1\n"
                                     "w function waveform ch7\nfunction wait msg look");
    Run(pProgram);
    ASSERT_TRUE(collector.WaitFor(ScriptMessageWaitUser));
    EXPECT_FALSE(VariableOf(*pProgram, "i").Image.isNull());
    EXPECT_EQ(VariableOf(*pProgram, "b").Boolean, 1);
    // A waveform received into a string gives the text "True".
    EXPECT_EQ(VariableOf(*pProgram, "t").String, "True");
    ASSERT_TRUE(VariableOf(*pProgram, "w").Waveform);
    EXPECT_EQ(VariableOf(*pProgram, "w").Waveform->fVisible[WaveformChannel1], 1);
    EXPECT_TRUE(HasOutput("Skriptzeile 7 Ereignis InstrumentTaskScreencopy - Eine Bildschirmkopie wurde empfangen von: "
                          "FAKE Scope One"));
    EXPECT_TRUE(HasOutput("Skriptzeile 7 Boolean von Image - b set True"));
    EXPECT_TRUE(HasOutput("Skriptzeile 9 TaskFunctionWaveform - Unbekannter Parameter: ch7"));
    const auto records = RecordsOfFirst();
    EXPECT_EQ(RecordsOf<uTaskScreencopy>(records)[0].eSize, 3);
    EXPECT_EQ(RecordsOf<uTaskWaveform>(records)[0].fSource[WaveformChannel1], 1);
}

TEST_F(ScriptInstrument, ACaptureWithoutDataLeavesTheVariable) {
    // The fake answers screencopies and waveforms with no data.
    seams.Core().SetCaptureData(false);
    auto pProgram = Parsed(Declare + "boolean b\nb function screencopy\nb function waveform");
    ASSERT_TRUE(RunToEnd(pProgram));
    // A capture with no data leaves the boolean at its start value 0 and is only logged.
    EXPECT_EQ(VariableOf(*pProgram, "b").Boolean, 0);
    EXPECT_TRUE(HasOutput("Skriptzeile 3 Ereignis InstrumentTaskScreencopy - FAKE Scope One"));
    EXPECT_TRUE(HasOutput("Skriptzeile 3 Ereignis InstrumentTaskScreencopy - Es wurde keine Bildschirmkopie "
                          "empfangen: FAKE Scope One"));
    EXPECT_TRUE(HasOutput("Skriptzeile 4 Ereignis InstrumentTaskWaveform - Es wurden keine Messkurven empfangen: "
                          "FAKE Scope One"));
}

TEST_F(ScriptInstrument, AFailedWaveformEndsTheRunAtItsLine) {
    // The fake answers the waveform task with an error that carries this text.
    seams.Core().SetAnswer(InstrumentTaskWaveform, FakeCore::eAnswer::Error);
    seams.Core().SetErrorText("The instrument is not supported for reading the traces.");
    Run(Parsed(Declare + "waveform w\nw function waveform ch1\nfunction beep ok"));
    ASSERT_TRUE(collector.WaitFor(ScriptMessageError));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Script error: Skriptzeile 3 Task - The instrument is not supported for reading the traces."});
    ASSERT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
    EXPECT_TRUE(ScriptTest::PumpUntil([&] { return ScriptTest::Sleeping(*pInstance) == eSleep::BeforeRun; }));
    EXPECT_EQ(collector.Count(ScriptMessageFinished), 0u);
    EXPECT_TRUE(seams.Env().Beeps().empty());
    std::string sError;
    StopScript(pInstance, sError);
    // The stop disconnects the declared instrument: the thread does so on its way out.
    ASSERT_TRUE(BackgroundThreads::WaitAll(std::chrono::seconds(60)));
    const auto records = RecordsOfFirst();
    EXPECT_EQ(RecordsOf<uTaskDisconnect>(records).size(), 1u);
}

TEST_F(ScriptInstrument, AFailedConnectEndsTheRun) {
    seams.Core().SetAnswer(InstrumentTaskConnect, FakeCore::eAnswer::Error);
    Run(Parsed(Declare + "function beep ok"));
    ASSERT_TRUE(collector.WaitFor(ScriptMessageError));
    EXPECT_TRUE(collector.WaitForText("Thread - Warte auf das nächste Skript im Thread."));
    EXPECT_TRUE(seams.Env().Beeps().empty());
}

} // namespace
