// The ONC RPC messages against libtirpc's own XDR encoder, and the reply checks against
// replies that libtirpc encodes (and some that it would never send).
#include "transport/RpcVxi.h"

#include "vxi11.h" // rpcgen structures of the VXI-11 core channel

#include <rpc/pmap_prot.h>
#include <rpc/rpc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One call as libtirpc encodes it: call header (AUTH_NONE) and the arguments.
Bytes EncodeCall(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, xdrproc_t args,
                 void* pArgs) {
    // Room for 64 KiB; xdr_getpos afterwards trims the buffer to the bytes actually written, so
    // the largest call here, the 1001-byte write, fits with room to spare.
    Bytes buffer(1 << 16);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buffer.data()), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    rpc_msg msg{};
    msg.rm_xid = xid;
    msg.rm_direction = CALL;
    msg.rm_call.cb_rpcvers = 2;
    msg.rm_call.cb_prog = prog;
    msg.rm_call.cb_vers = vers;
    msg.rm_call.cb_proc = proc;
    // AUTH_NONE with an empty body takes two words each for cred and verf, so the call header is
    // 40 bytes: xid, direction, RPC version, program, version and procedure, then those four
    // words.
    msg.rm_call.cb_cred = _null_auth;
    msg.rm_call.cb_verf = _null_auth;
    EXPECT_TRUE(xdr_callmsg(&x, &msg));
    EXPECT_TRUE(args(&x, pArgs));
    buffer.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return buffer;
}

// Our message without its record mark; checks that the mark is a last fragment of that length.
Bytes Body(const RpcVxi::uRpc& rpc) {
    // The mark's high bit flags the last fragment and its low 31 bits count only the body behind
    // it, e.g. a 60-byte GetPort message must start with 0x80000038; this differs from the reply
    // mark built by Encode, which counts itself too.
    EXPECT_GE(rpc.iRpcDataSize, 4u);
    const std::uint8_t* p = rpc.pRpcData.data();
    const std::uint32_t mark = (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    EXPECT_EQ(mark, 0x80000000u | static_cast<std::uint32_t>(rpc.iRpcDataSize - 4));
    return Bytes(p + 4, p + rpc.iRpcDataSize);
}

// A reply as libtirpc encodes it, with the record mark our transport puts in front (its length
// counts the whole reply, the mark included).
Bytes Encode(rpc_msg& msg, std::size_t iRoom) {
    // The first four bytes are kept free for the mark, which is only known once libtirpc has
    // encoded the reply behind it.
    Bytes buffer(iRoom);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buffer.data() + 4), static_cast<u_int>(buffer.size() - 4), XDR_ENCODE);
    // The direction is set here, so EncodeAccepted and EncodeDenied leave it out; xdr_replymsg
    // then writes xid, direction and reply state before the accepted or denied part.
    msg.rm_direction = REPLY;
    EXPECT_TRUE(xdr_replymsg(&x, &msg));
    // A create_link reply is 24 header bytes plus 16 result bytes, so length is 40 + 4 = 44 and
    // the mark 0x8000002C.
    const std::uint32_t length = xdr_getpos(&x) + 4;
    xdr_destroy(&x);
    buffer.resize(length);
    const std::uint32_t mark = 0x80000000u | length;
    // Written most significant byte first, as XDR orders every word.
    for (int i = 0; i < 4; ++i) buffer[i] = static_cast<std::uint8_t>(mark >> (24 - 8 * i));
    return buffer;
}

// Defaults give a null verifier and SUCCESS; libtirpc encodes the results through the given
// procedure only for SUCCESS, so other states carry no result words.
Bytes EncodeAccepted(std::uint32_t xid, xdrproc_t results, void* pResults, opaque_auth verf = _null_auth,
                     accept_stat stat = SUCCESS) {
    rpc_msg msg{};
    msg.rm_xid = xid;
    msg.rm_reply.rp_stat = MSG_ACCEPTED;
    msg.acpted_rply.ar_verf = verf;
    msg.acpted_rply.ar_stat = stat;
    msg.acpted_rply.ar_results.where = static_cast<caddr_t>(pResults);
    msg.acpted_rply.ar_results.proc = results;
    return Encode(msg, 1 << 16);
}

