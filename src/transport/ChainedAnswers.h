// Chained queries (":WAV:DATA?;:WAV:PRE?;:CHAN1:UNIT?"): how many answers a program message
// awaits, how an answer that came is read, and the joining of answers that an instrument sent as
// messages of their own into the one-message form (answers separated by ";"). Every door reads
// what came by the one walk here (uAnswerWalk), in one pass over its bytes: a stream as its bytes
// arrive, the walk keeping its place between receptions; VXI-11 and USBTMC their messages one
// behind the other, each closed by its END.
//
// The grammar is IEEE 488.2's for a response message. A message is units separated by ";" and
// closed by the end text. A unit is an optional header (a word of letters, digits, ":" and "*",
// then one space: ":CURV ", "C1:WF ") followed by data elements separated by ",". A data element
// is string data ("..." with a doubled quote inside, white space before it passed over), a block,
// or text. A block may begin any data element (the unit's start, behind the header's space,
// behind a ","): a definite-length block "#n..." is skipped whole ("DAT2,#9...", ":WAV1:DATA
// #16...", "C1:WF DAT2,#9..."), an indefinite-length block "#0..." runs to the end of its message:
// to END where the message's end is known (VXI-11, USBTMC: an end text sent with END is its
// terminator, every other byte its data, as IEEE 488.2 reads it), to its first end text on a
// stream, which has no END. Text runs up to the next "," or ";" or the end text; the end text ends a message also
// inside a string (none holds one), so a quote without its partner costs only its own message.
// An image sent without a block header (a BMP, a PNG, as the Siglent oscilloscopes send a screen)
// may begin a unit: it is one only by its whole headers, judged as its format defines them, each
// byte as it comes (ImageHeaders.h). A BMP: "BM", its size, a pixel offset within that size and past
// the headers, an information header whose own size the format knows, one plane, a bit count and a
// compression the format knows (whatever its reserved words). A PNG: its signature and an IHDR chunk. Anything
// else is text or binary by the grammar, however it begins: padding and control bytes say nothing
// of an image. The first byte that no valid header holds at its place makes a text at once ("BM
// HELLO WORLD!\n": no information header is 0x21 bytes long). Where the bytes cannot tell: an end
// text inside the BMP's file header (its size, reserved words or offset may hold one) with nothing
// but padding behind it closes a text ("BMP\n"), unless the message is the model's screen query
// (uBlockEnds::ImageDue): then the image is due and its next bytes are waited for. A BMP ends at
// its size. Where END is known and its uncompressed pixels reach further, no answer awaited behind
// it, it runs to its message's END (a writer that left the last row's padding out, one whose size
// field is a row short); with one awaited, the bytes behind its size tell (ImageHeaders.h).
// An image ends its unit at its own end: a ";" right behind it ends the unit and the walk goes on
// for the answers still awaited; NULs, then its end text, close its message (where END is known,
// only the end text that END closes). Where other bytes follow, its size is not believed, and it
// runs on to its message's end as an indefinite block does: where that end is known, every byte
// before the end text sent with END (and the NULs behind it) is kept, whatever the size says, and
// no pixel is taken for an end text. Out of reach on a stream: an image whose size says less than
// was sent (it ends at its size where NULs and an end text follow there).
// The end texts right behind a definite block are the block's own line ends: a ";" behind them
// ends the block's unit ("#9...\n;", "#9...\n\n;") however many came, and so does the last of
// them. How many a block brings cannot be told from the bytes where an empty answer (a bare line
// end) may follow it: the model says it for each query (one, or two behind the Siglent guides'
// waveform data), any more being empty answers, and behind the last answer awaited every line end
// is the block's own, since nothing more was asked for. The answer keeps one of them. Anywhere
// else every separator ends a unit: a message that holds only its end is one empty answer (an
// empty label sent as a bare line end), and so is an empty unit between or behind ";" ("a;;b",
// "a;b;\n" hold three).
//
// Padding: NULs that instruments and adapters send ahead of an answer's first other byte, or
// among or behind its end text ("\0ACME,...", "...1.0\0\0\r\n", "...\n\0\0\0"). Padding is no
// byte of any answer: no message begins with it, nothing awaits it, no value holds it, and every
// door hands on the same bytes for the same answer. Only a text has padding: a NUL in a block of
// either kind or in an image is data, and so is every byte of an answer whose text units hold a
// byte that no text holds (a control byte other than NUL, tab, CR and LF). Padding ahead of those
// is still padding, and so is every NUL behind an image's own end where its size is believed.
// Where the end text holds a NUL itself, no NUL is padding.
// Padding is kept as runs, so that neither time nor memory grows with it beyond the walk itself.
#pragma once

