// Arbitrary bytes as what a raw TCP or serial instrument sends, arriving in pieces of sizes
// the input picks, read by the receive loop the two transports share. Byte 0 picks the
// end-of-message text, whether the caller's buffer is larger than the instance's, how many answers
// the message awaits (a chained query's, one to four) and the line ends the model sends behind
// each answer's block; byte 1 seeds the piece sizes; the rest is the stream, after which the far
// end closes the connection. The read must stop at the first piece that completes the answers and
// hand back exactly what the statement of the stream's reading rule below gives for the stream up
// to there: where each answer ends (blocks of both length kinds wherever a data element begins,
// with their line ends; string data; images sent without a block header; the end text), which of
// its bytes are padding, and how the answers that came as messages of their own are joined. The
// statement is written here apart from the walk that applies it, and reads each prefix whole, as
// if nothing had come before. It tells an image by its headers as the formats define them: a BMP
// by its file header and the first fields of its information header, a PNG by its signature and
// its IHDR chunk.
#include "transport/StreamTransfer.h"

#include <algorithm>
#include <cctype>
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

using Bytes = std::vector<std::uint8_t>;

// The end text at p[i] (whole), or the start of one that the data end cuts.
bool EndAt(const Bytes& p, std::size_t i, const std::string& sEnd) {
    return !sEnd.empty() && p.size() - i >= sEnd.size() && std::memcmp(p.data() + i, sEnd.data(), sEnd.size()) == 0;
}
bool EndCut(const Bytes& p, std::size_t i, const std::string& sEnd) {
    return !sEnd.empty() && p.size() - i < sEnd.size() && std::memcmp(p.data() + i, sEnd.data(), p.size() - i) == 0;
}
bool Control(std::uint8_t c) { return c < 0x20 && c != 0 && c != '\t' && c != '\r' && c != '\n'; }
bool Word(std::uint8_t c) { return std::isalnum(c) != 0 || c == ':' || c == '*'; }
std::uint64_t Le32(const std::uint8_t* q) { return q[0] | (q[1] << 8) | (q[2] << 16) | (std::uint64_t(q[3]) << 24); }
std::uint64_t Be32(const std::uint8_t* q) { return (std::uint64_t(q[0]) << 24) | (q[1] << 16) | (q[2] << 8) | q[3]; }

