// ZR::RURI, a parsed URI: "scheme://user:password@host:port/path", or a plain file path.
//
// The parse never fails: whatever the text, the URI keeps it whole (getString()) and fills
// what it can recognise. The kind says what the scheme names, so that the stream factory
// can dispatch on it; a text without a scheme is a plain path of kind 0. The path is kept
// exactly as written, query and fragment included, without percent-decoding, so that
// "file://" followed by any absolute path names that path again.
//
// A value type (copies are independent); reference counted so that it can also be held
// through ZR::RPtr. One thread at a time.
#ifndef ZR_RURI_H
#define ZR_RURI_H

#include <zr/CBuffer.h>
#include <zr/RPtr.h>
#include <zr/RSocket.h>
#include <zrbase/object_refcount.h>

namespace ZR {

class RURI : public zrbase::object_refcount {
public:
    enum Kind {
        kOther = -1,  // a scheme not listed here
        kPath = 0,    // no scheme: a plain path
        kFile = 1,
        kHTTP = 2,
        kHTTPS = 3,
        kRTSP = 4,
        kRTMP = 5,
        kFirewire = 6,
    };

    RURI() = default;
    explicit RURI(const char* text);
    RURI(const RURI& other) = default;
    RURI& operator=(const RURI& other) = default;

    const CString& getString() const noexcept { return mText; }
    // As written; the kind compares it without regard to case.
    const CString& getScheme() const noexcept { return mScheme; }
    const CString& getUser() const noexcept { return mUser; }
    const CString& getPassword() const noexcept { return mPassword; }
    // Without the brackets of an IPv6 literal.
    const CString& getHost() const noexcept { return mHost; }
    // The port written in the URI, else the usual port of the scheme (80, 443, 554, 1935),
    // else 0. A port that is not a number from 0 to 65535 counts as absent.
    int getPort() const noexcept { return mPort; }
    const CString& getPath() const noexcept { return mPath; }
    int getKind() const noexcept { return mKind; }

    // A new, not yet connected IPv4 stream socket to host and port; empty when the URI
    // names no host or no port.
    RPtr<RSocket> getSocket() const;

private:
    // Fills user, password and host from "user:password@host:port"; returns the port, or
    // -1 when none is written or it is not a valid number.
    int parseAuthority(const char* begin, const char* end);

    CString mText;
    CString mScheme;
    CString mUser;
    CString mPassword;
    CString mHost;
    int mPort = 0;
    CString mPath;
    int mKind = kPath;
};

}  // namespace ZR

#endif