#include "transport/BlockHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Instrument {

// The line ends behind a definite-length block in the answers of one message, each answer's by its
// place among them (its query's, as the model sends it); one for an answer beyond those told. And
// the answers that are the model's screen pictures: what the message expects, told to every door.
class uBlockEnds {
  public:
    uBlockEnds() = default;
    // Every answer's block brings iAll (at least one).
    uBlockEnds(std::size_t iAll) : iOthers(iAll > 0 ? iAll : 1) {}
    // The answer at place k brings lEach[k] (at least one), any later one a single line end.
    explicit uBlockEnds(std::vector<std::size_t> lEach) : lEach(std::move(lEach)) {}
    std::size_t At(std::size_t iAnswer) const {
        return iAnswer < lEach.size() ? std::max<std::size_t>(lEach[iAnswer], 1) : iOthers;
    }
    // Those of the answers from place iFirst on (the rest of a message cut after whole answers).
    uBlockEnds From(std::size_t iFirst) const {
        uBlockEnds rest(iOthers);
        if (iFirst < lEach.size()) rest.lEach.assign(lEach.begin() + static_cast<std::ptrdiff_t>(iFirst), lEach.end());
        for (const std::size_t iAt : lImages)
            if (iAt >= iFirst) rest.lImages.push_back(iAt - iFirst);
        return rest;
    }
    // The answer at place iAnswer is a picture the model sends for its screen query: an image is
    // due there, and a line end inside its headers is data, whatever reaches the reader when.
    uBlockEnds& ImageAt(std::size_t iAnswer) {
        lImages.push_back(iAnswer);
        return *this;
    }
    bool ImageDue(std::size_t iAnswer) const {
        return std::find(lImages.begin(), lImages.end(), iAnswer) != lImages.end();
    }
    bool operator==(const uBlockEnds&) const = default;

  private:
    std::vector<std::size_t> lEach;
    std::size_t iOthers = 1;
    std::vector<std::size_t> lImages;
};

// The units of a program message, each without its ";": they end at ";" outside string data
// ('...' or "...", a doubled quote closing and opening again) and outside blocks (an indefinite
// one, "#0", reaches the end). An empty message is one empty unit.
std::vector<std::string_view> ProgramUnits(std::string_view sCommand);

// The header of a program message unit: its first word, white space before it passed over.
std::string_view UnitHeader(std::string_view sUnit);

// The queries of a program message: its units (ProgramUnits) whose header ends with "?".
std::size_t QueryCount(std::string_view sCommand);

// The padding at pData ahead of a message's first other byte.
std::size_t PaddingAhead(const std::uint8_t* pData, std::size_t iSize, const std::string& sEndOfMessage);

// What the walk found in an answer pData[0, iSize) that awaits iAwaited answers.
struct uAnswerScan {
    // The answer's length once it holds the awaited answers (with one or none awaited: its first
    // message, also an empty one) and a message ends there, with the padding that came behind
    // it; 0 while it does not. What follows belongs to a later message.
    std::size_t iEnd = 0;
    // The answer as it is handed on: up to its end text, without the closing block's own line
    // ends but its first.
    std::size_t iAnswerEnd = 0;
    // The answers closed by the last message end walked over, and the bytes up to and with it
    // and the padding behind it: the whole messages that came.
    std::size_t iWhole = 0;
    std::size_t iWholeEnd = 0;
    // The line ends of its own that the block closed there brought (0: the last unit closed
    // there is no block), and those the model sends behind it.
    std::size_t iBlockEnds = 0;
    std::size_t iBlockEndsSent = 0;
    // The answer ended with an image at the image's own end, before its end text came (a stream).
    bool fImageEnd = false;
};