// What the bytes at p[i] say of an image sent without a block header: none (text), not yet told,
// one whose end cannot be known, or one that ends at *pEnd.
enum class eImage { Text, Wait, Never, Image };
eImage ImageAt(const Bytes& p, std::size_t i, const std::string& sEnd, std::uint64_t* pEnd) {
    // PNG: the signature, then the first chunk, IHDR, 13 bytes long.
    static const std::uint8_t png[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const std::uint8_t* q = p.data() + i;
    const std::size_t n = p.size() - i;
    if (q[0] == 0x89) {
        if (std::memcmp(q, png, std::min<std::size_t>(n, 16)) != 0) return eImage::Text;
        for (std::uint64_t at = 8;; at += 12 + Be32(q + at)) {
            if (n < 16 || at + 8 > n) return eImage::Wait;
            if (Be32(q + at) > 0x7FFFFFFF || at + 12 + Be32(q + at) > 0x40000000) return eImage::Never;
            if (std::memcmp(q + at + 4, "IEND", 4) == 0) {
                *pEnd = i + at + 12 + Be32(q + at);
                return eImage::Image;
            }
        }
    }
    if (q[0] != 'B' || (n > 1 && q[1] != 'M')) return eImage::Text;
    // BMP: "BM", the file's size, two reserved words, the pixels' offset (14 bytes); then the
    // information header: its own size, width and height (two bytes each in the 12-byte form, four
    // in every later one), the planes (1) and the bits per pixel. Each field that has come whole
    // must be the format's: a text it is where one is not.
    const auto has = [&](std::size_t iEnd) { return n >= iEnd; };
    const std::uint64_t iFile = has(14) ? Le32(q + 2) : 0;
    const std::uint64_t iPixels = has(14) ? Le32(q + 10) : 0;
    const std::uint64_t iInfo = has(18) ? Le32(q + 14) : 0;
    const std::uint64_t infos[] = {12, 16, 40, 52, 56, 64, 108, 124}; // the forms' own sizes
    const std::size_t f = iInfo == 12 ? 22 : 26;                    // where the planes stand
    const unsigned iBits = has(f + 4) ? q[f + 2] | (q[f + 3] << 8) : 0;
    const bool fBits = iBits == 1 || iBits == 4 || iBits == 8 || iBits == 24 ||
                       (iInfo != 12 && (iBits == 2 || iBits == 16 || iBits == 32)) || (iInfo >= 40 && iBits == 0);
    if ((has(14) && (iPixels > iFile || iPixels < 26)) ||
        (has(18) && (std::find(std::begin(infos), std::end(infos), iInfo) == std::end(infos) || iPixels < 14 + iInfo)) ||
        (has(18) && has(f + 2) && (q[f] | (q[f + 1] << 8)) != 1) || (has(18) && has(f + 4) && !fBits))
        return eImage::Text;
    if (has(18) && has(f + 4)) {
        *pEnd = i + iFile;
        return iFile > 0x40000000 ? eImage::Never : eImage::Image; // larger than is taken bare
    }
    // An end text before the file header came whole closed a text.
    for (std::size_t k = 2; n < 14 && k < n; ++k) {
        if (EndAt(p, i + k, sEnd)) return eImage::Text;
        if (EndCut(p, i + k, sEnd)) return eImage::Wait;
    }
    return eImage::Wait;
}

// The answers of a message that awaits iAwaited in a stream's first bytes p (its leading padding
// gone), as the stream reads them: where they end (nullopt: not yet), and their bytes as handed
// on. An answer that ended with an image's own end, before its end text came (fImage), is followed
// by that end text where it comes next.
struct uStated {
    Bytes kept;
    bool fImage = false;
    std::size_t iImageEnd = 0;
};
std::optional<uStated> Stated(const Bytes& p, const std::string& sEnd, std::size_t iAwaited,
                              const Instrument::uBlockEnds& blockEnds) {
    const bool fPads = sEnd.find('\0') == std::string::npos;
    const std::size_t L = sEnd.size();
    const std::size_t n = p.size();
    std::vector<std::uint8_t> drop(n, 0); // padding: 1 a text's, 2 behind an image's own end
    std::vector<std::size_t> joins;       // the message ends between the awaited answers
    bool fNoText = false;
    std::size_t iClosed = 0; // the units closed, by ";" or by a message end
    // The answers up to iEnd: the message ends between them handed on as ";", a text's padding
    // gone; an answer that is no text keeps its NULs but those behind an image's own end.
    const auto answer = [&](std::size_t iEnd) {
        uStated stated;
        std::size_t j = 0;
        for (std::size_t k = 0; k < iEnd; ++k) {
            if (j < joins.size() && joins[j] == k) {
                stated.kept.push_back(';');
                k += L - 1;
                ++j;
            } else if (drop[k] == 0 || (drop[k] == 1 && fNoText)) {
                stated.kept.push_back(p[k]);
            }
        }
        return std::optional<uStated>(stated);
    };
    // A message end at e closes a unit, a block's iOwn line ends before it its own: the answers
    // where they are all in (the answer keeping one of those line ends), else nothing yet.
    const auto message = [&](std::size_t e, std::size_t iOwn) -> std::optional<uStated> {
        if (++iClosed < iAwaited) {
            joins.push_back(e);
            return std::nullopt;
        }
        return answer(e + L - (std::max<std::size_t>(iOwn, 1) - 1) * L);
    };
    // The closing NULs, CRs and LFs of a text ending at iEnd: its NULs are padding.
    const auto closing = [&](std::size_t iFrom, std::size_t iEnd) {
        std::size_t k = iEnd;
        while (k > iFrom && (p[k - 1] == 0 || p[k - 1] == '\r' || p[k - 1] == '\n')) --k;
        for (; fPads && k < iEnd; ++k) drop[k] = p[k] == 0 ? 1 : 0;
    };
    std::size_t i = 0;
    for (;;) { // one unit
        while (fPads && i < n && p[i] == 0) drop[i++] = 1;
        if (i == n) return std::nullopt;
        std::uint64_t iImage = 0;
        const eImage image = p[i] == 'B' || p[i] == 0x89 ? ImageAt(p, i, sEnd, &iImage) : eImage::Text;
        if (image == eImage::Wait || image == eImage::Never || (image == eImage::Image && iImage > n))
            return std::nullopt;
        if (image == eImage::Image) {
            // Behind its own end: a ";" ends its unit; NULs, then its end text, its message;
            // anything else shows its size is not to be believed, and it runs to its first end text.
            const std::size_t iOwnEnd = static_cast<std::size_t>(iImage);
            std::size_t k = iOwnEnd;
            while (fPads && k < n && p[k] == 0) drop[k++] = 2;
            if (k == n || EndCut(p, k, sEnd)) {
                if (iClosed + 1 < iAwaited) return std::nullopt;
                std::optional<uStated> stated = answer(iOwnEnd);
                stated->fImage = true;
                stated->iImageEnd = iOwnEnd;
                return stated;
            }
            if (EndAt(p, k, sEnd)) {
                if (auto a = message(k, 0)) return a;
                i = k + L;
                continue;
            }
            if (k == iOwnEnd && p[k] == ';') {
                ++iClosed;
                i = k + 1;
                continue;
            }
            std::fill(drop.begin() + static_cast<std::ptrdiff_t>(iOwnEnd), drop.begin() + static_cast<std::ptrdiff_t>(k), 0);
            for (; k < n && !EndAt(p, k, sEnd); ++k)
                if (EndCut(p, k, sEnd)) return std::nullopt;
            if (k == n) return std::nullopt;
            if (auto a = message(k, 0)) return a;
            i = k + L;
            continue;
        }
        // Data elements: string data, a block or text, behind an optional header word and space.
        std::size_t iText = i;
        bool fElement = true;
        bool fHeader = true;
        for (;;) {
            if (i == n || EndCut(p, i, sEnd)) return std::nullopt;
            const std::uint8_t c = p[i];
            if (EndAt(p, i, sEnd)) {
                closing(iText, i);
                if (auto a = message(i, 0)) return a;
                i += L;
                break;
            }
            if (fElement && (c == ' ' || c == '\t')) {
                ++i;
            } else if (fElement && c == '"') {
                for (++i;; ++i) { // to the quote that closes it, a doubled one staying inside
                    if (i == n || EndCut(p, i, sEnd)) return std::nullopt;
                    if (EndAt(p, i, sEnd)) break;
                    fNoText = fNoText || Control(p[i]);
                    if (p[i] == '"' && i + 1 < n && p[i + 1] == '"') ++i;
                    else if (p[i] == '"') {
                        ++i;
                        break;
                    }
                }
                fElement = fHeader = false;
            } else if (fElement && c == '#' && i + 1 < n && p[i + 1] == '0') {
                for (i += 2;; ++i) { // to its first end text: a stream has no END
                    if (i == n || EndCut(p, i, sEnd)) return std::nullopt;
                    if (EndAt(p, i, sEnd)) break;
                }
                if (auto a = message(i, 0)) return a;
                i += L;
                break;
            } else if (fElement && c == '#' && (i + 1 == n || (p[i + 1] >= '1' && p[i + 1] <= '9'))) {
                if (i + 1 == n) return std::nullopt;
                const std::size_t iDigits = p[i + 1] - '0';
                std::uint64_t iCount = 0;
                std::size_t k = i + 2;
                for (; k < std::min(n, i + 2 + iDigits) && std::isdigit(p[k]); ++k) iCount = iCount * 10 + (p[k] - '0');
                if (k == n && k < i + 2 + iDigits) return std::nullopt;
                if (k < i + 2 + iDigits) {
                    ++i; // no block: "#" is text
                    fElement = fHeader = false;
                    continue;
                }
                if (k + iCount > n) return std::nullopt;
                i = static_cast<std::size_t>(k + iCount);
                // Its own line ends, all counted. A ";" behind them ends its unit. Behind the last
                // answer awaited all are its own, the answer keeping the first; behind another those
                // the model sends, each further one an empty answer, where another byte or (if that
                // completes the answers) the end of what came follows.
                std::size_t iEnds = 0;
                while (EndAt(p, i + iEnds * L, sEnd)) ++iEnds;
                const std::size_t iBehind = i + iEnds * L;
                const bool fLast = iClosed + 1 >= iAwaited;
                const std::size_t iMost = fLast ? SIZE_MAX : blockEnds.At(iClosed);
                if (iBehind < n && EndCut(p, iBehind, sEnd)) {
                    if (fLast && iEnds > 0) return message(iBehind - L, iEnds);
                    return std::nullopt;
                }
                if (iBehind == n && !(fLast && iEnds > 0) &&
                    !(!fLast && iEnds > iMost && iClosed + 1 + (iEnds - iMost) >= iAwaited))
                    return std::nullopt;
                if (iBehind < n && p[iBehind] == ';') {
                    ++iClosed;
                    i = iBehind + 1;
                    break;
                }
                if (iEnds == 0) {
                    iText = i;
                    fElement = fHeader = false;
                    continue;
                }
                const std::size_t iOwn = std::min(iEnds, iMost);
                if (auto a = message(i + (iOwn - 1) * L, iOwn)) return a;
                i += iOwn * L;
                break;
            } else if (fElement && fHeader && Word(c) && !(!sEnd.empty() && Word(sEnd[0]))) {
                while (i < n && Word(p[i])) ++i;
                if (i < n && p[i] == ' ') ++i; // a header: a data element follows
                else fElement = false;
                fHeader = false;
            } else if (c == ';') {
                ++iClosed;
                ++i;
                break;
            } else {
                fNoText = fNoText || Control(c);
                fElement = c == ',';
                fHeader = false;
                ++i;
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pInput, std::size_t iSize) {
    if (iSize < 2) return 0;
    static const char* const aEnds[] = {"\n", "\r\n", "", "\x03"};
    const std::string sEnd = aEnds[pInput[0] & 3];
    const std::size_t iAwaited = 1 + ((pInput[0] >> 3) & 3);
    static const Instrument::uBlockEnds aBlockEnds[] = {
        Instrument::uBlockEnds(), Instrument::uBlockEnds(2), Instrument::uBlockEnds(std::vector<std::size_t>{2}),
        Instrument::uBlockEnds(std::vector<std::size_t>{1, 2})};
    const Instrument::uBlockEnds& blockEnds = aBlockEnds[(pInput[0] >> 5) & 3];
    const std::uint8_t* pStream = pInput + 2;
    const std::size_t iStream = iSize - 2;
    StreamTransfer::uStreamInstance stream;
    stream.sEndOfMessage = sEnd;
    stream.iAnswers = iAwaited;
    stream.blockEnds = blockEnds;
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
            if (iEnd > iAhead && Stated(Bytes(pAnswer, pStream + iEnd), sEnd, iAwaited, blockEnds)) __builtin_trap();
        StreamTransfer::FreeMemory(stream);
        return 0;
    }
    // The answer is what the statement gives for the stream up to the end of the first piece that
    // ended it; one that ended with an image's own end takes its end text, past NULs, where that
    // comes next.
    std::optional<uStated> expected;
    for (std::size_t iEnd : channel.lEnds) {
        if (iEnd <= iAhead) continue;
        if ((expected = Stated(Bytes(pAnswer, pStream + iEnd), sEnd, iAwaited, blockEnds))) break;
    }
    if (!expected) __builtin_trap();
    if (expected->fImage) {
        std::size_t k = expected->iImageEnd;
        while (sEnd.find('\0') == std::string::npos && k < iStream - iAhead && pAnswer[k] == 0) ++k;
        if (!sEnd.empty() && iStream - iAhead - k >= sEnd.size() && std::memcmp(pAnswer + k, sEnd.data(), sEnd.size()) == 0)
            expected->kept.insert(expected->kept.end(), sEnd.begin(), sEnd.end());
    }
    if (Bytes(answer.data(), answer.data() + answer.size()) != expected->kept) __builtin_trap();
    StreamTransfer::FreeMemory(stream);
    return 0;
}
