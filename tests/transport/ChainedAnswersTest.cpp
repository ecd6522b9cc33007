// Chained queries whose answers come joined by ";" or as messages of their own: the queries a
// command awaits, when a stream answer holds them all, and the joining into one message.
#include "instrument/ChainedRead.h"
#include "instrument/ModelCommands.h"
#include "instrument/ModelTable.h"
#include "transport/ChainedAnswers.h"
#include "transport/StreamTransfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A block of the given bytes with its "#9" header.
std::string Block(const std::string& sData) {
    const std::string sCount = std::to_string(sData.size());
    return "#9" + std::string(9 - sCount.size(), '0') + sCount + sData;
}

TEST(ChainedAnswersTest, QueriesOfACommand) {
    const struct {
        const char* sCommand;
        std::size_t iQueries;
    } cases[] = {
        {":WAV:SOUR CHAN1;:WAV:DATA?;:WAV:PRE?;:CHAN1:UNIT?", 3},
        {":CHAN1:DATA?;:CHAN1:DATA:HEAD?;YRES?;YOR?;YINC?;XOR?;XINC?", 7},
        {"*IDN?", 1},
        {":WAV:STAR 1;:WAV:STOP 1200", 0},
        {" :ACQ:MDEP? ; :ACQ:SRAT?;", 2},
        {":SIM:ECHO? a?b", 1}, // a "?" in the arguments is no query
        {"", 0},
        // Strings and blocks hold no unit: their ";" and "?" are data.
        {":DISP:TEXT \"x;y? z\"", 0},
        {"*IDN?;:DISP:TEXT \"a?\"", 1},
        {"*IDN?;:TIM:SCAL?", 2},
        {":DISP:TEXT 'it''s;x?';*IDN?", 1},
        {":SIM:DATA #15;A?;B;*OPC?", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Instrument::QueryCount(c.sCommand), c.iQueries) << c.sCommand;
}

// The stream rule: an answer is complete at an end text outside blocks once it holds as many
// answers as awaited; a block whose bytes hold the end text and ";" is skipped whole.
TEST(ChainedAnswersTest, AStreamAnswerIsCompleteWithEveryAwaitedAnswer) {
    const std::string sData = std::string("a\n;b\n", 5);
    const std::string sPreamble = "0,2,1200,1,1e-06,-6e-4,0,0.04,0,127";
    const struct {
        std::string sAnswer;
        std::string sEnd;
        std::size_t iAwaited;
        bool fComplete;
        std::size_t iAnswers;       // whole: as counted up to the last message end
        std::size_t iBlockEnds = 1; // the model's line ends behind a block
        Instrument::eBlockUnit eUnit = Instrument::eBlockUnit::Bytes;
        std::size_t iEnd = 0; // where the awaited answers end with their padding (0: not told)
    } cases[] = {
        {Block(sData) + ";" + sPreamble + ";VOLT\n", "\n", 3, true, 3},
        {Block(sData) + "\n", "\n", 3, false, 1},
        {Block(sData) + "\n" + sPreamble + "\n", "\n", 3, false, 2},
        {Block(sData) + "\n" + sPreamble + "\nVOLT\n", "\n", 3, true, 3},
        {Block(sData) + "\n", "\n", 1, true, 1},
        {Block(sData) + "\n", "\n", 0, true, 1},
        {Block(sData).substr(0, 13) + "\n", "\n", 1, false, 0}, // the LF lies inside the block
        {Block(sData) + "\n\r1.5\n\r", "\n\r", 2, true, 2},
        {Block(sData) + "\n\r", "\n\r", 2, false, 1},
        {"1;2\n3\n", "\n", 3, true, 3},
        // An empty unit, and a message that holds only its end, is an empty answer.
        {"1;2;\n", "\n", 3, true, 3},
        {"1\n2\n\n", "\n", 3, true, 3},
        {"\nR,M\n", "\n", 2, true, 2},
        {"1;;2\n", "\n", 3, true, 3},
        {"DAT2," + Block(sData) + "\n;DESC," + Block("d") + ";V\n", "\n", 3, true, 3}, // a line end before ";"
        // Blocks as messages of their own, each with its own line end: no empty answer between
        // where the model ends its blocks with two; one: a bare line end behind it is an answer.
        {"DAT2," + Block(sData) + "\n\n" + Block("d") + "\n", "\n", 3, false, 2, 2},
        {"DAT2," + Block(sData) + "\n\n" + Block("d") + "\nA\n", "\n", 3, true, 3, 2},
        {Block(sData) + "\n\r\n\r1.5\n\r", "\n\r", 3, false, 2, 2},
        {Block("hello") + "\n\n", "\n", 2, true, 2},
        {Block("hello") + "\n\n", "\n", 2, false, 1, 2},
        {"#15x\nR,M\n", "\n", 2, false, 1}, // a block past its message takes the next one's bytes
        // A ";" inside string data separates nothing; a quote that begins no data element is text.
        {"\"A;B\"\nY\n", "\n", 2, true, 2},
        {"\"A;B\";Y\n", "\n", 3, false, 2},
        {"\"A\"\"B;C\";Y\n", "\n", 2, true, 2},
        {"s\";b\n", "\n", 2, true, 2},
        {"1,\"a;b\",2;s\"\n", "\n", 2, true, 2},
        {"\"A;B\nY\nZ\n", "\n", 2, true, 3}, // the end text ends a message inside a string too
        {"1, \"x;y\"\nb\n", "\n", 2, true, 2}, // white space before string data
        // Padding behind a block's own line ends is the answer's; a block behind it is one.
        {std::string("#13abc\n\n\0", 9), "\n", 1, true, 2, 1, Instrument::eBlockUnit::Bytes, 9},
        {std::string("\0#216\x01\n\n", 8), "\n", 1, true, 1, 1, Instrument::eBlockUnit::Bits},
        // A bare image ends by its own size with its end text, whatever came in the same reception.
        {std::string("BM\x1a\0\0\0\0\0\0\0\x1a\0\0\0\x0c\0\0\0\x01\0\x01\0\x01\0\x18\0\n\0\0" "9\n", 31),
         "\n", 1, true, 2, 1, Instrument::eBlockUnit::Bytes, 29},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StreamTransfer::AnswerComplete(Bytes(c.sAnswer), c.sAnswer.size(), c.sEnd, c.eUnit, c.iAwaited,
                                                 c.iBlockEnds),
                  c.fComplete)
            << c.sAnswer;
        EXPECT_EQ(Instrument::ScanAnswer(Bytes(c.sAnswer), c.sAnswer.size(), c.sEnd, c.eUnit, 99, c.iBlockEnds).iWhole,
                  c.iAnswers)
            << c.sAnswer;
        if (c.iEnd > 0) {
            EXPECT_EQ(Instrument::ScanAnswer(Bytes(c.sAnswer), c.sAnswer.size(), c.sEnd, c.eUnit, c.iAwaited,
                                             c.iBlockEnds)
                          .iEnd,
                      c.iEnd)
                << c.sAnswer;
        }
    }
    EXPECT_EQ(Instrument::AnswerFields("a\";b;c").size(), 3u);
    EXPECT_EQ(Instrument::AnswerFields("\"x;\"\"y\",2;z").size(), 2u);
}

