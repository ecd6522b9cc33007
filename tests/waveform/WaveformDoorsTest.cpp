// Waveform reads through AddTask and the event hub over each front door of the simulated
// oscilloscopes (raw TCP, VXI-11, a pseudo-terminal, USBTMC), and a whole 24 M-point memory.
#include "ScopeReadSupport.h"

#include "common/TestApplication.h"
#include "common/WindowLog.h"
#include "platform/ProgramEvents.h"
#include "sim/RawTcpServer.h"
#include "sim/RigolScope.h"
#include "sim/RtbScope.h"
#include "sim/ScreenCopyAnswers.h"
#include "sim/StreamPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using ScopeRead::eDoor;

class WaveformDoorsTest : public ::testing::TestWithParam<std::tuple<eDoor, bool>> {
  protected:
    void SetUp() override {
        TestApplication::Ensure(); // the log window of the edge rows
        ScopeRead::Start();
        pDevice = std::make_shared<Sim::ScpiDevice>();
        const bool fRigol = std::get<1>(GetParam());
        if (fRigol) {
            pRigol = std::make_unique<Sim::RigolScope>(Sim::RigolScope::eFamily::DS1000ZPlus);
            pRigol->ShowChannel(2, true);
            pRigol->Attach(*pDevice);
        } else {
            pRtb = std::make_unique<Sim::RtbScope>(true);
            pRtb->ShowChannel(2, true);
            pRtb->Attach(*pDevice);
        }
    }
    void TearDown() override {
        pSession.reset();
        pDoor.reset();
    }
    // Starts the door and returns the prepare task that reaches it.
    uTaskPrepare StartDoor() { return pDoor->Start(std::get<0>(GetParam()), pDevice); }

    std::shared_ptr<Sim::ScpiDevice> pDevice;
    std::unique_ptr<Sim::RigolScope> pRigol;
    std::unique_ptr<Sim::RtbScope> pRtb;
    std::unique_ptr<ScopeRead::Door> pDoor = std::make_unique<ScopeRead::Door>();
    std::unique_ptr<ScopeRead::Session> pSession;
};

TEST_P(WaveformDoorsTest, AScreenReadGivesTheInstrumentsSamples) {
    const bool fRigol = std::get<1>(GetParam());
    const uTaskPrepare prepare = StartDoor();
    pSession = std::make_unique<ScopeRead::Session>();
    std::string sError;
    ASSERT_TRUE(pSession->Open(prepare, fRigol ? ModelRigolDS1000ZPlus : ModelRohdeSchwarzRTB2000Ch4, sError)) << sError;
    pDevice->SetNuls({1, 0, 0}); // a leading NUL is no part of an answer, not even of its text
    const auto result = pSession->Read(ScopeRead::Task(DataSourceScreen, 4));
    ASSERT_TRUE(result.pData) << ::testing::PrintToString(result.errors);
    ASSERT_EQ(result.pData->AnalogChannels.size(), 2u);
    for (const auto& channel : result.pData->AnalogChannels) {
        const int c = static_cast<int>(channel.eWaveform - WaveformChannel1 + 1);
        ASSERT_EQ(channel.samples.size(), 1200u);
        for (std::size_t i = 0; i < 1200; ++i) {
            const std::uint8_t expected =
                fRigol ? Sim::RigolScope::AnalogSample(c, i) : static_cast<std::uint8_t>(Sim::RtbScope::Value(c, i) >> 8);
            ASSERT_EQ(channel.samples[i], expected) << c << " " << i;
        }
    }
}