// 256 bytes suffice, as a denied reply is at most six words: xid, direction, reply state, reject
// state and the low and high version.
Bytes EncodeDenied(std::uint32_t xid, reject_stat stat, std::uint32_t low, std::uint32_t high, auth_stat why) {
    rpc_msg msg{};
    msg.rm_xid = xid;
    msg.rm_reply.rp_stat = MSG_DENIED;
    msg.rjcted_rply.rj_stat = stat;
    if (stat == RPC_MISMATCH) {
        msg.rjcted_rply.rj_vers.low = low;
        msg.rjcted_rply.rj_vers.high = high;
    } else {
        msg.rjcted_rply.rj_why = why;
    }
    return Encode(msg, 256);
}

// Buffer and received size are set equal here; the tests that need a buffer longer than what
// arrived set them apart by hand.
void SetReply(RpcVxi::uRpc& rpc, const Bytes& reply) {
    rpc.pRpcDataReply.assign(reply.data(), reply.size());
    rpc.iRpcDataReplySize = reply.size();
}

// Each call RpcVxi builds is compared, without its record mark, with what libtirpc encodes from
// the matching rpcgen structure, so any difference in order, padding or value fails.
TEST(RpcVxiTest, CallsAreByteIdenticalToLibtirpc) {
    std::string sError;
    RpcVxi::uRpc rpc;

    ASSERT_TRUE(RpcVxi::CreateRpcDataGetPort(rpc, sError));
    EXPECT_EQ(rpc.iRpcDataSize, 60u);
    // The port mapper query asks for the core channel's program and version over TCP, with the
    // port field 0; on this fresh uRpc the call is expected with xid 1.
    pmap getport{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    EXPECT_EQ(Body(rpc), EncodeCall(1, PMAPPROG, PMAPVERS, PMAPPROC_GETPORT, (xdrproc_t)xdr_pmap, &getport));

    // Name lengths 5, 8 and 1 need 3, 0 and 3 pad bytes after the string.
    for (const char* name : {"inst0", "gpib0,12", "x"}) {
        rpc.sDevice = name;
        rpc.fLockDevice = true;
        rpc.iLockTimeout = 1234;
        ASSERT_TRUE(RpcVxi::CreateRpcDataVxiCreateLink(rpc, sError));
        Create_LinkParms link{1, 1, 1234, const_cast<char*>(name)};
        // The xid is read back from rpc after building, because each Create call advances it
        // before writing.
        EXPECT_EQ(Body(rpc), EncodeCall(static_cast<std::uint32_t>(rpc.iXId), DEVICE_CORE, DEVICE_CORE_VERSION, 10,
                                        (xdrproc_t)xdr_Create_LinkParms, &link))
            << name;
    }

    rpc.iLid = 7;
    rpc.iIoTimeout = 3000;
    rpc.iLockTimeout = 2000;
    // The two flags together must give 0x88, the flags value handed to libtirpc's structure below.
    rpc.iFlags = RpcVxi::FlagEnd | RpcVxi::FlagTermCharSet;
    // Sizes 0, 1, 4, 10 and 1001 cover no data and 3, 0, 2 and 3 pad bytes.
    for (std::size_t size : {0u, 1u, 4u, 10u, 1001u}) {
        Bytes data(size);
        // i * 13 + 1 gives varying bytes, so a shifted, dropped or zeroed byte changes the
        // comparison.
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
        rpc.pWriteData = data.data();
        rpc.iWriteSize = size;
        ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDeviceWrite(rpc, sError));
        Device_WriteParms write{7, 3000, 2000, 0x88, {static_cast<u_int>(size), reinterpret_cast<char*>(data.data())}};
        EXPECT_EQ(Body(rpc), EncodeCall(static_cast<std::uint32_t>(rpc.iXId), DEVICE_CORE, DEVICE_CORE_VERSION, 11,
                                        (xdrproc_t)xdr_Device_WriteParms, &write))
            << size;
    }

    rpc.iRequestSize = 0x200000;
    rpc.iTermChar = 10;
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDeviceRead(rpc, sError));
    // 68 = 4 mark + 40 header + six argument words of 4 bytes.
    EXPECT_EQ(rpc.iRpcDataSize, 68u);
    Device_ReadParms read{7, 0x200000, 3000, 2000, 0x88, 10};
    EXPECT_EQ(Body(rpc), EncodeCall(static_cast<std::uint32_t>(rpc.iXId), DEVICE_CORE, DEVICE_CORE_VERSION, 12,
                                    (xdrproc_t)xdr_Device_ReadParms, &read));

    // The generic parameters list lock timeout before I/O timeout, the reverse of the write and
    // read parameters, yet the same fields of rpc feed both.
    Device_GenericParms generic{7, 0x88, 2000, 3000};
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDeviceRemote(rpc, sError));
    EXPECT_EQ(rpc.iRpcDataSize, 60u);
    EXPECT_EQ(Body(rpc), EncodeCall(static_cast<std::uint32_t>(rpc.iXId), DEVICE_CORE, DEVICE_CORE_VERSION, 16,
                                    (xdrproc_t)xdr_Device_GenericParms, &generic));
    // The local call takes the same arguments; only the procedure number differs.
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDeviceLocal(rpc, sError));
    EXPECT_EQ(Body(rpc), EncodeCall(static_cast<std::uint32_t>(rpc.iXId), DEVICE_CORE, DEVICE_CORE_VERSION, 17,
                                    (xdrproc_t)xdr_Device_GenericParms, &generic));

    Device_Link lid = 7;
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDestroyLink(rpc, sError));
    // The only argument is the link id: 4 + 40 + 4 = 48.
    EXPECT_EQ(rpc.iRpcDataSize, 48u);
    EXPECT_EQ(Body(rpc), EncodeCall(static_cast<std::uint32_t>(rpc.iXId), DEVICE_CORE, DEVICE_CORE_VERSION, 23,
                                    (xdrproc_t)xdr_Device_Link, &lid));
    // The abort channel's one call (program DEVICE_ASYNC, device_abort).
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDeviceAbort(rpc, sError));
    // The link id 7 still set in rpc is the abort call's only argument.
    EXPECT_EQ(Body(rpc), EncodeCall(static_cast<std::uint32_t>(rpc.iXId), 0x0607B0, 1, 1, (xdrproc_t)xdr_Device_Link,
                                    &lid));
}