// Texts that begin like a picture, each length with its line end at every place and a later
// message's bytes behind it, cut into two receptions at every byte: a text ends at its line end
// once a byte that no BMP or PNG header holds at its place has come. Before that, a line end in a
// BMP's file header with nothing behind it closes a text, but where the message is the model's
// screen query, whose picture is due: there the next bytes are waited for.
TEST(ChainedAnswersTest, ATextThatBeginsLikeAPictureEndsAtItsLineEndOnceABytePutsItOutOfTheFormat) {
    // A size field as large as a text makes it and a pixels' offset within it, then at byte 14 a
    // text byte: no information header is 0x41 bytes long.
    const std::string sBmp = "BM~~~~RSVDOFFSA STATE 1,0,1,0; HELLO WORLD! 1.23456E+00,ACME";
    // Whole headers up to one field that the format does not allow there, a text behind them: a
    // BMP (1000 bytes, pixels at 54, 4 x 2) with an information header of iInfo bytes, iPlanes,
    // iBits and iCompression; a PNG (4 x 2, 8-bit RGB) with its interlace method.
    const auto le = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
        return s;
    };
    const auto bmp = [&](std::uint32_t iInfo, int iPlanes, int iBits, int iCompression) {
        return "BM" + le(1000, 4) + le(0, 4) + le(54, 4) + le(iInfo, 4) + le(4, 4) + le(2, 4) + le(iPlanes, 2) +
               le(iBits, 2) + le(iCompression, 4) + " STATE 1,0,1,0";
    };
    const auto png = [](int iInterlace) {
        return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x02\x08\x02\0\0", 28) +
               static_cast<char>(iInterlace) + " STATE 1,0,1,0";
    };
    const struct {
        std::string sText;
        std::size_t iTells;      // the bytes that must come before the bytes tell it is no picture
        std::size_t iLfFrom = 2; // the first place of the line end put in
        std::size_t iOwnEnd = 0; // where a line end of its own ends it (the PNG signature's), 0: none
    } texts[] = {{sBmp, 15},
                 {"\x89PNG STATE 1,0,1,0", 5},
                 {"\x89 HELLO", 2},
                 {bmp(40, 0, 24, 0), 27, 26},   // no plane
                 {bmp(33, 1, 24, 0), 15, 14},   // an information header size between OS/2's 16 and 64
                 {bmp(63, 1, 24, 0), 15, 14},
                 {bmp(40, 1, 24, 1), 31, 30},   // RLE8 at 24 bits
                 {png(2), 29, 28, 6},           // interlace methods are 0 and 1
                 {png(255), 29, 28, 6}};
    for (const auto& t : texts) {
        for (const bool fDue : {false, true}) {
            for (std::size_t iLf = t.iLfFrom; iLf <= std::min<std::size_t>(t.sText.size(), 60); ++iLf) {
                const std::string sAnswer = t.sText.substr(0, iLf) + "\n" + t.sText.substr(iLf);
                // A line end as the size's last byte makes it smaller than any offset a text makes.
                const std::size_t iTells = t.sText[0] != 'B' ? std::min(t.iTells, iLf + 1) : iLf == 5 ? 14 : t.iTells;
                // Its end with the NULs that came behind it (padding).
                const auto textEnd = [&](std::size_t iCame) {
                    std::size_t k = t.iOwnEnd > 0 ? t.iOwnEnd : iLf + 1;
                    while (k < iCame && sAnswer[k] == 0) ++k;
                    return k;
                };
                for (std::size_t iCut = 1; iCut <= sAnswer.size(); ++iCut) {
                    Instrument::uBlockEnds ends;
                    if (fDue) ends.ImageAt(0);
                    Instrument::uAnswerWalk walk("\n", Instrument::eBlockUnit::Bytes, 1, ends, true);
                    walk.Walk(Bytes(sAnswer), iCut);
                    const bool fBare = t.sText[0] == 'B' && !fDue && iCut == iLf + 1 && iLf < 14;
                    const bool fEnded = t.iOwnEnd > 0 ? iCut >= iTells : iCut > iLf && (iCut >= iTells || fBare);
                    const std::size_t iEnd = fEnded ? textEnd(iCut) : 0;
                    EXPECT_EQ(walk.Scan().iEnd, iEnd) << ::testing::PrintToString(sAnswer) << " cut " << iCut << (fDue ? " due" : "");
                    walk.Walk(Bytes(sAnswer), sAnswer.size());
                    EXPECT_EQ(walk.Scan().iEnd, textEnd(sAnswer.size())) << ::testing::PrintToString(sAnswer) << " cut " << iCut << (fDue ? " due" : "");
                }
            }
        }
    }
}

