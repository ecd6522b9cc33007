// Arbitrary bytes as what a raw TCP or serial instrument sends, arriving in pieces of sizes
// the input picks, read by the receive loop the two transports share: the end-of-answer rule
// (the end-of-message text, not inside a definite-length block) and the answer buffer. Byte 0
// picks the end-of-message text and whether the caller's buffer is larger than the
// instance's; byte 1 seeds the piece sizes; the rest is the stream, after which the far end
// closes the connection. The read must stop at the first piece that completes an answer (an
// image: or just behind its trailing end text), and hand back exactly the bytes sent up to there
// without their padding, as the statement of the padding rule below gives them.
#include "transport/StreamTransfer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

class uPieces : public StreamTransfer::uChannel {
  public:
    uPieces(const std::uint8_t* pData, std::size_t iSize, std::uint32_t iSeed)
        : pData(pData), iSize(iSize), iState(iSeed * 2654435761u + 1) {}
    bool IsOpen() const override { return true; }
    StreamTransfer::eWait WaitInput(StreamTransfer::Clock::time_point) override {
        return iPos < iSize ? StreamTransfer::eWait::Ready : StreamTransfer::eWait::Closed;
    }
    std::int64_t Read(std::uint8_t* pTarget, std::size_t iMax, std::int64_t&) override {
        if (iPos >= iSize) return StreamTransfer::ReadClosed;
        iState ^= iState << 13;
        iState ^= iState >> 17;
        iState ^= iState << 5;
        const std::size_t iPiece = std::min({iMax, iSize - iPos, std::size_t{1} + iState % 97});
        std::memcpy(pTarget, pData + iPos, iPiece);
        iPos += iPiece;
        lEnds.push_back(iPos);
        return static_cast<std::int64_t>(iPiece);
    }
    StreamTransfer::eWait WaitOutput(StreamTransfer::Clock::time_point) override {
        return StreamTransfer::eWait::Ready;
    }
    std::int64_t Write(const std::uint8_t*, std::size_t iCount, std::int64_t&) override {
        return static_cast<std::int64_t>(iCount);
    }
    std::vector<std::size_t> lEnds; // where each piece handed out ended

  private:
    const std::uint8_t* pData;
    std::size_t iSize;
    std::size_t iPos = 0;
    std::uint32_t iState;
};

const StreamTransfer::uNames cNames{"RawTcp", "SocketWrite", "SocketRead", "SocketReadEmpty",
                                     "Die Netzwerkverbindung"};

bool Nul(std::uint8_t c) { return c == 0; }

