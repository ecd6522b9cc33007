/*
 * Holds a gate's state in a block shared by the test's Gate and every GateRef made from it, each
 * field changed under its mutex. Open and the destructor set the open flag, and Agrees records a
 * visit and reports open or the condition. Waiting counts peers so the destructor can block until
 * each has seen the gate open or left.
 */
#include "sim/Gate.h"

namespace Sim {

Gate::Gate() : pState(std::make_shared<uState>()) {}

Gate::Gate(std::function<bool()> fnCondition) : Gate() { pState->fnCondition = std::move(fnCondition); }

Gate::~Gate() {
    // Declared before the lock, so the moved-out condition is destroyed after the lock is
    // released.
    std::function<bool()> fnGone;
    std::unique_lock lock(pState->mMutex);
    pState->fOpen = true;
    fnGone = std::move(pState->fnCondition);
    pState->fnCondition = nullptr;
    // A waiting peer asks again within milliseconds; one that has stopped is no longer waiting.
    pState->mSeen.wait(lock, [&] { return pState->iWaiting == 0 || pState->fSeenOpen; });
}

void Gate::Open() {
    std::lock_guard lock(pState->mMutex);
    pState->fOpen = true;
}

bool Gate::Reached() const {
    std::lock_guard lock(pState->mMutex);
    return pState->fReached;
}

bool GateRef::Agrees() const {
    if (!pState) return true;
    std::lock_guard lock(pState->mMutex);
    pState->fReached = true;
    if (pState->fOpen) {
        pState->fSeenOpen = true;
        pState->mSeen.notify_all();
        return true;
    }
    return pState->fnCondition && pState->fnCondition();
}

GateRef::Waiting::Waiting(const GateRef& gate) : pState(gate.pState) {
    if (!pState) return;
    std::lock_guard lock(pState->mMutex);
    ++pState->iWaiting;
}

GateRef::Waiting::~Waiting() {
    if (!pState) return;
    std::lock_guard lock(pState->mMutex);
    --pState->iWaiting;
    pState->mSeen.notify_all();
}

} // namespace Sim