// The answer to the model's screen query is its picture, in whatever case and form the query is
// sent, alone or behind other queries; another format's query is not the screen query.
TEST(ChainedAnswersTest, TheModelsScreenQueryAwaitsItsPicture) {
    const struct {
        std::int64_t eModel;
        const char* sCommand;
        int iPicture; // the answer that is the picture (-1: none)
    } cases[] = {
        {ModelRigolDS1000ZPlus, ":DISP:DATA? ON,OFF,BMP24", 0},
        {ModelRigolDS1000ZPlus, "*IDN?; :disp:data? on, off, bmp24", 1},
        {ModelRigolDS1000ZPlus, ":DISP:DATA? ON,OFF,PNG", -1},
        {ModelSiglentSDS2000XPlusCh4, ":PRIN? BMP", 0},
        {ModelSiglentSDS2000XPlusCh4, "PRINT? bmp", 0},
        {ModelSiglentSDS2000XPlusCh4, ":PRI? BMP", -1},
        {ModelRohdeSchwarzRTB2000Ch4, ":HCOP:COL:SCH COL;:HCOP:FORM PNG;:HCOP:DATA?", 0},
        {ModelHamegHM2008, ":HCOPY:DATA?", 0},
        {ModelGeneric, ":DISP:DATA?", -1},
        // Each model's query as its manual spells it, in its long and short form, in any case;
        // Boolean parameters as ON and OFF or 1 and 0; bracketed ones also left out.
        {ModelRigolDS1000ZPlus, ":DISPlay:DATA? ON,OFF,BMP24", 0},
        {ModelRigolDS1000Z, "display:data? 1,0,bmp24", 0},
        {ModelRigolDS1000ZPlus, ":DISP:DATA?", 0},
        {ModelRigolDS1000ZPlus, ":DISP:DATA? ON,OFF", -1},
        {ModelRigolDS1000ZPlus, ":DISPL:DATA? ON,OFF,BMP24", -1},
        {ModelRohdeSchwarzRTB2000Ch2, "*IDN?;HCOPY:DATA?", 1},
        {ModelRigolDSA, ":PRIVate:SNAP? BMP", 0},
        {ModelRigolDSA, ":priv:snap? bmp", 0},
        {ModelRigolDSA, ":PRIV:SNAP? PNG", -1},
        {ModelRigolDS2000, ":DISPlay:DATA?", 0},
        {ModelRigolMSO2000, "DISPLAY:DATA?", 0},
        {ModelRigolMSO5000Ch4, ":display:data?", 0},
        {ModelRigolDM3068, ":DISPLAY:DATA?", 0},
        {ModelRigolDG4000, ":HCOPy:SDUMp:DATA?", 0},
        {ModelRigolDG4000, ":hcop:sdum:data?", 0},
        {ModelRigolDP800, ":SYSTem:PRINT? BMP", 0},
        {ModelRigolDP800, ":syst:print? bmp", 0},
        {ModelHamegHM1008, ":HCOP:DATA?", 0},
        {ModelSiglentSVA1000X, "scdp", 0},
    };
    for (const auto& c : cases) {
        const Instrument::uBlockEnds ends = Instrument::BlockLineEnds(c.eModel, c.sCommand);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(ends.ImageDue(static_cast<std::size_t>(i)), i == c.iPicture) << c.eModel << " " << c.sCommand;
    }
    // What the program sends for each model's screen copy is one of those forms, and its bytes stay.
    const std::pair<std::int64_t, const char*> sent[] = {
        {ModelRohdeSchwarzRTB2000Ch2, ":HCOP:COL:SCH COL;:HCOP:FORM PNG;:HCOP:DATA?"},
        {ModelRigolDSA, ":PRIV:SNAP? BMP"},
        {ModelRigolDS1000Z, ":DISP:DATA? ON,OFF,BMP24"},
        {ModelRigolDS2000, ":DISP:DATA?"},
        {ModelRigolMSO5000Ch2, ":DISP:DATA?"},
        {ModelRigolDG4000, ":HCOP:SDUM:DATA?"},
        {ModelRigolDP800, ":SYST:PRINT? BMP"},
        {ModelRigolDM3068, ":DISP:DATA?"},
        {ModelHamegHM2008, ":HCOPy:DATA?"},
        {ModelSiglentSDS5000XCh4, ":PRINt? BMP"},
        {ModelSiglentSVA1000X, "SCDP"},
    };
    for (const auto& [eModel, sCommand] : sent) {
        uModelCommands commands;
        ASSERT_TRUE(Instrument::GetModelCommands(eModel, commands));
        EXPECT_EQ(commands.sScreenCopy, sCommand) << eModel;
        EXPECT_TRUE(Instrument::BlockLineEnds(eModel, commands.sScreenCopy).ImageDue(0)) << eModel;
    }
}