TEST(RpcVxiTest, MessageSizesAndTheUnmarkedGetPort) {
    std::string sError;
    RpcVxi::uRpc rpc;
    rpc.sDevice = "inst0";
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiCreateLink(rpc, sError));
    // 4 mark + 40 header + three words + length word + "inst0" padded from 5 to 8 bytes = 68; the
    // three pad bytes are checked to be zero.
    EXPECT_EQ(rpc.iRpcDataSize, 68u);
    EXPECT_EQ(Bytes(rpc.pRpcData.data() + 65, rpc.pRpcData.data() + 68), Bytes(3, 0)); // padding
    rpc.sDevice = "inst0123";
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiCreateLink(rpc, sError));
    // Eight characters need no padding, so the size stays at 68.
    EXPECT_EQ(rpc.iRpcDataSize, 68u);

    rpc.pWriteData = nullptr;
    rpc.iWriteSize = 0;
    // A null pointer is accepted with size 0: 4 + 40 + four words + a length word of 0 = 64.
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDeviceWrite(rpc, sError));
    EXPECT_EQ(rpc.iRpcDataSize, 64u);
    EXPECT_EQ(rpc.pRpcData[63], 0); // length word 0

    rpc.iWriteSize = 3;
    // A non-zero size with a null pointer fails.
    EXPECT_FALSE(RpcVxi::CreateRpcDataVxiDeviceWrite(rpc, sError));
    EXPECT_EQ(sError, "RpcVxi::CreateRpcDataVxiDeviceWrite: Der Speicher für die zu sendenden Payload-Daten ist Null.");

    // The search's broadcast: no record mark, 56 bytes starting with the xid.
    RpcVxi::uRpc udp;
    // Without record marking the call starts directly with the xid and is 4 bytes shorter than the
    // 60-byte TCP form.
    udp.fRecordMarking = false;
    ASSERT_TRUE(RpcVxi::CreateRpcDataGetPort(udp, sError));
    EXPECT_EQ(udp.iRpcDataSize, 56u);
    pmap getport{DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, 0};
    EXPECT_EQ(Bytes(udp.pRpcData.data(), udp.pRpcData.data() + 56),
              EncodeCall(1, PMAPPROG, PMAPVERS, PMAPPROC_GETPORT, (xdrproc_t)xdr_pmap, &getport));
}

