/*
 * Raw TCP transport to one LAN instrument. Each instance sits in a module-wide list and owns one
 * connection: SetInstrument copies the settings, Connect opens the socket, PrepareData stores the
 * message, and SendData, RequestData, SocketRead and SocketReadEmpty move the bytes. Every
 * transfer builds a short-lived uTcpChannel over the instance's socket. It hands that channel, the
 * instance's time-out and the interface's default time-out to the shared StreamTransfer loops.
 * Those loops then do all waiting, reading, writing and reconnecting through the channel's
 * overrides.
 */
#include "transport/RawTcp.h"

#include "transport/AbortRequests.h"
#include "transport/InstanceList.h"
#include "transport/InterfaceDefaults.h"

#include <cerrno>

namespace RawTcp {
namespace {

// Never destroyed: a worker thread that outlived its stop wait may still close its connection
// while the process exits.
InstanceList::uList<uRawTcpInstance>& Instances() {
    // The function-local static is set up once on the first call and is never deleted.
    static auto* pList = new InstanceList::uList<uRawTcpInstance>;
    return *pList;
}

// The names handed to every transfer; Names.pModule is also the module name that PrepareData
// passes to Prepare.
const StreamTransfer::uNames Names{"RawTcp", "SocketWrite", "SocketRead", "SocketReadEmpty",
                                   "Die Netzwerkverbindung"};

// The connection as the transfer loops see it. A receive of 0 bytes is the instrument's
// close; sends never raise SIGPIPE.
class uTcpChannel final : public StreamTransfer::uChannel {
  public:
    // mSocket refers to instance.mConnection itself, so a connection that Renew opens on that
    // member is the one IsOpen and the waits see next.
    explicit uTcpChannel(uRawTcpInstance& instance) : mInstance(instance), mSocket(instance.mConnection) {}

    bool IsOpen() const override { return mSocket.IsOpen(); }

    StreamTransfer::eWait WaitInput(StreamTransfer::Clock::time_point deadline) override {
        return Convert(TcpSocket::WaitReadable(mSocket, deadline));
    }

    // A positive count passes through unchanged. The two special receive results become the loops'
    // markers, and any other result is a failure whose errno is saved at once, before a later call
    // can overwrite it.
    std::int64_t Read(std::uint8_t* pData, std::size_t iMax, std::int64_t& iCode) override {
        const std::int64_t n = TcpSocket::Receive(mSocket, pData, iMax);
        if (n > 0) return n;
        if (n == TcpSocket::ReceiveNothing) return StreamTransfer::ReadNothing;
        if (n == TcpSocket::ReceiveClosed) return StreamTransfer::ReadClosed;
        iCode = errno;
        return StreamTransfer::ReadFailed;
    }

    StreamTransfer::eWait WaitOutput(StreamTransfer::Clock::time_point deadline) override {
        return Convert(TcpSocket::WaitWritable(mSocket, deadline));
    }

    // Send's result is returned unchanged; only a negative result sets iCode.
    std::int64_t Write(const std::uint8_t* pData, std::size_t iSize, std::int64_t& iCode) override {
        const std::int64_t n = TcpSocket::Send(mSocket, pData, iSize);
        if (n < 0) iCode = errno; // EPIPE, ECONNRESET: the instrument is gone
        return n;
    }

    // Allows the transfer loops to call Renew after a broken connection.
    bool Renews() const override { return true; }

    // The same instrument on a new connection; what the transfer loops know of the peer stays.
    bool Renew(std::string& sError) override {
        // The old socket is closed and iConnection cleared first. Unlike Connect, this passes no
        // failure record and does not call BetweenMessages::NewConnection.
        Disconnect(mInstance);
        return TcpSocket::ConnectInstrument("RawTcp", mInstance.mConnection, mInstance.mSettings, ConnectTimeoutMs,
                                            sError, nullptr, Instrument::AbortId(&mInstance));
    }

  private:
    // Every wait result other than ready or time-out counts as a closed connection.
    static StreamTransfer::eWait Convert(TcpSocket::eWait w) {
        if (w == TcpSocket::WaitReady) return StreamTransfer::eWait::Ready;
        return w == TcpSocket::WaitTimeout ? StreamTransfer::eWait::Timeout : StreamTransfer::eWait::Closed;
    }

