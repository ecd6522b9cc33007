// Arbitrary bytes as what a raw TCP or serial instrument sends, arriving in pieces of sizes
// the input picks, read by the receive loop the two transports share. Byte 0 picks the
// end-of-message text and whether the caller's buffer is larger than the instance's; byte 1 seeds
// the piece sizes; the rest is the stream, after which the far end closes the connection. The read
// must stop at the first piece that completes an answer and hand back exactly what the statement
// of the stream's reading rule below gives for the stream up to there: where the answer ends
// (blocks of both length kinds wherever a data element begins, string data, images sent without a
// block header, the end text) and which of its bytes are padding. The statement is written here
// apart from the walk that applies it, and reads each prefix whole, as if nothing had come before.
// Byte 0 also picks the answers a chained query awaits (1-4), the model's block line ends (the read
// completes them all, a message end between two handed on as ";") and whether the first answer is
// the model's screen picture. Pictures are told by a reading of the BMP and PNG formats of its
// own: every field tried against the values the format allows. Each input is read in the seed's
// pieces, whole, and cut in two at every byte.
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
    // iCut 0: pieces of sizes the seed picks; otherwise the first iCut bytes, then the rest.
    uPieces(const std::uint8_t* pData, std::size_t iSize, std::uint32_t iSeed, std::size_t iCut = 0)
        : pData(pData), iSize(iSize), iState(iSeed * 2654435761u + 1), iCut(iCut) {}
    bool IsOpen() const override { return true; }
    StreamTransfer::eWait WaitInput(StreamTransfer::Clock::time_point) override {
        return iPos < iSize ? StreamTransfer::eWait::Ready : StreamTransfer::eWait::Closed;
    }
    std::int64_t Read(std::uint8_t* pTarget, std::size_t iMax, std::int64_t&) override {
        if (iPos >= iSize) return StreamTransfer::ReadClosed;
        iState ^= iState << 13;
        iState ^= iState >> 17;
        iState ^= iState << 5;
        const std::size_t iWant = iCut == 0 ? 1 + iState % 97 : iPos < iCut ? iCut - iPos : iSize;
        const std::size_t iPiece = std::min({iMax, iSize - iPos, iWant});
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
    std::size_t iCut;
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

// A reference reading of the two picture formats, from their definitions: whether the bytes that
// came can still begin a valid file, each field tried against every value the format allows there.
// Where bytes of a field came, the value must agree with them (little-endian for BMP, big-endian
// for PNG).
bool Agrees(const std::uint8_t* q, std::size_t n, std::size_t at, std::uint64_t v, std::size_t w, bool fBig = false) {
    for (std::size_t k = 0; k < w; ++k) {
        const std::uint8_t b = static_cast<std::uint8_t>(v >> (8 * (fBig ? w - 1 - k : k)));
        if (at + k < n && q[at + k] != b) return false;
    }
    return true;
}

enum class eFits { No, Part, Whole };

// BMP: file header (size, reserved, offset), then the information header of one of the forms the
// format knows, its planes (1), bit count and, from 40 bytes on, compression. Whole: the fields up
// to those came and fit; *pSize the size field.
eFits BmpFits(const std::uint8_t* q, std::size_t n, std::uint64_t* pSize) {
    if (n > 1 && q[1] != 'M') return eFits::No;
    const std::uint64_t iSize = n >= 6 ? Le32(q + 2) : 0xFFFFFFFF;
    // The pixels' offset: some value that agrees with its bytes so far, past the headers and
    // within the size.
    const auto offset = [&](std::uint64_t iFloor) {
        const std::size_t m = n > 10 ? std::min<std::size_t>(n - 10, 4) : 0;
        std::uint64_t iLow = 0;
        for (std::size_t k = 0; k < m; ++k) iLow |= std::uint64_t(q[10 + k]) << (8 * k);
        const std::uint64_t iStep = std::uint64_t{1} << (8 * m);
        if (iLow >= iFloor) return iLow <= iSize;
        return m < 4 && iLow + (iFloor - iLow + iStep - 1) / iStep * iStep <= iSize;
    };
    static const unsigned infos[] = {12, 16, 40, 52, 56, 64, 108, 124};
    bool fPart = false;
    for (const unsigned iInfo : infos) {
        const std::size_t f = iInfo == 12 ? 22 : 26; // the planes
        if (!Agrees(q, n, 14, iInfo, 4) || !offset(14 + iInfo) || !Agrees(q, n, f, 1, 2)) continue;
        const std::size_t iLast = iInfo < 40 ? f + 4 : f + 8;
        for (const unsigned b : {0u, 1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
            const bool fForm = b == 1 || b == 4 || b == 8 || b == 24 || (iInfo > 12 && b != 0) || iInfo >= 40;
            if (!fForm || !Agrees(q, n, f + 2, b, 2)) continue;
            // Compression: none (not with 0 bits), RLE8 at 8 bits, RLE4 at 4, bit fields at 16 and
            // 32 (OS/2's 64-byte form: Huffman at 1), JPEG and PNG at 0 (OS/2: RLE24 at 24), alpha
            // bit fields at 16 and 32.
            const std::pair<unsigned, unsigned> kinds[] = {{0, b == 0 ? 99 : b}, {1, 8}, {2, 4}, {3, 16}, {3, 32},
                                                           {3, iInfo == 64 ? 1 : 99}, {4, 0}, {4, iInfo == 64 ? 24 : 99},
                                                           {5, 0}, {6, 16}, {6, 32}};
            bool fFits = iInfo < 40;
            for (const auto& [c, bits] : kinds) fFits = fFits || (bits == b && Agrees(q, n, f + 4, c, 4));
            if (fFits && n >= iLast) {
                *pSize = iSize;
                return eFits::Whole;
            }
            fPart = fPart || fFits;
        }
    }
    return fPart ? eFits::Part : eFits::No;
}

// PNG: its signature, then IHDR: 13 bytes of width and height (1 to 2^31 - 1), a bit depth that its
// colour type allows, compression and filter method 0, interlace 0 or 1.
eFits PngFits(const std::uint8_t* q, std::size_t n) {
    static const std::uint8_t head[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::size_t k = 0; k < std::min<std::size_t>(n, 16); ++k)
        if (q[k] != head[k]) return eFits::No;
    for (const std::size_t at : {16, 20}) {
        if (n > at && q[at] >= 0x80) return eFits::No;
        if (n >= at + 4 && Be32(q + at) == 0) return eFits::No;
    }
    static const std::pair<unsigned, unsigned> kinds[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0}, {16, 0}, {8, 2}, {16, 2},
                                                          {1, 3}, {2, 3}, {4, 3}, {8, 3}, {8, 4}, {16, 4}, {8, 6}, {16, 6}};
    bool fKind = false;
    for (const auto& [d, t] : kinds) fKind = fKind || (Agrees(q, n, 24, d, 1) && Agrees(q, n, 25, t, 1));
    if (!fKind || !Agrees(q, n, 26, 0, 2) || (n > 28 && q[28] > 1)) return eFits::No;
    return n >= 29 ? eFits::Whole : eFits::Part;
}

// What the bytes at p[i] say of an image sent without a block header: none (text), not yet told,
// one whose end cannot be known, or one that ends at *pEnd. Where the bytes fit a picture's start
// but not yet whole, a BMP's file header holding the end text with only NULs behind it is a text,
// unless the picture is due (the model's screen query): the stream cannot tell the two.
enum class eImage { Text, Wait, Never, Image };
eImage ImageAt(const Bytes& p, std::size_t i, const std::string& sEnd, bool fDue, std::uint64_t* pEnd) {
    const std::uint8_t* q = p.data() + i;
    const std::size_t n = p.size() - i;
    if (q[0] == 0x89) {
        const eFits png = PngFits(q, n);
        if (png == eFits::No) return eImage::Text;
        if (png == eFits::Part) return eImage::Wait;
        for (std::uint64_t at = 8;; at += 12 + Be32(q + at)) {
            if (at + 8 > n) return eImage::Wait;
            if (Be32(q + at) > 0x7FFFFFFF || at + 12 + Be32(q + at) > 0x40000000) return eImage::Never;
            if (std::memcmp(q + at + 4, "IEND", 4) == 0) {
                *pEnd = i + at + 12 + Be32(q + at);
                return eImage::Image;
            }
        }
    }
    if (q[0] != 'B') return eImage::Text;
    std::uint64_t iSize = 0;
    const eFits bmp = BmpFits(q, n, &iSize);
    if (bmp == eFits::No) return eImage::Text;
    if (bmp == eFits::Whole) {
        *pEnd = i + iSize;
        return iSize > 0x40000000 ? eImage::Never : eImage::Image; // larger than is taken bare
    }
    for (std::size_t k = 2; !fDue && k < std::min<std::size_t>(n, 14); ++k) {
        if (EndCut(p, i + k, sEnd)) return eImage::Wait;
        if (!EndAt(p, i + k, sEnd)) continue;
        std::size_t e = i + k + sEnd.size();
        while (e < p.size() && p[e] == 0 && sEnd.find('\0') == std::string::npos) ++e;
        if (e == p.size()) return eImage::Text;
    }
    return eImage::Wait;
}

// The iAwaited answers of a message in a stream's first bytes p (its leading padding gone), as the
// stream reads them: where they end (nullopt: not yet), and their bytes as handed on. An answer that
// ended with an image's own end, before its end text came (fImage), is followed by that end text
// where it comes next.
struct uStated {
    Bytes kept;
    bool fImage = false;
    std::size_t iImageEnd = 0;
};
std::optional<uStated> Stated(const Bytes& p, const std::string& sEnd, std::size_t iAwaited,
                              const Instrument::uBlockEnds& blockEnds) {
    const bool fDue = blockEnds.ImageDue(0); // the first answer is the model's screen picture
    const bool fPads = sEnd.find('\0') == std::string::npos;
    const std::size_t n = p.size();
    std::vector<std::uint8_t> drop(n, 0); // padding: 1 a text's, 2 behind an image's own end
    std::vector<std::size_t> joins;       // the message ends between the answers
    bool fNoText = false;
    std::size_t iClosed = 0; // the units closed, by ";" or by a message end
    std::size_t i = 0;
    const auto skipNuls = [&](std::size_t at) {
        while (fPads && at < n && p[at] == 0) drop[at++] = 1;
        return at;
    };
    // The answers up to iEnd, joined by ";"; a text's padding goes, an answer that is no text keeps its NULs.
    const auto ended = [&](std::size_t iEnd) {
        uStated stated;
        for (std::size_t k = 0, j = 0; k < iEnd; ++k) {
            if (j < joins.size() && joins[j] == k) stated.kept.push_back(';'), k += sEnd.size() - 1, ++j;
            else if (drop[k] == 0 || (drop[k] == 1 && fNoText)) stated.kept.push_back(p[k]);
        }
        return std::optional<uStated>(stated);
    };
    // A message end at e closes a unit: the answers where all are in, else the walk goes on behind it.
    const auto message = [&](std::size_t e) -> std::optional<uStated> {
        if (++iClosed >= iAwaited) return ended(e + sEnd.size());
        joins.push_back(e), i = e + sEnd.size();
        return std::nullopt;
    };
    // The closing NULs, CRs and LFs of a text ending at iEnd: its NULs are padding.
    const auto closing = [&](std::size_t iFrom, std::size_t iEnd) {
        std::size_t k = iEnd;
        while (k > iFrom && (p[k - 1] == 0 || p[k - 1] == '\r' || p[k - 1] == '\n')) --k;
        for (; fPads && k < iEnd; ++k) drop[k] = p[k] == 0 ? 1 : 0;
    };
    for (;;) { // one unit
        i = skipNuls(i);
        if (i == n) return std::nullopt;
        std::uint64_t iImage = 0;
        const eImage image = p[i] == 'B' || p[i] == 0x89 ? ImageAt(p, i, sEnd, fDue && iClosed == 0, &iImage) : eImage::Text;
        if (image == eImage::Wait || image == eImage::Never || (image == eImage::Image && iImage > n))
            return std::nullopt;
        if (image == eImage::Image) {
            // Behind its own end: a ";" ends its unit; NULs, then its end text, its message; anything
            // else shows its size is not to be believed, and it runs to its first end text.
            std::size_t k = static_cast<std::size_t>(iImage);
            while (fPads && k < n && p[k] == 0) ++k;
            if (k == n || EndCut(p, k, sEnd)) {
                if (iClosed + 1 < iAwaited) return std::nullopt;
                uStated stated = *ended(static_cast<std::size_t>(iImage));
                stated.fImage = true;
                stated.iImageEnd = static_cast<std::size_t>(iImage);
                return stated;
            }
            if (k == iImage && p[k] == ';') {
                i = k + 1, ++iClosed;
                continue;
            }
            if (EndAt(p, k, sEnd)) {
                for (std::size_t j = static_cast<std::size_t>(iImage); j < k; ++j) drop[j] = 2;
            }
            while (k < n && !EndAt(p, k, sEnd)) ++k;
            if (k == n) return std::nullopt;
            if (auto a = message(k)) return a;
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
                if (auto a = message(i)) return a;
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
                if (auto a = message(i)) return a;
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
                // Its own line ends, all counted; a ";" behind them ends its unit. Behind the last
                // answer all are its own, the answer keeping the first; behind another those the
                // model sends, each further one an empty answer, unless a ";" may yet come.
                std::size_t iEnds = 0;
                while (EndAt(p, i + iEnds * sEnd.size(), sEnd)) ++iEnds;
                const std::size_t iBehind = i + iEnds * sEnd.size();
                if (iBehind < n && p[iBehind] == ';') {
                    i = iBehind + 1, ++iClosed;
                    break;
                }
                if (iEnds > 0 && iClosed + 1 >= iAwaited) return ended(i + sEnd.size());
                if (iBehind < n && EndCut(p, iBehind, sEnd)) return std::nullopt;
                if (iEnds > 0) {
                    const std::size_t iOwn = std::min(iEnds, blockEnds.At(iClosed));
                    if (iBehind == n && iClosed + 1 + iEnds - iOwn < iAwaited) return std::nullopt;
                    message(i + (iOwn - 1) * sEnd.size());
                    break;
                }
                iText = i;
                fElement = fHeader = false;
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

const char* const aEnds[] = {"\n", "\r\n", "", "\x03"};

// One input's readings: what the statement gives for each prefix of its stream that a reading's
// piece ends at, worked out once for all of them (a prefix's statement does not depend on how
// its bytes arrived), and the receive buffers, which one read hands to the next as a connection's
// instance keeps them from one answer to the next (their memory is no part of the reading rule,
// and a fresh answer buffer of the program's growth step for every read cost more than the read).
struct uInput {
    const std::uint8_t* pInput;
    std::size_t iSize;
    std::vector<std::optional<std::optional<uStated>>> lStated; // by the prefix's end in the stream
    DataBuffer& pReceive;
    DataBuffer& pReceiveData;
};

void Check(uInput& input, std::size_t iCut) {
    const std::uint8_t* pInput = input.pInput;
    const std::string sEnd = aEnds[pInput[0] & 3];
    const std::size_t iAwaited = 1 + ((pInput[0] >> 3) & 3);
    using Ends = std::vector<std::size_t>;
    static const Instrument::uBlockEnds aBlockEnds[] = {{}, {2}, Instrument::uBlockEnds(Ends{2}),
                                                         Instrument::uBlockEnds(Ends{1, 2})};
    const std::uint8_t* pStream = pInput + 2;
    const std::size_t iStream = input.iSize - 2;
    StreamTransfer::uStreamInstance stream;
    stream.sEndOfMessage = sEnd;
    stream.iAnswers = iAwaited;
    stream.blockEnds = aBlockEnds[(pInput[0] >> 5) & 3];
    if (pInput[0] & 0x80) stream.blockEnds.ImageAt(0); // the model's screen query
    stream.pReceive = std::move(input.pReceive);
    stream.pReceiveData = std::move(input.pReceiveData);
    stream.pReceive.clear();
    stream.pReceiveData.clear();
    const auto done = [&] {
        input.pReceive = std::move(stream.pReceive);
        input.pReceiveData = std::move(stream.pReceiveData);
        StreamTransfer::FreeMemory(stream);
    };
    uPieces channel(pStream, iStream, pInput[1], iCut);
    int iInstance = 0;
    const StreamTransfer::uTransfer transfer{stream, channel, cNames, &iInstance, 1000, 1000};
    DataBuffer answer;
    if (pInput[0] & 4) answer.reserve(64); // lends its memory to the read
    std::string sError;
    // The NULs ahead of the answer pad it: the answer is read from behind them.
    const std::size_t iAhead = Instrument::PaddingAhead(pStream, iStream, sEnd);
    const std::uint8_t* pAnswer = pStream + iAhead;
    const auto stated = [&](std::size_t iEnd) -> const std::optional<uStated>& {
        auto& known = input.lStated[iEnd];
        if (!known) known = Stated(Bytes(pAnswer, pStream + iEnd), sEnd, iAwaited, stream.blockEnds);
        return *known;
    };
    if (!StreamTransfer::ReadAnswer(transfer, answer, 0, sError)) {
        if (sError.empty() || answer.size() != 0) __builtin_trap();
        // Closed before an answer was complete: no earlier piece completed one either.
        for (std::size_t iEnd : channel.lEnds)
            if (iEnd > iAhead && stated(iEnd)) __builtin_trap();
        done();
        return;
    }
    // The answer is what the statement gives for the stream up to the end of the first piece that
    // ended it; one that ended with an image's own end takes its end text, past NULs, where that
    // comes next.
    std::optional<uStated> expected;
    for (std::size_t iEnd : channel.lEnds) {
        if (iEnd <= iAhead) continue;
        if ((expected = stated(iEnd))) break;
    }
    if (!expected) __builtin_trap();
    if (expected->fImage) {
        std::size_t k = expected->iImageEnd;
        while (sEnd.find('\0') == std::string::npos && k < iStream - iAhead && pAnswer[k] == 0) ++k;
        if (!sEnd.empty() && iStream - iAhead - k >= sEnd.size() && std::memcmp(pAnswer + k, sEnd.data(), sEnd.size()) == 0)
            expected->kept.insert(expected->kept.end(), sEnd.begin(), sEnd.end());
    }
    if (Bytes(answer.data(), answer.data() + answer.size()) != expected->kept) __builtin_trap();
    done();
}

} // namespace

// In pieces of the seed's sizes, whole, and, where the answer begins as a picture may, cut in two
// at every byte (of a long input: of its first 48 and last 4, where headers and ends lie).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pInput, std::size_t iSize) {
    if (iSize < 2) return 0;
    const std::size_t iStream = iSize - 2;
    static DataBuffer pReceive, pReceiveData; // from one input to the next too
    uInput input{pInput, iSize, std::vector<std::optional<std::optional<uStated>>>(iStream + 1), pReceive, pReceiveData};
    Check(input, 0);
    Check(input, iStream);
    const std::size_t iAhead = Instrument::PaddingAhead(pInput + 2, iStream, aEnds[pInput[0] & 3]);
    if (iAhead == iStream || (pInput[2 + iAhead] != 'B' && pInput[2 + iAhead] != 0x89)) return 0;
    for (std::size_t iCut = 1; iCut < iStream; ++iCut)
        if (iCut <= 48 || iCut + 4 >= iStream) Check(input, iCut);
    return 0;
}
