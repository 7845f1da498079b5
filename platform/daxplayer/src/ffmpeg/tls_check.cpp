// The engine's own handshake with a refused https server; see ffmpeg/tls_check.h.
#include "ffmpeg/tls_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "daxplayer_msg.h"
#include "ffmpeg/av.h"

namespace dax::ff {
namespace {

// A TCP connection to host:port within `timeout_ms`, or -1.
int connect_to(const char *host, int port, int timeout_ms) {
  // The zeroed family is AF_UNSPEC, so the lookup may give IPv6 and IPv4 addresses alike; the loop
  // below tries them in the resolver's order and stops at the first that connects.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    bool up = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
    // attempt fails too, so poll alone proves nothing: SO_ERROR must also read 0.
    if (!up && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      up = poll(&p, 1, timeout_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!up) {
      close(fd);
      // Back to -1, or the loop would stop here and return a closed descriptor.
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // GnuTLS's time-out bounds it now
  return fd;
}

bool is_ip(const char *host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// The kind of a certificate's problem, by what says most about it when there are several:
// a certificate nobody vouches for says nothing of its dates or names.
int refusal_kind(unsigned status) {
  // Several bits may be set at once and the first test that matches wins: an expired certificate
  // from an unknown issuer gives DAXP_ERROR_TLS_UNTRUSTED, not DAXP_ERROR_TLS_EXPIRED.
  if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA | GNUTLS_CERT_SIGNER_CONSTRAINTS_FAILURE))
    return DAXP_ERROR_TLS_UNTRUSTED;
  if (status & (GNUTLS_CERT_EXPIRED | GNUTLS_CERT_NOT_ACTIVATED)) return DAXP_ERROR_TLS_EXPIRED;
  if (status & GNUTLS_CERT_UNEXPECTED_OWNER) return DAXP_ERROR_TLS_WRONG_HOST;
  return DAXP_ERROR_TLS_OTHER;
}

// Closes the socket on every return path. It is declared before the credentials and the session,
// so it is destroyed after them and the session never outlives its descriptor.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

// Connects over plain TCP, has GnuTLS check the certificate within the handshake, then turns the
// outcome into a code and words. A step that fails without telling anything about the server (no
// connection, no memory for a session) returns code 0, as a handshake that passes does.
TlsRefusal tls_refusal(const std::string &url, const std::string &ca_file, const std::string &verify_host,
                       int timeout_ms) {
  char proto[16], host[256], path[8];
  int port = -1;
  av_url_split(proto, sizeof proto, nullptr, 0, host, sizeof host, &port, path, sizeof path, url.c_str());
  if (std::strcmp(proto, "https") != 0 || host[0] == '\0') return {};
  // The port stays -1 when the url names none.
  if (port < 0) port = 443;
  Closer sock{connect_to(host, port, timeout_ms)};
  if (sock.fd < 0) return {};

  gnutls_certificate_credentials_t cred = nullptr;
  if (gnutls_certificate_allocate_credentials(&cred) < 0) return {};
  std::unique_ptr<gnutls_certificate_credentials_st, void (*)(gnutls_certificate_credentials_t)> cred_owner(
      cred, gnutls_certificate_free_credentials);
  // Both calls return the number of certificates loaded, or a negative code. Zero is no error to
  // GnuTLS, but with nothing to trust every server would look untrusted, so it is reported apart.
  int r = ca_file.empty() ? gnutls_certificate_set_x509_system_trust(cred)
                          : gnutls_certificate_set_x509_trust_file(cred, ca_file.c_str(), GNUTLS_X509_FMT_PEM);
  if (r < 0) return {DAXP_ERROR_TLS_OTHER, std::string("the CA file could not be read: ") + gnutls_strerror(r)};
  if (r == 0)
    return {DAXP_ERROR_TLS_OTHER,
            ca_file.empty() ? "the system's CA store is empty" : "the CA file holds no certificate"};

  gnutls_session_t session = nullptr;
  if (gnutls_init(&session, GNUTLS_CLIENT) < 0) return {};
  // Declared after cred_owner so that it is freed first: the session refers to the credentials and
  // does not copy them.
  std::unique_ptr<gnutls_session_int, void (*)(gnutls_session_t)> session_owner(session, gnutls_deinit);
  const std::string name = verify_host.empty() ? host : verify_host;
  if (gnutls_set_default_priority(session) < 0 || gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, cred) < 0)
    return {};
  // A server name is sent for a host name only, as FFmpeg's TLS layer sends it.
  if (!is_ip(host)) (void)gnutls_server_name_set(session, GNUTLS_NAME_DNS, host, std::strlen(host));
  // Makes the check part of the handshake, which then fails with
  // GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR. GnuTLS keeps the pointer, so `name` must live until
  // the handshake is over.
  gnutls_session_set_verify_cert(session, name.c_str(), 0);
  gnutls_transport_set_int(session, sock.fd);
  gnutls_handshake_set_timeout(session, unsigned(timeout_ms));
  // Codes that are not fatal, such as an interrupted call or a warning alert, only ask for another
  // call; running out of time is fatal and ends the loop.
  do {
    r = gnutls_handshake(session);
  } while (r < 0 && gnutls_error_is_fatal(r) == 0);
  if (r >= 0) {
    (void)gnutls_bye(session, GNUTLS_SHUT_WR);
    return {};
  }
  if (r != GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR)
    return {DAXP_ERROR_TLS_OTHER, std::string("the TLS handshake failed: ") + gnutls_strerror(r)};
  const unsigned status = gnutls_session_get_verify_cert_status(session);
  TlsRefusal out{refusal_kind(status), ""};
  gnutls_datum_t text{};
  // Without GnuTLS's words (out of memory) the kind still tells.
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) < 0) return out;
  // The text is GnuTLS's allocation: copied by its size, then given back with gnutls_free.
  out.why.assign(reinterpret_cast<const char *>(text.data), text.size);
  gnutls_free(text.data);
  return out;
}

}  // namespace dax::ff