    uRawTcpInstance& mInstance;
    const TcpSocket::uSocket& mSocket;
};

// Built anew for each transfer from the instance's current settings, so a SetTimeout takes effect
// with the next call; the instance's address is passed as well.
StreamTransfer::uTransfer Transfer(uRawTcpInstance& instance, uTcpChannel& channel) {
    return {instance, channel, Names, &instance, instance.mSettings.iTimeout, InterfaceDefaults::Timeout(InterfaceRawTcp)};
}

} // namespace

// Returns null with sError set when the list cannot add an entry; otherwise the progress step and
// time-out start from the interface defaults.
std::shared_ptr<uRawTcpInstance> NewInstance(std::string& sError) {
    std::shared_ptr<uRawTcpInstance> instance = Instances().Add();
    if (!instance) {
        sError = "RawTcp::Constructor: Es konnte keine neue Instanz erstellt werden. Fehler beim Hinzufügen zu der Liste.";
        return nullptr;
    }
    instance->iProgressStep = InterfaceDefaults::ProgressStep(InterfaceRawTcp);
    instance->mSettings.iTimeout = InterfaceDefaults::Timeout(InterfaceRawTcp);
    return instance;
}

bool Destructor(uRawTcpInstance& instance, std::string& sError) {
    // The returned handle keeps the instance alive until FreeMemory has run; an instance not in
    // the list is refused with an error text.
    const auto keep = Instances().Remove(instance); // alive until its buffers are freed
    if (!keep) {
        sError = InstanceList::MissingText("RawTcp", &instance);
        return false;
    }
    StreamTransfer::FreeMemory(instance);
    return true;
}

// Closes the connection before the instance leaves the list.
bool DeleteInstance(uRawTcpInstance& instance, std::string& sError) {
    Disconnect(instance);
    return Destructor(instance, sError);
}

std::size_t LiveInstances() { return Instances().Live(); }
std::size_t CreatedInstances() { return Instances().Created(); }

// The settings are copied before they are checked, so the instance holds them even when
// CheckSettings returns false.
bool SetInstrument(uRawTcpInstance& instance, const uNetworkSettings& settings, std::string& sError) {
    Disconnect(instance);
    instance.mSettings = settings;
    instance.mSettings.iConnection = 0;
    return TcpSocket::CheckSettings("RawTcp", settings, sError);
}

// NewConnection runs before connecting; a failed connect is recorded in connectFailure.
bool Connect(uRawTcpInstance& instance, std::string& sError) {
    BetweenMessages::NewConnection(instance);
    return TcpSocket::ConnectInstrument("RawTcp", instance.mConnection, instance.mSettings, ConnectTimeoutMs, sError,
                                        &instance.connectFailure, Instrument::AbortId(&instance));
}

void Disconnect(uRawTcpInstance& instance) {
    instance.mConnection.Close();
    instance.mSettings.iConnection = 0;
}

// 0 restores the interface's default time-out rather than meaning no time-out.
void SetTimeout(uRawTcpInstance& instance, std::int64_t iTimeoutMs) {
    instance.mSettings.iTimeout = iTimeoutMs != 0 ? iTimeoutMs : InterfaceDefaults::Timeout(InterfaceRawTcp);
}

void SetEndOfMessage(uRawTcpInstance& instance, const std::string& sEndOfMessage) {
    instance.sEndOfMessage = sEndOfMessage;
}

bool PrepareData(uRawTcpInstance& instance, const std::string& sCommand, const std::uint8_t* pPayload,
                 std::size_t iPayloadSize, std::string& sError) {
    return StreamTransfer::Prepare(instance, Names.pModule, sCommand, pPayload, iPayloadSize, sError);
}

bool SendData(uRawTcpInstance& instance, std::size_t& iBytesSent, int iWindow, std::string& sError) {
    return SocketWrite(instance, iBytesSent, iWindow, sError);
}

// Writes in pieces of PieceSize through a fresh channel; iBytesSent reports what went out.
bool SocketWrite(uRawTcpInstance& instance, std::size_t& iBytesSent, int iWindow, std::string& sError) {
    uTcpChannel channel(instance);
    return StreamTransfer::Write(Transfer(instance, channel), PieceSize, iBytesSent, iWindow, sError);
}

bool RequestData(uRawTcpInstance& instance, DataBuffer& answer, int iWindow, std::string& sError, std::size_t iKeep) {
    // The body of SocketRead, with the answer read into the caller's buffer.
    uTcpChannel channel(instance);
    return StreamTransfer::ReadAnswer(Transfer(instance, channel), answer, iWindow, sError, iKeep);
}

bool SocketRead(uRawTcpInstance& instance, int iWindow, std::string& sError) {
    uTcpChannel channel(instance);
    return StreamTransfer::Read(Transfer(instance, channel), iWindow, sError);
}

bool SocketReadEmpty(uRawTcpInstance& instance, std::string& sError) {
    uTcpChannel channel(instance);
    return StreamTransfer::Drain(Transfer(instance, channel), sError);
}

} // namespace RawTcp