TEST(RpcVxiTest, TransactionIdsCountUpWrapAndSkipZero) {
    // The next xid adds one: 0x7FFFFFFF wraps to the smallest 32-bit value, and -1 skips 0 to give
    // 1.
    EXPECT_EQ(RpcVxi::GetNextXId(0), 1);
    EXPECT_EQ(RpcVxi::GetNextXId(1), 2);
    EXPECT_EQ(RpcVxi::GetNextXId(0x7FFFFFFF), -0x80000000LL);
    EXPECT_EQ(RpcVxi::GetNextXId(-1), 1);
    // Padding brings a length up to the next multiple of four: 5 needs 3, 8 needs none.
    EXPECT_EQ(RpcVxi::GetPaddingSize(5), 3u);
    EXPECT_EQ(RpcVxi::GetPaddingSize(8), 0u);

    std::string sError;
    RpcVxi::uRpc rpc;
    // On a fresh uRpc every built call advances iXId first, so the first three calls carry 1, 2
    // and 3.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDestroyLink(rpc, sError));
        EXPECT_EQ(rpc.iXId, i);
    }
    rpc.iXId = 0x7FFFFFFF;
    ASSERT_TRUE(RpcVxi::CreateRpcDataVxiDestroyLink(rpc, sError));
    EXPECT_EQ(rpc.iXId, -0x80000000LL);
    // Byte 4 is the xid's high byte behind the mark; 0x80 shows the wrapped xid goes out as
    // 0x80000000.
    EXPECT_EQ(rpc.pRpcData[4], 0x80);
}

TEST(RpcVxiTest, AcceptedRepliesAreReadWithinTheBytesReceived) {
    std::string sError;
    RpcVxi::uRpc rpc;
    rpc.iXId = 5;

    // Error 0, link id 42, abort port 1025 and maximum receive size 4096.
    Create_LinkResp link{0, 42, 1025, 4096};
    SetReply(rpc, EncodeAccepted(5, (xdrproc_t)xdr_Create_LinkResp, &link));
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError)) << sError;
    // 28 = 4 mark + xid, direction, reply state, verifier flavor, verifier length and accept
    // state; the result is the four 4-byte words of the create_link reply.
    EXPECT_EQ(rpc.iResultOffset, 28u);
    EXPECT_EQ(rpc.iResultSize, 16u);
    ASSERT_TRUE(RpcVxi::GetVxiCreateLinkData(rpc, sError));
    EXPECT_EQ(rpc.iLid, 42);
    EXPECT_EQ(rpc.iAbortPort, 1025u);
    EXPECT_EQ(rpc.iMaxRecvSize, 4096u);

    // A verifier with a body (6 bytes, padded to 8) shifts the results; they are still found.
    char body[6] = {1, 2, 3, 4, 5, 6};
    // The verifier body has to be skipped by its padded length; the results then start 8 bytes
    // later, at 36.
    opaque_auth verf{AUTH_SHORT, body, 6};
    SetReply(rpc, EncodeAccepted(5, (xdrproc_t)xdr_Create_LinkResp, &link, verf));
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError)) << sError;
    EXPECT_EQ(rpc.iResultOffset, 36u);
    ASSERT_TRUE(RpcVxi::GetVxiCreateLinkData(rpc, sError));
    EXPECT_EQ(rpc.iLid, 42);

    // A device_read reply: reason and data.
    char data[] = "1.2345E+00\n";
    // Error 0, reason 4 and 11 data bytes, padded to 12: a result of 24 bytes.
    Device_ReadResp readResp{0, 4, {11, data}};
    SetReply(rpc, EncodeAccepted(5, (xdrproc_t)xdr_Device_ReadResp, &readResp));
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
    // The read data is not copied; iReadOffset and iReadSize point into the reply buffer.
    ASSERT_EQ(RpcVxi::GetVxiDeviceReadData(rpc, sError), 11u);
    EXPECT_EQ(rpc.iReason, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rpc.pRpcDataReply.data() + rpc.iReadOffset), rpc.iReadSize),
              "1.2345E+00\n");

    Device_WriteResp writeResp{0, 10};
    SetReply(rpc, EncodeAccepted(5, (xdrproc_t)xdr_Device_WriteResp, &writeResp));
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
    // After the error word the write reply carries one value, the 10 given here.
    EXPECT_EQ(RpcVxi::GetReplyValue(rpc, sError), 10u);
}