// The padding rule, stated here apart from the code that applies it, for an answer that ended
// (pAnswer[0, iSize), its end text last where it came): an image keeps its own bytes and its end
// text without the NULs around it; an answer holding a control byte other than NUL, tab, CR, LF and
// its end text keeps every byte; a text loses the NULs ahead of each unit (units end at ";") and,
// in its last unit, those among the NULs, CRs and LFs that close it. Where it holds a block or
// string data ("#", a quote), the statement leaves it to the walk: nullopt.
std::optional<std::vector<std::uint8_t>> Unpadded(const std::uint8_t* pAnswer, std::size_t iSize,
                                                  const std::string& sEnd) {
    std::vector<std::uint8_t> kept;
    std::size_t iImage = 0;
    if (Instrument::BareImage(pAnswer, iSize, &iImage) == Instrument::eImage::Complete) {
        kept.assign(pAnswer, pAnswer + iImage);
        std::remove_copy_if(pAnswer + iImage, pAnswer + iSize, std::back_inserter(kept), Nul);
        return kept;
    }
    if (std::memchr(pAnswer, '#', iSize) != nullptr || std::memchr(pAnswer, '"', iSize) != nullptr)
        return std::nullopt;
    const bool fEndText = !sEnd.empty() && iSize >= sEnd.size() &&
                          std::memcmp(pAnswer + iSize - sEnd.size(), sEnd.data(), sEnd.size()) == 0;
    const std::size_t iText = fEndText ? iSize - sEnd.size() : iSize;
    if (std::any_of(pAnswer, pAnswer + iText,
                    [](std::uint8_t c) { return c < 0x20 && c != 0 && c != '\t' && c != '\r' && c != '\n'; }))
        return std::vector<std::uint8_t>(pAnswer, pAnswer + iSize);
    for (std::size_t iUnit = 0; iUnit <= iText;) {
        const auto* pSemicolon = static_cast<const std::uint8_t*>(std::memchr(pAnswer + iUnit, ';', iText - iUnit));
        const std::size_t iUnitEnd = pSemicolon != nullptr ? static_cast<std::size_t>(pSemicolon - pAnswer) : iText;
        std::size_t iFrom = iUnit;
        while (iFrom < iUnitEnd && pAnswer[iFrom] == 0) ++iFrom;
        std::size_t iClose = iUnitEnd; // where the closing NULs, CRs and LFs begin
        while (pSemicolon == nullptr && iClose > iFrom && (Nul(pAnswer[iClose - 1]) || pAnswer[iClose - 1] == '\r' ||
                                                           pAnswer[iClose - 1] == '\n'))
            --iClose;
        kept.insert(kept.end(), pAnswer + iFrom, pAnswer + iClose);
        std::remove_copy_if(pAnswer + iClose, pAnswer + iUnitEnd, std::back_inserter(kept), Nul);
        if (pSemicolon != nullptr) kept.push_back(';');
        iUnit = iUnitEnd + 1;
    }
    kept.insert(kept.end(), pAnswer + iText, pAnswer + iSize);
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pInput, std::size_t iSize) {
    if (iSize < 2) return 0;
    static const char* const aEnds[] = {"\n", "\r\n", "", "\x03"};
    const std::string sEnd = aEnds[pInput[0] & 3];
    const std::uint8_t* pStream = pInput + 2;
    const std::size_t iStream = iSize - 2;
    StreamTransfer::uStreamInstance stream;
    stream.sEndOfMessage = sEnd;
    uPieces channel(pStream, iStream, pInput[1]);
    int iInstance = 0;
    const StreamTransfer::uTransfer transfer{stream, channel, cNames, &iInstance, 1000, 1000};
    DataBuffer answer;
    if (pInput[0] & 4) answer.reserve(64); // lends its memory to the read
    std::string sError;
    // The NULs ahead of the answer pad it: the answer is read from behind them.
    const std::size_t iAhead = Instrument::PaddingAhead(pStream, iStream, sEnd);
    const std::uint8_t* pAnswer = pStream + iAhead;
    if (!StreamTransfer::ReadAnswer(transfer, answer, 0, sError)) {
        if (sError.empty() || answer.size() != 0) __builtin_trap();
        // Closed before an answer was complete: no earlier piece completed one either.
        for (std::size_t iEnd : channel.lEnds)
            if (iEnd > iAhead && StreamTransfer::AnswerComplete(pAnswer, iEnd - iAhead, sEnd))
                __builtin_trap();
        StreamTransfer::FreeMemory(stream);
        return 0;
    }
    // The answer is the stream up to the end of the message that completed it, in the first
    // piece that did, without its padding; an image that ended by its own structure keeps every
    // byte and takes at most the length of the end-of-message text more (its trailing end text,
    // read a moment later).
    std::vector<std::uint8_t> expected;
    bool fImage = false;
    bool fFound = false;
    bool fStated = false; // the statement above gives the answer
    for (std::size_t iEnd : channel.lEnds) {
        if (iEnd <= iAhead) continue;
        const Instrument::uAnswerScan scan =
            StreamTransfer::ScanStream(pAnswer, iEnd - iAhead, sEnd, Instrument::eBlockUnit::Bytes, 0, {});
        if (!(fFound = scan.iEnd > 0)) continue;
        const std::optional<std::vector<std::uint8_t>> unpadded = Unpadded(pAnswer, scan.iAnswerEnd, sEnd);
        fStated = unpadded.has_value();
        expected = fStated ? *unpadded : std::vector<std::uint8_t>(pAnswer, pAnswer + scan.iAnswerEnd);
        fImage = Instrument::BareImage(pAnswer, scan.iEnd) == Instrument::eImage::Complete;
        break;
    }
    const std::size_t iAnswer = answer.size();
    if (!fFound || iAnswer > expected.size() + (fImage ? sEnd.size() : 0)) __builtin_trap();
    if (fStated && (iAnswer < expected.size() || std::memcmp(answer.data(), expected.data(), expected.size()) != 0))
        __builtin_trap();
    // Where the statement leaves it to the walk, only NULs may have gone.
    const auto withoutNuls = [](const std::uint8_t* p, std::size_t n) {
        std::vector<std::uint8_t> kept;
        std::remove_copy_if(p, p + n, std::back_inserter(kept), Nul);
        return kept;
    };
    if (!fStated && withoutNuls(answer.data(), iAnswer) != withoutNuls(expected.data(), expected.size()))
        __builtin_trap();
    StreamTransfer::FreeMemory(stream);
    return 0;
}