TEST(ChainedAnswersTest, MessagesJoinAsOneMessageWouldHaveBroughtThem) {
    const std::string sData = std::string("\n\n;\r", 4);
    const struct {
        std::string sAnswer;
        std::string sEnd;
        std::string sJoined;
        std::size_t iBlockEnds = 1;
        std::string sNext = {}; // a message of its own behind the first
    } cases[] = {
        {Block(sData) + "\n0,2,1200\nVOLT\n", "\n", Block(sData) + ";0,2,1200;VOLT\n"},
        {Block(sData) + ";0,2,1200;VOLT\n", "\n", Block(sData) + ";0,2,1200;VOLT\n"},
        {Block(sData) + "\n\r-1E-3\n\r8\n\r", "\n\r", Block(sData) + ";-1E-3;8\n\r"},
        {"A\n" + Block(sData) + "\n", "\n", "A;" + Block(sData) + "\n"},
        {"A\n", "\n", "A\n"},
        {"DAT2," + Block(sData) + "\n;V\n", "\n", "DAT2," + Block(sData) + "\n;V\n"},
        {"DAT2," + Block(sData) + "\n\n" + Block("d") + "\nA\n", "\n",
         "DAT2," + Block(sData) + "\n;" + Block("d") + ";A\n", 2},
        {Block("hello") + "\n\n", "\n", Block("hello") + ";\n"},
        // NULs ahead of a message and among or behind its end text pad it; inside a block they are data.
        {std::string("\0A\0\0\r\n\0\0B\0\n\0", 12), "\n", "A\r;B\n"},
        {std::string(1, '\0') + Block(std::string("\0\n\0", 3)) + std::string("\0\n\0", 3), "\n",
         Block(std::string("\0\n\0", 3)) + "\n"},
        {std::string("\0A\0", 3), std::string(1, '\0'), std::string(";A\0", 3)}, // a NUL the end text
        {std::string("b\0\n\0", 4), "\n", "b;c\n", 1, std::string("\0c\0\n\0", 5)},
    };
    for (const auto& c : cases) {
        // As VXI-11 and USBTMC hand an answer on, its messages read one behind the other.
        uRequest request;
        request.requestData.append(c.sAnswer);
        request.sTermination = c.sEnd;
        request.blockEnds = Instrument::uBlockEnds(c.iBlockEnds);
        request.iAnswers = static_cast<std::int64_t>(Instrument::AnswerFields(c.sJoined).size());
        bool fRead = false;
        std::size_t iWhole = 0;
        std::string sError;
        const Failure::eKind eRead = InstrumentDefault::ReadChainedMessages(
            request,
            [&](DataBuffer& next, std::string&) {
                if (fRead || c.sNext.empty()) return Failure::eKind::TimedOut;
                fRead = next.append(c.sNext);
                return Failure::eKind::None;
            },
            iWhole, sError);
        EXPECT_EQ(eRead, Failure::eKind::None) << c.sAnswer;
        EXPECT_EQ(std::string(request.requestData.view()), c.sJoined) << c.sAnswer;
    }
}

} // namespace