TEST(RpcVxiTest, RepliesThatLieAboutTheirLengthsFail) {
    std::string sError;
    RpcVxi::uRpc rpc;
    rpc.iXId = 5;

    // A device_read reply announcing 4 GiB - 1 data bytes with 11 present.
    char data[] = "1.2345E+00\n";
    Device_ReadResp readResp{0, 4, {11, data}};
    Bytes reply = EncodeAccepted(5, (xdrproc_t)xdr_Device_ReadResp, &readResp);
    // Bytes 36 to 39 are the data length word: result offset 28 plus the error and reason words.
    reply[36] = reply[37] = reply[38] = reply[39] = 0xFF; // the data length word
    SetReply(rpc, reply);
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
    // A failed read reports 0 bytes and leaves iReadSize at 0.
    EXPECT_EQ(RpcVxi::GetVxiDeviceReadData(rpc, sError), 0u);
    EXPECT_EQ(rpc.iReadSize, 0u);
    EXPECT_EQ(sError, "RpcVxi::GetVxiDeviceReadData: Die angegebene Datenlänge ist größer als die empfangenen Daten. "
                      "iDataLength = 4294967295 - iResultSize = 24");

    // A length word that overstates the bytes behind it by less than the 12 bytes of error,
    // reason and length words: the result size covers it, the bytes after the word do not.
    // 11 data bytes and one pad byte follow the word; 12 is still within the reply.
    for (std::uint8_t iLength : {13, 16, 23, 24}) {
        // The data starts at 40 and the result ends at 28 + 24 = 52, so 12 bytes lie behind the
        // length word; 23 and 24 still fail although they do not exceed the result size of 24.
        reply = EncodeAccepted(5, (xdrproc_t)xdr_Device_ReadResp, &readResp);
        reply[36] = reply[37] = reply[38] = 0;
        reply[39] = iLength;
        SetReply(rpc, reply);
        ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
        EXPECT_EQ(RpcVxi::GetVxiDeviceReadData(rpc, sError), 0u) << int(iLength);
        EXPECT_EQ(rpc.iReadSize, 0u);
        EXPECT_EQ(sError, "RpcVxi::GetVxiDeviceReadData: Die angegebene Datenlänge ist größer als die empfangenen "
                          "Daten. iDataLength = " +
                              std::to_string(iLength) + " - iResultSize = 24");
    }
    // The reply from the loop's last pass is reused; 12 is the largest length that fits, the 11
    // data bytes plus their pad byte.
    reply[39] = 12;
    SetReply(rpc, reply);
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_EQ(RpcVxi::GetVxiDeviceReadData(rpc, sError), 12u);
    // With that length the data ends exactly where the results end.
    EXPECT_EQ(rpc.iReadOffset + rpc.iReadSize, rpc.iResultOffset + rpc.iResultSize);

    // A create_link reply cut after the error word: the missing words are not read.
    Create_LinkResp link{0, 42, 1025, 4096};
    reply = EncodeAccepted(5, (xdrproc_t)xdr_Create_LinkResp, &link);
    // Dropping 8 bytes removes the abort port and maximum receive size; byte 3 rewrites the mark's
    // low byte to the new length 36, so the mark still matches.
    reply.resize(reply.size() - 8);
    reply[3] = static_cast<std::uint8_t>(reply.size());
    SetReply(rpc, reply);
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_FALSE(RpcVxi::GetVxiCreateLinkData(rpc, sError));
    // The lid word did arrive, yet iLid stays 0: nothing is taken from a reply that is too short.
    EXPECT_EQ(rpc.iLid, 0);
    EXPECT_NE(sError.find("RpcVxi::GetVxiCreateLinkData: Es sind nicht genügend Daten vorhanden"), std::string::npos);

    // A mark that announces more than arrived (the buffer may be larger than what arrived).
    reply = EncodeAccepted(5, (xdrproc_t)xdr_Create_LinkResp, &link);
    // The reserve leaves the buffer larger than the data, so the check has to use
    // iRpcDataReplySize; one byte short of the mark's 44 fails.
    rpc.pRpcDataReply.reserve(4096);
    rpc.pRpcDataReply.assign(reply.data(), reply.size());
    rpc.iRpcDataReplySize = reply.size() - 1;
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_EQ(sError, "RpcVxi::CheckRpcDataSize: Es sind nicht genügend Daten vorhanden - die angegebene Länge im "
                      "Header ist größer als der Datenbuffer. iDataLength = 44 - iDataBufferSize = 43");
    // The earlier successful check had set iResultOffset to 28; the failed check leaves it at 0.
    EXPECT_EQ(rpc.iResultOffset, 0u);

    // Only the mark and a word: no header to read.
    SetReply(rpc, Bytes{0x80, 0, 0, 8, 0, 0, 0, 5});
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_EQ(sError, "RpcVxi::CheckRpcDataSize: Es sind nicht genügend Daten vorhanden - die Antwort ist kürzer als "
                      "der RPC-Kopf. iDataLength = 4");
    // A bare mark leaves no bytes behind it.
    SetReply(rpc, Bytes{0x80, 0, 0, 4});
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_EQ(sError,
              "RpcVxi::CheckRpcDataSize: Es sind nicht genügend Daten vorhanden - kleiner als #iRecordMarkingHeaderLength.");

    // A verifier length beyond the reply.
    reply = EncodeAccepted(5, (xdrproc_t)xdr_Create_LinkResp, &link);
    // Bytes 20 and 21 are the high bytes of the verifier length word (mark, xid, direction, reply
    // state and flavor occupy 0 to 19), giving a length far beyond the reply.
    reply[20] = reply[21] = 0x7F;
    SetReply(rpc, reply);
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_NE(sError.find("RpcVxi::CheckRpcDataAcceptState: Es sind nicht genügend Daten vorhanden"), std::string::npos);

    RpcVxi::uRpc empty;
    // A uRpc that never received a reply has no reply buffer, and the check names that.
    EXPECT_FALSE(RpcVxi::CheckRpcData(empty, sError));
    EXPECT_EQ(sError, "RpcVxi::CheckRpcDataSize: Der übergebene Zeiger für die Daten *uRpc\\pRpcDataReply ist Null.");
}