// The walk of one answer, by the grammar at the top. It keeps its place: Walk is handed the
// answer's bytes so far, the same bytes as before with more behind them, and looks at each once
// (but for the few at the end whose meaning waits for the next: part of a block header or of an
// end text, the line ends behind a block, an image's file header). A stream walks what arrives;
// VXI-11 and USBTMC walk each message and then tell its END (End). Padding is noted as runs and
// taken off, and the answers that came as messages of their own joined, by HandOn.
class uAnswerWalk {
  public:
    uAnswerWalk() = default;
    // iAwaited answers (0 or 1: the first message's); blockEnds: the line ends the instrument ends
    // each answer's block with; with eUnit Bits the answer's first block counts points (eight to a
    // byte). fStream: no END comes (an indefinite block runs to its first end text), and the walk
    // ends behind the awaited answers and the padding behind them, where a later message begins;
    // otherwise it walks everything it is given, and End tells each message's END.
    uAnswerWalk(const std::string& sEndOfMessage, eBlockUnit eUnit, std::size_t iAwaited,
                const uBlockEnds& blockEnds = {}, bool fStream = false);

    // Walks on over pData[0, iSize).
    void Walk(const std::uint8_t* pData, std::size_t iSize);
    // END closes the message at iSize, all of it walked: an indefinite block or an image whose size
    // is not believed ends there, without its last end text and the NULs behind that. True where the
    // message did not end with its end text (outside a block that runs on into the next message):
    // END stands for it, and the caller appends the end text and walks it.
    bool End(const std::uint8_t* pData, std::size_t iSize);
    // What the walk found so far, the data end taken as the end of what came (a stream).
    uAnswerScan Scan() const;
    // Where the definite block being walked ends, from the answer's start (0: none is open).
    std::uint64_t OpenBlockEnd() const;
    // Takes the padding out of pData[0, iLimit), as walked, and replaces the message ends between
    // the awaited answers by ";"; the bytes from iLimit to iSize (an end text that came later)
    // follow as they are. Returns the new size. An answer that is no text keeps every byte but the
    // padding ahead of it and behind its closing end text.
    std::size_t HandOn(std::uint8_t* pData, std::size_t iLimit, std::size_t iSize = 0) const;
    // The bytes that the walks of the calling thread were handed beyond where they stood, all
    // together since the thread began: a stream's answer walked as it arrives adds its length and
    // a few bytes for each reception (those at its end whose meaning waits for the next).
    static std::uint64_t BytesHanded();
    // Where each ";" that ends a unit lies (AnswerFields), noted from now on.
    void NoteUnitEnds() { fNoteUnitEnds = true; }
    const std::vector<std::size_t>& UnitEnds() const { return lUnitEnds; }

  private:
    enum class eState : std::uint8_t {
        UnitStart,   // a unit begins: padding, then an image, a block, string data, a header or text
        Element,     // a data element begins (behind a header's space or a ","), white space passed over
        Header,      // a word at the unit's start that may be its header
        Text,        // text
        String,      // string data
        StringQuote, // a quote inside string data: it closes unless another follows
        BlockHeader, // "#" and a digit at an element's start, its length digits perhaps still coming
        Block,       // a definite block's data
        BlockEnds,   // the end texts right behind a definite block
        Rest,        // an indefinite block, or an image whose size is not believed, to its message's end
        ImageHeader, // "BM" or the PNG signature's first byte at a unit's start: not yet told
        Png,         // a PNG's chunks
        Image,       // an image's bytes up to its own end
        ImageBehind, // behind an image's own end: NULs, then its end text
    };
    enum class eRun : std::uint8_t { Ahead, Closing, Behind };
    struct uRun {
        std::size_t iAt;
        std::size_t iLength;
        eRun eKind;
    };
    struct uJoin {
        std::size_t iAt;
        std::size_t iLength;
    };

