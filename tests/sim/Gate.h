// The gate of a simulated peer's fault: the peer holds its answer (or the rest of it) until the
// gate agrees. A fault takes the gate by reference to a test's Gate object and shares the gate's
// state, never the test's frame: when the Gate goes (its scope ends by any path, a failed ASSERT
// included) it opens for good, its condition is never asked again, and it waits until a peer
// that was waiting on it has seen it open. So no peer thread reads a finished test's locals,
// and no held answer outlives the test that held it.
//
//   Sim::Gate gate;                                  // shut until Open()
//   peer.AddFault({Sim::eStreamFault::Hold, 0, 0, gate});
//   ASSERT_TRUE(WaitFor([&] { return gate.Reached(); }));
//   ...
//   gate.Open();
//
// Or with a condition, asked under the gate's lock on the peer's thread: the locals it names
// are declared before the gate and so outlive it.
//   Sim::Gate gate([&] { return iPieces-- > 0; });
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace Sim {

class Gate {
  public:
    Gate();
    explicit Gate(std::function<bool()> fnCondition);
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Lets every answer held here go, now and later.
    void Open();
    // A peer has asked the gate (it holds an answer here, or held one).
    bool Reached() const;

    struct uState {
        std::mutex mMutex;
        std::condition_variable mSeen;
        std::function<bool()> fnCondition;
        bool fOpen = false;
        bool fReached = false;
        bool fSeenOpen = false; // a peer was told "open" after Open()
        int iWaiting = 0;       // peers waiting on the gate now
    };

  private:
    std::shared_ptr<uState> pState;
    friend class GateRef;
};

// What a fault keeps of its gate. Made from a Gate object only: a gate given as a temporary
// would open at once.
class GateRef {
  public:
    GateRef() = default;
    GateRef(Gate& gate) : pState(gate.pState) {} // NOLINT: a fault's field, given as `gate`
    GateRef(Gate&&) = delete;

    explicit operator bool() const { return pState != nullptr; }
    // True without a gate, once the gate is open, or when its condition says so.
    bool Agrees() const;

    // A peer waits on the gate while one of these lives (the Gate's end waits until it has seen
    // the gate open, or is gone).
    class Waiting {
      public:
        explicit Waiting(const GateRef& gate);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

      private:
        std::shared_ptr<Gate::uState> pState;
    };

  private:
    std::shared_ptr<Gate::uState> pState;
};

} // namespace Sim