TEST(RpcVxiTest, ReplyStatesAndDeviceErrorsGiveTheirTexts) {
    std::string sError;
    RpcVxi::uRpc rpc;
    Device_Error ok{0};

    rpc.iXId = 0; // no call built yet: any xid passes
    SetReply(rpc, EncodeAccepted(0x1234ABCD, (xdrproc_t)xdr_Device_Error, &ok));
    EXPECT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
    // An xid off by one fails; both values appear in hex with a $ in front.
    rpc.iXId = 0x1234ABCE;
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_EQ(sError, "RpcVxi::CheckRpcDataXId: Die XID stimmt nicht mit den empfangenen Daten überein. iXId = "
                      "$1234ABCE - iDataXId = $1234ABCD");

    rpc.iXId = 9;
    // The denied text is followed, after CRLF, by the reject reason with the supported version
    // range.
    SetReply(rpc, EncodeDenied(9, RPC_MISMATCH, 2, 2, AUTH_OK));
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_EQ(sError, "RpcVxi::CheckRpcDataAccept: Die Anfrage wurde vom Instrument nicht akzeptiert. iReplyState = "
                      "Denied\r\nRpcVxi::CheckRpcDataReject: Die RPC-Version wird nicht unterstützt. Unterstützt wird "
                      "die Version 2 bis 2.");
    SetReply(rpc, EncodeDenied(9, AUTH_ERROR, 0, 0, AUTH_TOOWEAK));
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_NE(sError.find("\r\nRpcVxi::CheckRpcDataReject: Ungültige Authentifizierung. AuthError = 5 - TooWeak"),
              std::string::npos);

    // The cast through a plain function pointer lets xdr_void stand as an xdrproc_t; PROC_UNAVAIL
    // carries no result words.
    SetReply(rpc, EncodeAccepted(9, (xdrproc_t)(void (*)())xdr_void, nullptr, _null_auth, PROC_UNAVAIL));
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_EQ(sError, "RpcVxi::CheckRpcDataAcceptState: Die Anfrage wurde vom Instrument nicht ausgeführt. "
                      "AcceptState = ProcUnavail");

    // A call instead of a reply.
    Bytes call = EncodeAccepted(9, (xdrproc_t)xdr_Device_Error, &ok);
    // Byte 11 is the low byte of the direction word (mark 0 to 3, xid 4 to 7), so setting it to 0
    // turns the reply into a call.
    call[11] = 0;
    SetReply(rpc, call);
    EXPECT_FALSE(RpcVxi::CheckRpcData(rpc, sError));
    EXPECT_EQ(sError, "RpcVxi::CheckRpcDataType: Die Daten enthalten keine RPC-Antwort. iMessageType = Call");

    Device_Error e2{2};
    SetReply(rpc, EncodeAccepted(9, (xdrproc_t)xdr_Device_Error, &e2));
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
    // Error code 2 has no text in the error table, so the message shows (Unknown).
    EXPECT_FALSE(RpcVxi::CheckVxiDestroyLinkData(rpc, sError));
    EXPECT_EQ(sError, "RpcVxi::CheckVxiDataErrorCode: Die VXI-Daten wurden mit einem Fehlercode empfangen. "
                      "iErrorCode = (Unknown)");
    Device_ReadResp timedOut{15, 0, {0, nullptr}};
    SetReply(rpc, EncodeAccepted(9, (xdrproc_t)xdr_Device_ReadResp, &timedOut));
    ASSERT_TRUE(RpcVxi::CheckRpcData(rpc, sError));
    // A read reply with error 15 returns 0 bytes and puts the error text in sError.
    EXPECT_EQ(RpcVxi::GetVxiDeviceReadData(rpc, sError), 0u);
    EXPECT_EQ(sError, "RpcVxi::CheckVxiDataErrorCode: Die VXI-Daten wurden mit einem Fehlercode empfangen. "
                      "iErrorCode = IO Time Out");
}

