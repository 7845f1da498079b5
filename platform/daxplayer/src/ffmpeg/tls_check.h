// Why an https server was refused: once FFmpeg failed to open an https url with the
// certificate checks on, a handshake of the engine's own with GnuTLS (the library
// FFmpeg's TLS layer uses here, with the same trust: the system's CA store or the CA file)
// tells what was wrong with the certificate: its kind as a code, and GnuTLS's words.
// Pure; runs on whichever thread opened the input (the engine's, or the reader's for a
// nested input).
#pragma once

#include <string>

namespace dax::ff {

// Why `url` (https://host[:port]/...) was refused: `code`, one of the core's TLS codes
// (daxplayer_msg.h) by the kind of the certificate's problem, and `why`, the problem as
// GnuTLS states it ("The certificate is NOT trusted. The certificate issuer is unknown.")
// or the handshake's failure. Code 0 when the handshake and the checks pass, or no
// connection could be made within `timeout_ms`. `ca_file` empty trusts the system's store;
// `verify_host` empty checks the url's host.
struct TlsRefusal {
  int code = 0;
  std::string why;
};

TlsRefusal tls_refusal(const std::string &url, const std::string &ca_file, const std::string &verify_host,
                       int timeout_ms);

}  // namespace dax::ff
