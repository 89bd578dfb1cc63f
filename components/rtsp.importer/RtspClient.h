// CRtspClient: the RTSP dialogue of a receiver (RFC 2326) on the library's RRTSPSession:
// OPTIONS and DESCRIBE, one SETUP per track, PLAY, keep-alives within the server's session
// time-out, and TEARDOWN.
//
// The URL may carry a user and password ("rtsp://user:secret@camera/stream"); they never
// go into a request line. A Basic challenge is answered by the session itself. A Digest
// challenge is answered here, with the response digest of RFC 2617 computed for every
// request: the session's own Digest form names the user but carries no response, which
// servers refuse.
//
// Every reply must come within the time-out given to the constructor; a server too busy to
// describe (503) is asked again until then. A DESCRIBE body
// that did not arrive with the reply's header block is read up to its Content-Length,
// which may not exceed kMaxDescription. Failures are result codes with a line in why:
// kResultFileOpenFailed when the server cannot be reached or refuses a request,
// kResultFileReadFailed when its reply is missing or not RTSP, kResultInputMetaDataParseFailed
// when the description is too large or cut short.
//
// While media comes interleaved on the connection, requests are posted without waiting for
// their replies, which the interleaved reader passes over.
//
// Belongs to one thread at a time (the application's for describe(), the importer's for
// the rest).
#ifndef CM_COMPONENTS_RTSPIMPORTER_RTSPCLIENT_H
#define CM_COMPONENTS_RTSPIMPORTER_RTSPCLIENT_H

#include <cm/CMRTSP.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace cmcomponents {

class CRtspClient : private ZR::CM::CRTSPSessionDelegate {
public:
    static constexpr std::size_t kMaxDescription = 65536;

    // What a SETUP reply says about the transport.
    struct Transport {
        bool interleaved = false;
        int channels[2] = {-1, -1};   // interleaved: RTP, RTCP
        int serverPorts[2] = {0, 0};  // UDP: RTP, RTCP; 0 when not given
    };

    // An entry of the RTP-Info a PLAY reply carries: the RTP timestamp of the play's start
    // in the stream of a track.
    struct StreamStart {
        std::string url;
        std::uint32_t rtptime = 0;
    };

    CRtspClient(const std::string& url, int timeoutMilliseconds);

    // The URL without user and password.
    const std::string& url() const noexcept { return mUrl; }

    // Connects and asks for the session description: 0 or a result code.
    int describe(std::string& sdp, std::string& why);
    // The URL of a track's (or the session's) control attribute, resolved against the
    // description's base.
    std::string controlUrl(const std::string& control) const;
    // Sets a track up with a Transport header: 0 or a result code. refused is set when the
    // server refused the transport itself (461).
    int setup(const std::string& url, const std::string& transport, Transport& reply, bool& refused,
              std::string& why);
    // Starts the play of the session at url (its aggregate control): 0 or a result code;
    // starts gets the RTP-Info entries that name an rtptime, early the bytes that came
    // after the reply (the first interleaved media).
    int play(const std::string& url, std::vector<StreamStart>& starts,
             std::vector<unsigned char>& early, std::string& why);
    // Sends a keep-alive when one is due; interleaved posts it without waiting.
    void keepAlive(bool interleaved);
    // Ends the session (best effort; posted when interleaved) and forgets its identifier.
    void teardown(bool interleaved);

    // The connection; null before describe().
    ZR::RSocket* socket() const noexcept {
        return mSession ? mSession->getSocket().addr() : nullptr;
    }

private:
    struct Challenge {
        std::string realm;
        std::string nonce;
        std::string opaque;
        std::string algorithm;
        bool qop = false;  // qop "auth" offered
    };

    // A failed connect fails describe(), whatever the system said.
    int connected(ZR::CM::RRTSPSession* session, int result) override;
    // Takes a Digest challenge for exchange() to answer; leaves Basic to the session.
    bool shouldAuthenticate(ZR::CM::RRTSPSession* session, ZR::CM::RRTSPRequest* request,
                            ZR::CM::RRTSPResponse* response) override;

    ZR::RPtr<ZR::CM::RRTSPRequest> makeRequest(const char* method, const std::string& url);
    // Sends the request and reads its reply, answering a Digest challenge once: the reply
    // when its status is 2xx, else null with a result code in result and a line in why.
    ZR::RPtr<ZR::CM::RRTSPResponse> exchange(const char* method, const std::string& url,
                                             const std::vector<std::string>& headers, int& result,
                                             std::string& why);
    std::string digestAuthorization(const char* method, const std::string& url);
    // Reads the rest of a body that did not come with the reply.
    int readBody(std::string& body, int length, std::string& why);
    // Takes the session identifier and time-out of a SETUP reply.
    void noteSession(const ZR::CM::RRTSPResponse& response);

    std::string mUrl;
    std::string mUser;
    std::string mPassword;
    int mTimeout;
    ZR::RPtr<ZR::CM::RRTSPSession> mSession;
    std::string mBase;             // the description's base URL
    std::string mPlayUrl;          // the session's aggregate control, once playing
    unsigned int mLastStatus = 0;  // of the last reply
    std::string mSessionId;        // empty until a SETUP reply names one
    int mSessionTimeout = 60;      // seconds
    bool mGetParameter = false;    // the server takes GET_PARAMETER as a keep-alive
    bool mDigest = false;          // requests carry a Digest authorization
    bool mNewChallenge = false;    // set by a Digest challenge not answered yet
    Challenge mChallenge;
    unsigned int mNonceCount = 0;
    std::chrono::steady_clock::time_point mLastRequest;
};

}  // namespace cmcomponents

#endif