TEST(RpcVxiTest, GetPortRepliesOverTcpAndUdp) {
    std::string sError;
    RpcVxi::uRpc rpc;
    ASSERT_TRUE(RpcVxi::CreateRpcDataGetPort(rpc, sError));
    // The replies use xid 1, the one the GetPort call was built with; ports from 1 to 65535 come
    // back as the port.
    for (u_long port : {1ul, 1024ul, 65535ul}) {
        SetReply(rpc, EncodeAccepted(1, (xdrproc_t)xdr_u_long, &port));
        EXPECT_EQ(RpcVxi::GetRpcDataGetPort(rpc, sError), static_cast<int>(port));
    }
    // 0 and 65536 lie outside the port range and give 0 with an error text.
    for (u_long port : {0ul, 65536ul}) {
        SetReply(rpc, EncodeAccepted(1, (xdrproc_t)xdr_u_long, &port));
        EXPECT_EQ(RpcVxi::GetRpcDataGetPort(rpc, sError), 0);
        EXPECT_EQ(sError, "RpcVxi::CheckRpcDataGetPort: Der empfangene Port ist nicht gültig. Port = " +
                              std::to_string(port));
    }
    // A reply without its port word.
    SetReply(rpc, EncodeAccepted(1, (xdrproc_t)(void (*)())xdr_void, nullptr));
    EXPECT_EQ(RpcVxi::GetRpcDataGetPort(rpc, sError), 0);

    // Over UDP there is no record mark.
    RpcVxi::uRpc udp;
    udp.fRecordMarking = false;
    ASSERT_TRUE(RpcVxi::CreateRpcDataGetPort(udp, sError));
    u_long port = 4321;
    Bytes reply = EncodeAccepted(1, (xdrproc_t)xdr_u_long, &port);
    // Dropping the first four bytes removes the mark, giving the reply as it arrives without
    // record marking.
    SetReply(udp, Bytes(reply.begin() + 4, reply.end()));
    EXPECT_EQ(RpcVxi::GetRpcDataGetPort(udp, sError), 4321);
}

// 29 is the last code with a text; 30 and -1 lie outside the table and both give (Unknown).
TEST(RpcVxiTest, TextTables) {
    EXPECT_EQ(RpcVxi::GetVxiErrorText(0), "No Error");
    EXPECT_EQ(RpcVxi::GetVxiErrorText(29), "Channel Already Established");
    EXPECT_EQ(RpcVxi::GetVxiErrorText(30), "(Unknown)");
    EXPECT_EQ(RpcVxi::GetVxiErrorText(-1), "(Unknown)");
    EXPECT_EQ(RpcVxi::GetAuthErrorText(14), "RPCsecGSSContextProblem");
    EXPECT_EQ(RpcVxi::GetAcceptStateText(5), "SystemErr");
    EXPECT_EQ(RpcVxi::GetRejectStateText(2), "(Unknown)");
    EXPECT_EQ(RpcVxi::GetReplyStateText(1), "Denied");
    EXPECT_EQ(RpcVxi::GetMessageTypeText(1), "Reply");
}

} // namespace