// A chained query reads through every door as the one joined message does, in every framing,
// and ends as soon as its last answer is in: with a time-out of 20 s, a read that waited for one
// answer more would take it all. A chain with one query the instrument does not know is a
// time-out that counts the answers, its whole ones kept only as the part a SCPI window shows,
// and costs one wait: the exchange after it waits for nothing, but on a serial line, which awaits
// the missing answer for the interface's time-out first.
TEST_P(WaveformDoorsTest, ChainedAnswersAsSeparateMessagesReadAsTheJoinedOne) {
    using Clock = std::chrono::steady_clock;
    const bool fRigol = std::get<1>(GetParam());
    auto pPatient = std::make_unique<ScopeRead::PatientTimeouts>(20000);
    std::string sError;
    const auto open = [&] {
        pSession = std::make_unique<ScopeRead::Session>();
        ASSERT_TRUE(pSession->Open(StartDoor(), fRigol ? ModelRigolDS1000ZPlus : ModelRohdeSchwarzRTB2000Ch4, sError))
            << sError;
    };
    open();
    const std::string sQuery = fRigol ? ":WAV:SOUR CHAN2;:WAV:DATA?;:WAV:PRE?;:CHAN2:UNIT?"
                                      : ":CHAN2:DATA?;:CHAN2:DATA:HEAD?;YRES?;YOR?;YINC?;XOR?;XINC?";
    const std::int64_t iAnswers = fRigol ? 3 : 7;
    const std::string sJoined = pSession->Ask(sQuery);
    ASSERT_GT(sJoined.size(), 1000u);
    const std::size_t iDigits = static_cast<std::size_t>(sJoined[1] - '0');
    const std::string sTail = sJoined.substr(2 + iDigits + std::stoull(sJoined.substr(2, iDigits)));
    EXPECT_EQ(std::count(sTail.begin(), sTail.end(), ';'), iAnswers - 1) << sTail;
    const struct {
        bool fBlockLineEnd; // the block keeps its own line end, the rest in the same message
        int iPauseMs;       // > 0: each answer a message of its own
    } framings[] = {{true, 0}, {false, 20}, {false, -1}};
    const std::string sQuoted = pSession->Ask(":SIM:ECHO? \"A;B\";*IDN?");
    ASSERT_EQ(sQuoted.substr(0, 6), "\"A;B\";");
    // Its queries alone are awaited: a ";" or "?" inside string data or an indefinite block is data.
    const std::string sIdnAnswer = pSession->Ask("*IDN?");
    for (const char* pMessage :
         {":DISP:TEXT 'a;SYST:ERR? x';*IDN?", "*IDN?;:DISP:TEXT 'a'';SYST:ERR? x'", "*IDN?;:SIM:DATA #0A;*IDN?"})
        EXPECT_EQ(pSession->Ask(pMessage), sIdnAnswer) << pMessage;
    for (const auto& f : framings) {
        pDevice->SetBlockLineEnd(f.fBlockLineEnd);
        pDevice->SetSeparateAnswers(f.iPauseMs);
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(pSession->Ask(sQuery) == sJoined) << f.iPauseMs;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << f.iPauseMs;
        // A ";" inside string data separates no answer: the answer after it is this one's too.
        EXPECT_EQ(pSession->Ask(":SIM:ECHO? \"A;B\";*IDN?"), sQuoted) << f.iPauseMs;
        EXPECT_EQ(pSession->Ask("*IDN?").substr(0, 5), fRigol ? "RIGOL" : "Rohde") << f.iPauseMs;
    }

    pPatient.reset();
    const ScopeRead::PatientTimeouts brief(1500);
    pSession.reset();
    pDoor = std::make_unique<ScopeRead::Door>();
    open();
    pDevice->SetSeparateAnswers(0);
    const std::string sBoth = pSession->Ask("*OPC?;*IDN?");
    const std::string sIdn = pSession->Ask("*IDN?");
    const auto failed = [&](const std::string& sCommand, const std::string& sText) {
        uTaskScpiCommand task;
        task.head.eTaskType = InstrumentTaskScpiCommand;
        task.fSend = task.fRequestData = 1;
        task.sCommand = sCommand;
        const ScopeRead::uFinished r = pSession->Run(task);
        const auto* p = r.event.pData.Get<uTaskResultScpiCommand>();
        EXPECT_TRUE(p && !p->fRequestFinished && r.errors.size() == 1 && r.errors[0].find(sText) != std::string::npos)
            << sCommand << ": " << ::testing::PrintToString(r.errors);
        return p ? std::string(p->requestData.view().substr(0, static_cast<std::size_t>(p->iRequestTransferred)))
                 : std::string();
    };
    for (const int iPauseMs : {0, 20}) {
        pDevice->SetSeparateAnswers(iPauseMs);
        EXPECT_EQ(failed("*OPC?;*IDN?;:SIM:NONE?", " bytes, answers received / expected: 2 / 3. - "), sBoth)
            << iPauseMs;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(pSession->Ask("*IDN?"), sIdn) << iPauseMs;
        // A serial line awaits the missing answer for the time-out once; no other door waits.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(std::get<0>(GetParam()) == eDoor::Serial ? 2250 : 750))
            << iPauseMs;
    }
    failed("*OPC?;:SIM:NONE?", " bytes, answers received / expected: 1 / 2. - ");
    if (std::get<0>(GetParam()) == eDoor::RawTcp || std::get<0>(GetParam()) == eDoor::Serial) {
        pDevice->SetBareAnswer("CUT?", {'R', 'I', 'G', 'O', 'L'}); // its end never comes
        failed("*OPC?;*IDN?;:SIM:NONE?", "answers received / expected: 2 / 3");
        // Cut inside its last message: the whole ones before it count, as on every door.
        EXPECT_EQ(failed("CUT?;*OPC?;*IDN?", " bytes, answers received / expected: 2 / 3. - ").substr(0, 5), "RIGOL");
        // A message the instrument sent unasked behind the answer is no part of it, nor of the next.
        pDevice->SetBareAnswer("TWO?", {'A', '\n', 'B', '\n'});
        EXPECT_EQ(pSession->Ask("TWO?"), "A\n");
        EXPECT_EQ(pSession->Ask("*IDN?"), sIdn);
    }
}

