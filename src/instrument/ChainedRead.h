// Message-based connections (VXI-11, USBTMC): a chained query's answers are read by the walk of
// every door (Instrument::uAnswerWalk) over its messages one behind the other, so that the same
// bytes read the same way whatever brought them; each message's END is told to the walk, and
// stands for the end text where the message does not end with one outside its blocks (a
// transport that drops the final end text). An indefinite block, and an image whose size is not
// believed, run to their message's END; a definite block that runs past its message goes on in
// the next, as on a stream. Messages are read until every answer the request awaits is in; the
// answer then holds exactly them, joined by ";" as one message would have brought them, and what
// came behind them is dropped. A chain short of answers is no answer, also when a message cannot
// be counted. A single answer is the first message whole; of a block's own line ends it keeps
// one, as on a stream. Either is handed on without its padding (ChainedAnswers.h).
#pragma once

#include "common/Failure.h"
#include "instrument/RequestBlock.h"
#include "transport/ChainedAnswers.h"

#include <cstddef>
#include <string>

namespace InstrumentDefault {

// fnRead(DataBuffer& next, std::string& sError) reads one more message and returns its failure's
// kind (None: a whole message). Returns None when every answer the request awaits is in (or it
// awaits one). Otherwise the kind of the read that ended the reading, with its text in sError.
// iWhole counts the answers that came whole; the request's data holds them joined and behind
// them what came of the failed read, for the one place that shows a part. pfEndText, where given,
// learns whether the answer ends with its last message's end text as the walk read it: the one a
// transport that drops its answer's final end text may drop. It is not where END stood for it
// (the last bytes are data then: a block's, an image's pixels), nor the one line end a single
// answer keeps of its block's two or more; a part that a failed read left is taken as it ever was.
template <class Read>
Failure::eKind ReadChainedMessages(uRequest& request, Read fnRead, std::size_t& iWhole, std::string& sError,
                                   bool* pfEndText = nullptr) {
    iWhole = 0;
    DataBuffer& answer = request.requestData;
    const std::string& sEnd = request.sTermination;
    const bool fChain = request.iAnswers >= 2;
    Instrument::uAnswerWalk walk(sEnd, request.eBlockUnit, fChain ? static_cast<std::size_t>(request.iAnswers) : 1,
                                 request.blockEnds);
    bool fAdded = false; // the answer ends with the end text that stands for the last message's END
    Failure::eKind eFailed = Failure::eKind::None;
    const auto noSpace = [&] {
        eFailed = Failure::eKind::NoSpace;
        sError = "InstrumentDefault::SendRequest: The memory could not be reserved.";
    };
    for (;;) {
        walk.Walk(answer.data(), answer.size());
        fAdded = walk.End(answer.data(), answer.size());
        if (fAdded && !answer.append(sEnd)) {
            noSpace();
            break;
        }
        const Instrument::uAnswerScan found = walk.Scan();
        iWhole = found.iWhole;
        if (!fChain || found.iEnd > 0) break;
        DataBuffer next;
        eFailed = fnRead(next, sError);
        if (!answer.append(next.data(), next.size()) && eFailed == Failure::eKind::None) noSpace();
        if (eFailed != Failure::eKind::None) {
            fAdded = fAdded && next.empty();
            walk.Walk(answer.data(), answer.size()); // the part of the message the read cut
            break;
        }
    }
    const Instrument::uAnswerScan found = walk.Scan();
    // The awaited answers; a single one whole, but for the line ends of a block's own beyond its
    // first where they close it.
    std::size_t iLimit = answer.size();
    if (eFailed == Failure::eKind::None && found.iEnd > 0 && (fChain || found.iEnd == answer.size()))
        iLimit = found.iAnswerEnd;
    fAdded = fAdded && iLimit == answer.size();
    if (pfEndText != nullptr)
        *pfEndText = eFailed != Failure::eKind::None || (!fAdded && (fChain || found.iBlockEnds < 2));
    answer.setSize(walk.HandOn(answer.data(), iLimit));
    if (fAdded) answer.setSize(answer.size() - sEnd.size());
    return eFailed;
}

} // namespace InstrumentDefault