    bool EndAt(const std::uint8_t* pData, std::size_t iSize, std::size_t i, bool& fMore) const;
    void AddRun(std::size_t iAt, std::size_t iLength, eRun eKind);
    void PaddingRun(const std::uint8_t* pData, std::size_t iSize, eRun eKind);
    void ClosingPadding(const std::uint8_t* pData, std::size_t iFrom, std::size_t iTo);
    void CloseUnit(std::size_t iAt, std::size_t iLength, bool fMessageEnd, std::size_t iBlockEnds);
    void BeginUnit(std::size_t iAt);
    bool Reached(std::size_t iSize);
    void RestOfImage();
    bool CloseRest(const std::uint8_t* pData, std::size_t iSize);
    bool PaddingTo(const std::uint8_t* pData, std::size_t iSize, std::size_t iFrom) const;
    void ImageHeaderAt(const std::uint8_t* pData, std::size_t iSize);
    void TextFrom(const std::uint8_t* pData, std::size_t iSize);

    std::string sEnd;
    bool fPads = true;
    eBlockUnit eUnit = eBlockUnit::Bytes;
    std::size_t iAwaited = 1;
    uBlockEnds blockEnds;
    bool fStream = false;
    bool fNoteUnitEnds = false;

    eState state = eState::UnitStart;
    std::size_t iPos = 0;          // the next byte to walk
    std::size_t iUnit = 0;         // the unit being walked, counted from 0
    std::size_t iUnitAt = 0;       // where its bytes begin (padding ahead passed over)
    std::size_t iTextAt = 0;       // where its text begins (behind a block, the block's end)
    bool fBlockInUnit = false;     // a block began in it
    std::size_t iElementAt = 0;    // where its last data element begins
    bool fDescriptor = false;      // the data element before this one is "DESC"
    bool fHeaderWord = false;      // Element: the word there may be the unit's header
    bool fBegun = false;           // a unit has begun since the last message end
    std::uint64_t iTarget = 0;     // Block, Image: where the data end; BlockHeader: the '#'
    std::uint64_t iRowsEnd = 0;    // Image: behind a BMP's last row, where that lies beyond its size and END is known
    std::uint64_t iPadsFrom = 0;   // Rest: an image's own end; NULs behind an end text from there on pad (0: none)
    std::size_t iEnds = 0;         // BlockEnds: the end texts so far
    std::size_t iRunsBefore = 0;   // ImageBehind: the padding noted before the image's end
    std::size_t iMessageAt = 0;    // where the message being walked began (End)
    std::size_t iLastMessageEnd = 0; // behind the last message end walked, and the padding behind it
    bool fAtEnd = false;           // End: nothing more comes, what waited for more is told now
    std::size_t iFirstNoText = SIZE_MAX;
    std::size_t iClosed = 0;       // units closed
    bool fFrozen = false;          // the awaited answers are in
    bool fDone = false;            // fStream: nothing more to walk
    uAnswerScan scan;
    std::vector<uRun> lRuns;
    std::vector<uJoin> lJoins;
    std::vector<std::size_t> lUnitEnds;
};

// Takes the padding out of an answer that has ended, pData[0, iSize), where its end is an END
// (VXI-11, USBTMC: an indefinite-length block runs to it), and returns its new size.
std::size_t DropPadding(std::uint8_t* pData, std::size_t iSize, const std::string& sEndOfMessage,
                        eBlockUnit eUnit, const uBlockEnds& blockEnds = {});

// Walks the answer up to its end (iEnd) or up to iSize, as a stream reads it. With eUnit Bits the
// answer's first block counts points (eight to a byte). blockEnds: the line ends the instrument
// ends each answer's block with.
uAnswerScan ScanAnswer(const std::uint8_t* pData, std::size_t iSize, const std::string& sEndOfMessage,
                       eBlockUnit eUnit, std::size_t iAwaited, const uBlockEnds& blockEnds = {});

// The answers of a text answer as the exchange counts them: split at ";" outside blocks and
// strings, empty fields kept.
std::vector<std::string> AnswerFields(std::string_view sAnswer);

} // namespace Instrument