// The edges of a message read alike on every door, sent as one message and as messages of their
// own: a quote that begins no string data is text, also behind white space; a message that holds
// only its end is an empty answer, also right behind a block; whole messages behind an answer are
// dropped at once with a note, and a block's second line end without one, with no wait (a time-out
// of 20 s) and no new connection, the same answer whenever that line end comes; a block that runs
// past its message takes the next one's bytes, so its chain is short on every door; a message still
// arriving behind an answer is owed, never the next answer's.
TEST_P(WaveformDoorsTest, TheEdgesOfAMessageReadAlikeOnEveryDoor) {
    if (!std::get<1>(GetParam())) GTEST_SKIP() << "the framing is the device's, whatever the family";
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> log;
    WindowLog::Create(); // the log's window number: its lines come to the binding below
    EventHub::Bind(EventLogLine, WindowLog::WindowNumber(), [&](const EventHub::uEvent& event) {
        if (const auto* p = event.pData.Get<std::string>()) log.push_back(*p);
    });
    const auto text = [](const std::string& s) { return s.substr(0, s.find_last_not_of('\n') + 1); };
    const auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    pDevice->SetAnswer("QS?", {'s', '"'}); // an inch sign
    pDevice->SetAnswer("QB?", {'b'});
    pDevice->SetAnswer("QC?", {'c'});
    pDevice->SetAnswer("QE?", {'\n'});            // an empty text
    pDevice->SetAnswer("QD?", bytes("#15hello")); // a block
    pDevice->SetAnswer("QX?", bytes("1, \"x;y\""));
    pDevice->SetAnswer("QL?", {'#', '1', '5', 'x'}); // a label that reads as a block running on
    pDevice->SetBareAnswer("QA?", {'a', '\n', 'X', '\n', 'Y', '\n'});
    pDevice->SetBareAnswer("QK?", {'#', '1', '3', 'a', 'b', 'c', '\n', '\n'});
    pDevice->SetBareAnswer("QW?", bytes("#15hello\n\n;b\n"));
    pDevice->SetBareAnswer("QR?", bytes("a\nX\nPART\n"));
    pDevice->SetAnswer("QT?", bytes("a;b"));
    pDevice->SetAnswer("LATE?", bytes("late"));
    Sim::StreamPeer* pStream = nullptr;
    std::unique_ptr<ScopeRead::PatientTimeouts> pTimeouts;
    std::string sError;
    const auto open = [&](int iTimeoutMs, std::int64_t eModel = ModelRigolDS1000ZPlus) {
        pTimeouts.reset();
        pTimeouts = std::make_unique<ScopeRead::PatientTimeouts>(iTimeoutMs);
        pSession.reset();
        pDoor = std::make_unique<ScopeRead::Door>();
        pSession = std::make_unique<ScopeRead::Session>();
        ASSERT_TRUE(pSession->Open(StartDoor(), eModel, sError)) << sError;
        pStream = pDoor->Stream();
    };
    // The answer, told from none: "failed [part]: " with the errors.
    const auto answer = [&](const std::string& sCommand, std::int64_t iTimeoutMs = 0) {
        uTaskScpiCommand task;
        task.head.eTaskType = InstrumentTaskScpiCommand;
        task.fSend = task.fRequestData = 1;
        task.sCommand = sCommand;
        task.iTimeout = iTimeoutMs;
        const ScopeRead::uFinished r = pSession->Run(task);
        const auto* p = r.event.pData.Get<uTaskResultScpiCommand>();
        const std::string sAnswer =
            p ? std::string(p->requestData.view().substr(0, static_cast<std::size_t>(p->iRequestTransferred))) : "";
        if (!p || !p->fRequestFinished || !r.errors.empty())
            return "failed [" + sAnswer + "]: " + ::testing::PrintToString(r.errors);
        return sAnswer;
    };
    // A gate that opens iMs after it is first asked, and then once every iStepMs (0: stays open).
    const auto after = [](int iMs, int iStepMs = 0) {
        return [iMs, iStepMs, at = std::optional<Clock::time_point>()]() mutable {
            if (!at) at = Clock::now() + std::chrono::milliseconds(iMs);
            if (Clock::now() < *at) return false;
            if (iStepMs > 0) *at = Clock::now() + std::chrono::milliseconds(iStepMs);
            return true;
        };
    };
    open(1000);
    const std::string sIdn = text(pSession->Ask("*IDN?"));
    for (const int iPauseMs : {0, -1}) {
        Sim::Gate late(after(1300, 40));
        pDevice->SetSeparateAnswers(iPauseMs);
        // The block takes "x", the line end and the next answer's first bytes on every door.
        const std::string sShort = answer("QL?;*IDN?");
        const std::string sEnd = std::get<0>(GetParam()) == eDoor::Usb ? "]: " : "\n]: "; // USBTMC drops it
        EXPECT_TRUE(sShort.starts_with("failed [#15x" + std::string(iPauseMs ? "\n" : ";") + sIdn + sEnd) &&
                    sShort.find("answers received / expected: 1 / 2") != std::string::npos)
            << iPauseMs << ": " << sShort;
        if (pStream) {
            // Behind the answer a whole message and part of one; the rest of the part comes later.
            pStream->AddFault({Sim::eStreamFault::Split, 6});
            EXPECT_EQ(pSession->Ask("QR?"), "a\n") << iPauseMs;
            EXPECT_EQ(text(pSession->Ask("*IDN?")), sIdn) << iPauseMs;
            // The second answer of a chain trickles in after the time-out, a piece every 40 ms: all
            // of it is the chain's, none the next request's.
            pStream->AddFault({Sim::eStreamFault::Trickle, 2, 0, late});
            EXPECT_TRUE(answer("*OPC?;LATE?").starts_with("failed")) << iPauseMs;
        }
        EXPECT_EQ(text(pSession->Ask("*IDN?")), sIdn) << iPauseMs;
    }
    if (!pStream) {
        // Messages ended by END alone: no line feed that never came.
        pDevice->SetSeparateAnswers(-1);
        pDevice->SetAnswerEnd("");
        EXPECT_EQ(answer("*OPC?;*IDN?"), "1;" + sIdn);
        const std::string sCut = answer("*OPC?;*IDN?;:SIM:NONE?"); // and none cut by the time-out
        EXPECT_TRUE(sCut.starts_with("failed [1;" + sIdn + "]: ")) << sCut;
        pDevice->SetNuls({0, 1, 0}); // a NUL that END alone closes
        EXPECT_EQ(answer("QB?"), "b");
        pDevice->SetAnswerEnd("\n");
        pDevice->SetNuls({});
        const std::string sPlain = answer("QB?");
        pDevice->SetNuls({0, 0, 1}); // a single NUL behind the line end
        EXPECT_EQ(answer("QB?"), sPlain);
        pDevice->SetNuls({});
    }

    open(20000);
    const Clock::time_point start = Clock::now();
    for (const int iPauseMs : {0, -1}) {
        pDevice->SetSeparateAnswers(iPauseMs);
        EXPECT_EQ(text(pSession->Ask("QS?;QB?")), "s\";b") << iPauseMs;
        EXPECT_EQ(text(pSession->Ask("QE?;*IDN?")), ";" + sIdn) << iPauseMs;
        EXPECT_EQ(text(answer("QD?")), "#15hello") << iPauseMs;
        EXPECT_EQ(text(answer("QE?")), "") << iPauseMs;
        EXPECT_EQ(text(answer("QD?;QE?")), "#15hello;") << iPauseMs;
        EXPECT_EQ(text(answer("QX?;QB?;QC?")), "1, \"x;y\";b;c") << iPauseMs;
        EXPECT_EQ(text(answer("QW?;:SIM:NONE?")), "#15hello\n\n;b") << iPauseMs; // ";" behind two line ends
        EXPECT_EQ(text(answer("QB?")), "b") << iPauseMs;
        // A chain's answer ends as a single one does on its door.
        EXPECT_EQ(answer("QB?;QC?"), "b;" + answer("QC?")) << iPauseMs;
        if (iPauseMs != 0) {
            // One message brings both answers, an unasked third comes behind it.
            EXPECT_EQ(text(answer("QT?;QC?")), "a;b");
            EXPECT_EQ(text(answer("*IDN?")), sIdn);
        }
        EventHub::Pump();
        log.clear();
        EXPECT_EQ(pSession->Ask("QA?").substr(0, 2), "a\n") << iPauseMs;
        EXPECT_EQ(text(pSession->Ask("*IDN?")), sIdn) << iPauseMs;
        EventHub::Pump();
        if (pStream) {
            EXPECT_TRUE(log.size() == 2 && log[0] == "4 bytes that no request was waiting for were dropped.")
                << ::testing::PrintToString(log);
        }
        log.clear();
        EXPECT_EQ(answer("QK?"), "#13abc\n") << iPauseMs;
        EXPECT_EQ(text(pSession->Ask("*IDN?")), sIdn) << iPauseMs;
        EventHub::Pump();
        EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
    }
    // NULs ahead of an answer, before its line end and behind it pad it: every door hands on the
    // answer without them, and nothing is awaited, dropped or renewed for them.
    pDevice->SetSeparateAnswers(0);
    for (const char* pQuery : {"QB?;QC?", "QK?", "*IDN?"}) {
        const std::string sPlain = answer(pQuery);
        pDevice->SetNuls({1, 2, 3});
        EventHub::Pump();
        log.clear();
        EXPECT_EQ(answer(pQuery), sPlain) << pQuery;
        EXPECT_EQ(answer(pQuery), sPlain) << pQuery; // behind the padding of the answer before
        pDevice->SetNuls({});
        EXPECT_EQ(answer(pQuery), sPlain) << pQuery;
        EventHub::Pump();
        EXPECT_TRUE(log.empty()) << pQuery << ::testing::PrintToString(log);
    }
    // Padding is a text's alone: a block of either length kind and an answer that is no text keep
    // every byte, whatever padding comes ahead of them and behind their end, and the next query's
    // answer comes right behind. A block begins any data element; an indefinite-length block runs
    // to its message's end (END; a stream's line end), a bare image to its own end, in one piece,
    // in small pieces, or its padding later; a text that merely begins like an image is a text.
    const std::string sLf = std::get<0>(GetParam()) == eDoor::Usb ? "" : "\n";
    const auto bin = [](std::initializer_list<int> l) { return std::string(l.begin(), l.end()); };
    std::string sPlainBmp;
    for (const std::uint8_t c : Sim::BmpFile(Sim::ScreenPicture(4, 2), false)) sPlainBmp += static_cast<char>(c);
    std::string sBmp = sPlainBmp;
    sBmp[6] = 1, sBmp[54] = '\n'; // a reserved word that is not zero, a pixel byte a line end
    std::string sShortBmp = sPlainBmp; // its size field says 60 of its 78 bytes
    sShortBmp[2] = 60;
    std::string sZeroBmp = sPlainBmp; // its last pixel byte 0
    sZeroBmp.back() = 0;
    const std::string sLfBmp = sPlainBmp.substr(0, 77) + '\n'; // its last pixel byte a line end
    // Size fields that say 100 (pixel 10 a line end, then zeros) and 58 (pixels 4-5 zero, 6 a line end).
    std::string sLongBmp = sPlainBmp.substr(0, 64) + '\n' + std::string(13, '\0'), sPartBmp = sPlainBmp;
    sLongBmp[2] = 100, sPartBmp[2] = 58, sPartBmp.replace(58, 3, bin({0, 0, '\n'}));
    std::string sBlackRowBmp = sPlainBmp; // its last row black, which its size field (66) leaves out
    sBlackRowBmp[2] = 66, std::fill(sBlackRowBmp.begin() + 66, sBlackRowBmp.end(), '\0');
    std::string sNoPadBmp; // 10 x 13 at 24 bits, its last row's padding left out and its size field so (468)
    for (const std::uint8_t c : Sim::BmpFile(Sim::ScreenPicture(10, 13), false)) sNoPadBmp += static_cast<char>(c);
    sNoPadBmp.resize(468), sNoPadBmp[2] = static_cast<char>(0xD4), sNoPadBmp[3] = 1;
    std::string sPng;
    for (const std::uint8_t c : Sim::PngFile(Sim::ScreenPicture(4, 2))) sPng += static_cast<char>(c);
    const std::string sFloats = bin({0x3F, 0x80, 0, 0, 0x3B, 0, 0, 0, 0, 0, 0, 0}); // 1.0, 2^-9, 0.0
    const std::string sLfFloats = bin({0x3F, 0x80, 0, 0, 0x41, 0x0A, 0, 0, 0, 0, 0, 0}); // 1.0, 8.625, 0.0
    const std::string sTrace = bin({0xFF, 0xFF, 0, 0, 0x0A, 0, 0, 0}); // -1, then 0 (and 10)
    // A padded BMP (10 x 13 at 24 bits: rows of 30 bytes and 2 of padding, 470 bytes) whose size
    // field is one row short (438); and so, its last row black behind a pixel byte that is a line end.
    std::string sPadBmp, sPadBlackBmp;
    for (const std::uint8_t c : Sim::BmpFile(Sim::ScreenPicture(10, 13), false)) sPadBmp += static_cast<char>(c);
    sPadBlackBmp = sPadBmp.substr(0, 438) + std::string(32, '\0');
    sPadBlackBmp[2] = static_cast<char>(0xB6), sPadBlackBmp[437] = '\n', sPadBmp[2] = static_cast<char>(0xB6);
    struct uBinary {
        std::string sSent; // bare: as sent, no answer end added
        bool fBare;
        Sim::ScpiDevice::uNuls nuls;
        bool fStreams; // a stream reads it too (it holds no line end before its own)
        std::string sHandedOn;
        const char* pChained = ""; // a query behind it, answered "b", each answer a message of its own
    };
    std::vector<uBinary> binaries = {
        // NULs behind its line end: behind the message on a stream, its data where it runs to END.
        {"#0" + sFloats, false, {1, 0, 3}, true, "#0" + sFloats + "\n" + (pStream ? "" : bin({0, 0, 0}))},
        {bin({'#', '0', 0, 0x0A, 0, 'a', 0, ';', 0, 'b', 0}), true, {1, 0, 0}, false,
         bin({'#', '0', 0, 0x0A, 0, 'a', 0, ';', 0, 'b', 0})},
        {":CURV #16" + bin({0, 0x0A, 0, ';', 0, 0}), false, {1, 2, 3}, true,
         ":CURV #16" + bin({0, 0x0A, 0, ';', 0, 0}) + sLf},
        {bin({1, 0, 0x0A, 0, 2, ';', 0, 0, 3, 0}), true, {1, 0, 0}, false, bin({1, 0, 0x0A, 0, 2, ';', 0, 0, 3, 0})},
        {sBmp + bin({'\n', 0, 0, 0}), true, {1, 0, 0}, true, sBmp + sLf},
        {sPng + bin({0, 0, 0}), true, {1, 0, 0}, true, sPng},
        // A block behind a header and a data element.
        {"C1:WF DAT2,#9000000008" + sTrace, false, {1, 2, 3}, true, "C1:WF DAT2,#9000000008" + sTrace + sLf},
        {":WAV1:DATA #16" + bin({0, 0x0A, 0, ';', 0, 0}), false, {1, 2, 3}, true,
         ":WAV1:DATA #16" + bin({0, 0x0A, 0, ';', 0, 0}) + sLf},
        // An indefinite block, and binary without a header, to END: with their line end, and without.
        {"#0" + bin({0, 0x0A, 0, 0, 0, 0}), false, {1, 0, 0}, false, "#0" + bin({0, 0x0A, 0, 0, 0, 0}) + sLf},
        {"#0" + bin({0, 0x0A, 0, 0, 0, 0}), true, {1, 0, 0}, false, "#0" + bin({0, 0x0A, 0, 0, 0, 0})},
        {"#0" + sLfFloats, false, {1, 0, 0}, false, "#0" + sLfFloats + sLf},
        {bin({1, 2, 0x0A, 0, 0, 0}), false, {1, 0, 0}, false, bin({1, 2, 0x0A, 0, 0, 0}) + sLf},
        {bin({1, 2, 0x0A, 0, 0, 0}), true, {1, 0, 0}, false, bin({1, 2, 0x0A, 0, 0, 0})},
        {":CURV #0" + bin({0, 1, 0, ';', 0}), false, {1, 0, 0}, true, ":CURV #0" + bin({0, 1, 0, ';', 0}) + sLf},
        {":CURV #0" + bin({0, 0, 'a', 0, 0}), false, {1, 0, 0}, true, ":CURV #0" + bin({0, 0, 'a', 0, 0}) + sLf},
        {"#13abc", false, {0, 0, 0}, true, "#13abc" + sLf}, // its one line end, which USBTMC drops
        // Texts that begin like a BMP, padded: no image, no wait.
        {"BMP", false, {0, 0, 3}, true, "BMP" + sLf},
        {"BMP24", false, {0, 0, 1}, true, "BMP24" + sLf},
        {"BM\x1bx", false, {1, 0, 2}, true, "BM\x1bx\n" + (pStream ? "" : bin({0, 0}))}, // no text: END ends it
        {"BMP", false, {0, 13, 0}, true, "BMP" + sLf}, // a 16-byte field filled with NULs
        {"BM\x1b[1mBold text here", false, {0, 0, 0}, true, "BM\x1b[1mBold text here" + sLf},
        // Each a text from the byte that no BMP header holds there (an offset past the size, an
        // information header 0x2C, 0x0A or 0x2B bytes long): at its line end, at once.
        {"BM HELLO WORLD!", false, {0, 0, 0}, true, "BM HELLO WORLD!" + sLf},
        {"BMSTATE 1,0,1,0", false, {0, 0, 0}, true, "BMSTATE 1,0,1,0" + sLf},
        {"BM869S,123,4.5", false, {0, 0, 0}, true, "BM869S,123,4.5" + sLf},
        {"BM 1.23456E+00", false, {0, 0, 0}, true, "BM 1.23456E+00" + sLf},
        {"a\tb", false, {1, 2, 3}, true, "a\tb" + sLf},
        // Images: a size field that says less than came, the last byte 0 with END, a NUL before the
        // line end, and one answering the first query of two.
        {sShortBmp + "\n", true, {1, 0, 3}, true, sShortBmp + sLf},
        {sZeroBmp, true, {1, 0, 0}, true, sZeroBmp},
        {sPlainBmp, false, {0, 1, 0}, true, sPlainBmp + sLf},
        {sPlainBmp, false, {0, 0, 0}, true, sPlainBmp + ";b" + sLf, ";QB?"},
        {sPlainBmp + ";b\n", true, {0, 0, 0}, true, sPlainBmp + ";b" + sLf, ";:SIM:NONE?"}, // joined
        // Where END ends it: every byte before the end text sent with END, none taken for one.
        {sLongBmp, true, {0, 0, 0}, false, sLongBmp},
        {sLfBmp, true, {1, 0, 0}, true, sLfBmp},
        {sPartBmp + "\n", true, {0, 0, 0}, false, sPartBmp + sLf},
        {sBlackRowBmp + "\n", true, {0, 0, 0}, false, sBlackRowBmp + sLf},
        // Where END is known, the byte behind the size field tells a writer that left the last
        // row's padding out (END, ";" or the line end there) from a size short of a black last row.
        {sBlackRowBmp, true, {0, 0, 0}, false, sBlackRowBmp},
        {sBlackRowBmp + ";b\n", true, {0, 0, 0}, false, sBlackRowBmp + ";b" + sLf, ";:SIM:NONE?"},
        {sBlackRowBmp, false, {0, 0, 0}, false, sBlackRowBmp + ";b" + sLf, ";QB?"},
        {sNoPadBmp, true, {0, 0, 0}, true, sNoPadBmp},
        {sNoPadBmp + "\n", true, {0, 0, 0}, true, sNoPadBmp + sLf},
        {sNoPadBmp + ";b\n", true, {0, 0, 0}, true, sNoPadBmp + ";b" + sLf, ";:SIM:NONE?"},
        {sNoPadBmp, false, {0, 0, 0}, true, sNoPadBmp + ";b" + sLf, ";QB?"},
        {sNoPadBmp, false, {0, 0, 3}, true, sNoPadBmp + sLf},
        {sPadBlackBmp, true, {0, 0, 0}, false, sPadBlackBmp}, // a line end ahead of its black row
        {sPadBlackBmp + ";b\n", true, {0, 0, 0}, false, sPadBlackBmp + ";b" + sLf, ";:SIM:NONE?"},
        {sPadBlackBmp, false, {0, 0, 0}, false, sPadBlackBmp + ";b" + sLf, ";QB?"},
    };
    // Where no answer is awaited behind it, END ends it: every byte up to END but the end text and
    // the NULs behind it, a size one row short whose last row begins with ";" or a line end
    // included; in a chain that line end is pixels.
    const auto lastRow = [&](char c) { return sPadBmp.substr(0, 438) + c + sPadBmp.substr(439); };
    for (const int iNuls : {-1, 0, 3}) { // END alone, the line end, and NULs behind it
        const std::string s = lastRow(';');
        binaries.push_back({s, iNuls < 0, {0, 0, std::max(iNuls, 0)}, false, s + (iNuls < 0 ? "" : sLf)});
    }
    const std::string sLfRow = lastRow('\n');
    binaries.push_back({sLfRow, false, {0, 0, 3}, false, sLfRow + sLf});
    binaries.push_back({sLfRow + ";b\n", true, {0, 0, 0}, false, sLfRow + ";b" + sLf, ";:SIM:NONE?"});
    for (const auto& row : binaries) {
        if (pStream && !row.fStreams) continue;
        const std::vector<std::uint8_t> sent(row.sSent.begin(), row.sSent.end());
        const std::string sQuery = "QZ" + std::to_string(&row - binaries.data()) + "?" + row.pChained;
        const std::string sKey = sQuery.substr(0, sQuery.find(';'));
        row.fBare ? pDevice->SetBareAnswer(sKey, sent) : pDevice->SetAnswer(sKey, sent);
        pDevice->SetNuls(row.nuls);
        pDevice->SetSeparateAnswers(*row.pChained != 0 ? -1 : 0);
        const bool fImage = (row.sSent.starts_with("BM") || row.sSent.starts_with("\x89PNG")) && row.sSent.size() > 26;
        // The image with its line end, behind the leading NUL; pieces that never part the two.
        const int iImageEnd = 1 + static_cast<int>(row.sSent.size()) - 3;
        int iPieceSize = 5;
        while (fImage && (iImageEnd - 1) % iPieceSize == 0) ++iPieceSize;
        for (const int iPiece : {0, 1, 2}) {
            if (iPiece > 0 && !(pStream && fImage)) break;
            Sim::Gate cut(after(50));
            if (iPiece == 1) pStream->AddFault({Sim::eStreamFault::Split, iImageEnd, 0, cut});
            if (iPiece == 2) pStream->AddFault({Sim::eStreamFault::Trickle, iPieceSize});
            EventHub::Pump();
            log.clear();
            EXPECT_EQ(answer(sQuery), row.sHandedOn) << sQuery << " " << iPiece;
            EXPECT_EQ(text(answer("*IDN?")), sIdn) << ::testing::PrintToString(row.sSent) << " " << iPiece;
            EventHub::Pump();
            EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
        }
    }
    pDevice->SetNuls({});
    pDevice->SetSeparateAnswers(0);
    // The model's screen query awaits its picture: a size field that holds a line end (70 x 1 at
    // 24 bits: 266 bytes, 0x10A) is data, however the picture's first bytes arrive.
    std::string sLfSizeBmp;
    for (const std::uint8_t c : Sim::BmpFile(Sim::ScreenPicture(70, 1), false)) sLfSizeBmp += static_cast<char>(c);
    const std::string sScreenQuery = ":DISP:DATA? ON,OFF,BMP24"; // the model's, asked in its own words
    pDevice->SetBareAnswer(sScreenQuery, bytes(sLfSizeBmp + "\n"));
    for (const int iCut : {0, 3, 4, 5, 6, 13}) {
        if (iCut > 0 && !pStream) break;
        Sim::Gate cut(after(50));
        if (iCut > 0) pStream->AddFault({Sim::eStreamFault::Split, iCut, 0, cut});
        EXPECT_EQ(answer(sScreenQuery), sLfSizeBmp + sLf) << iCut;
        EXPECT_EQ(text(answer("*IDN?")), sIdn) << iCut;
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    if (std::get<0>(GetParam()) == eDoor::RawTcp) {
        EXPECT_EQ(pStream->ConnectionsAccepted(), 1); // never renewed
    }
    // The Siglent models end their waveform data with two line ends and their preamble with one,
    // as their guides show: an empty answer behind the preamble is an answer.
    open(20000, ModelSiglentSDS2000XPlusCh4);
    pDevice->SetAnswer(":WAV:PRE?", bytes("#13abc"));
    EXPECT_EQ(text(answer(":WAV:PRE?")), "#13abc");
    EXPECT_EQ(text(answer("QE?")), "");
    if (pStream) {
        // A picture's NUL and line end held until its read has ended: the line end, wherever it
        // comes first after the picture, is the picture's own, never a byte nobody asked for.
        open(20000);
        EventHub::Pump();
        log.clear();
        pDevice->SetAnswer("QL?", bytes(sPlainBmp));
        pDevice->SetNuls({0, 1, 0});
        for (const bool fBeforeNext : {true, false}) {
            Sim::Gate late;
            pStream->AddFault({Sim::eStreamFault::Hold, static_cast<int>(sPlainBmp.size()), 0, late});
            EXPECT_EQ(answer("QL?"), sPlainBmp) << fBeforeNext;
            const std::size_t iSent = pStream->AnswersSent(); // counted once the held bytes are sent
            late.Open();
            for (int i = 0; fBeforeNext && pStream->AnswersSent() == iSent && i < 2000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(text(answer("*IDN?")), sIdn) << fBeforeNext;
        }
        pDevice->SetNuls({});
        EventHub::Pump();
        EXPECT_TRUE(log.empty()) << ::testing::PrintToString(log);
        // The second line end 200 ms late: before the next message is written, or behind it where
        // the model ends that query's block with two.
        pDevice->SetBareAnswer(":WAV:DATA?", {'#', '1', '3', 'a', 'b', 'c', '\n', '\n'});
        for (const std::int64_t eModel : {ModelRigolDS1000ZPlus, ModelSiglentSDS2000XPlusCh4}) {
            open(20000, eModel);
            EventHub::Pump();
            log.clear();
            Sim::Gate late(after(200));
            pStream->AddFault({Sim::eStreamFault::Hold, 7, 0, late});
            EXPECT_EQ(answer(eModel == ModelRigolDS1000ZPlus ? "QK?" : ":WAV:DATA?"), "#13abc\n") << eModel;
            const std::size_t iSent = pStream->AnswersSent(); // counted once the held line end is sent
            for (int i = 0; eModel == ModelRigolDS1000ZPlus && pStream->AnswersSent() == iSent && i < 2000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(text(answer("*IDN?")), sIdn) << eModel;
            EventHub::Pump();
            EXPECT_TRUE(log.empty()) << eModel << ::testing::PrintToString(log);
        }
        // A chain cut by its time-out after the data block: the preamble, which comes late, ends
        // with its one line end, and an empty answer behind it is the next request's.
        pDevice->SetSeparateAnswers(2000); // each message ends with a line end of its own
        pDevice->SetBareAnswer(":WAV:DATA?", {'#', '1', '3', 'a', 'b', 'c', '\n'});
        pDevice->SetBareAnswer(":WAV:PRE?", {'#', '1', '3', 'a', 'b', 'c', '\n'});
        const std::string sCut = answer(":WAV:DATA?;:WAV:PRE?", 1000);
        EXPECT_TRUE(sCut.starts_with("failed [#13abc\n") &&
                    sCut.find("answers received / expected: 1 / 2") != std::string::npos)
            << sCut;
        EXPECT_EQ(text(answer("QE?", 20000)), ""); // the instrument answers once the preamble is out
        pDevice->SetSeparateAnswers(0);
    }
    EventHub::Unbind(EventLogLine, WindowLog::WindowNumber());
}

INSTANTIATE_TEST_SUITE_P(Doors, WaveformDoorsTest,
                         ::testing::Combine(::testing::Values(eDoor::RawTcp, eDoor::Vxi11, eDoor::Serial, eDoor::Usb),
                                            ::testing::Bool()));

TEST(WaveformMemoryTest, TwentyFourMillionPointsOverRawTcp) {
    TestApplication::Ensure(); // the program's one application, run first: the edge rows need widgets
    ScopeRead::Start();
    const ScopeRead::PatientTimeouts patient;
    Sim::RigolScope scope(Sim::RigolScope::eFamily::DS1000ZPlus);
    scope.SetMemoryDepth(24000000);
    Sim::RawTcpServer server;
    scope.Attach(server.Device());
    std::string sError;
    ASSERT_TRUE(server.Start(sError)) << sError;
    ScopeRead::Session session;
    ASSERT_TRUE(session.Open(ScopeRead::RawPrepare(server.Port()), ModelRigolDS1000ZPlus, sError)) << sError;
    const auto result = session.Read(ScopeRead::Task(DataSourceMemory, 4), 300000);
    ASSERT_TRUE(result.pData) << ::testing::PrintToString(result.errors);
    const auto& channel = result.pData->AnalogChannels.front();
    EXPECT_EQ(channel.iPoints, 24000000);
    ASSERT_EQ(channel.samples.size(), 24000000u);
    EXPECT_EQ(channel.samples.capacity(), 24000000u);
    for (std::size_t i = 0; i < channel.samples.size(); ++i) {
        if (channel.samples[i] != Sim::RigolScope::AnalogSample(1, i)) {
            FAIL() << "sample " << i;
        }
    }
}

} // namespace
