/*
 * Makes a CA and a server certificate in memory with OpenSSL, then serves HTTPS with them on a
 * loopback port from a background thread. MakeThrowawayCa goes through key, certificate,
 * extensions and signature in that order and passes the results on as PEM text, which the
 * TlsServer constructor parses back. Handlers are added through Http() before Start(), which picks
 * the port, so Port() and BaseUrl() mean something only after it. Gzip and SilentServer stand
 * apart: one prepares compressed reply bodies, the other holds a listening socket that is not
 * accepted from.
 */
#include "tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <stdexcept>

#include "kinet/filesystem.h"

namespace Kinet::Net::Testing {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("TLS material: ") + what); }

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr makeKey() {
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!key) fail("key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The subject in the context is what lets "hash" be worked out from the certificate's own
    // public key, so the key must be set before that extension is added.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("extension");
    // X509_add_ext appends (-1) a copy, so `ext` still belongs to this function and is freed next.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns the certificate unsigned, because the signature covers the extensions and callers may
// still add some: sign() must come last. Without an issuer the certificate names itself as issuer
// and gets the CA extensions here; with one, the caller adds the extensions.
CertPtr makeCert(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey) {
    CertPtr cert(X509_new(), &X509_free);
    if (!cert) fail("certificate");
    // The field holds the version less one: 2 is X.509 v3, the version that has extensions.
    X509_set_version(cert.get(), 2);
    std::random_device rd;
    // The mask keeps 31 bits so the serial is not negative even where long has 32 bits: 0xffffffff
    // becomes 0x7fffffff.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(rd() & 0x7fffffff));
    // Starts an hour back, so a client whose clock runs slightly behind still accepts it; it ends
    // seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    if (!issuer) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    }
    (void)issuerKey;
    return cert;
}

// X509_sign returns the signature's size in bytes, so zero or less means failure.
void sign(X509* cert, EVP_PKEY* key) {
    if (X509_sign(cert, key, EVP_sha256()) <= 0) fail("signing");
}

std::string pem(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    // `data` will point into the BIO's own buffer, so the text is copied into the string before
    // the BIO is freed on return.
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher and no passphrase: the key is written unencrypted, which lets the TlsServer
    // constructor read it without a prompt.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

TlsMaterial MakeThrowawayCa(const std::vector<std::string>& ipNames, const std::vector<std::string>& dnsNames) {
    auto caKey = makeKey();
    // Each CA its own name, so a client trusting another one finds no issuer at all.
    std::random_device rd;
    auto ca = makeCert(caKey.get(), "Zorrin test CA " + std::to_string(rd()), nullptr, nullptr);
    sign(ca.get(), caKey.get());

    auto key = makeKey();
    auto cert = makeCert(key.get(), "Zorrin test server", ca.get(), caKey.get());
    std::string san;
    for (const auto& ip : ipNames) san += (san.empty() ? "IP:" : ",IP:") + ip;
    for (const auto& dns : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
    if (!san.empty()) addExtension(cert.get(), ca.get(), NID_subject_alt_name, san);
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    sign(cert.get(), caKey.get());
    return {pem(ca.get()), pem(cert.get()), pem(key.get())};
}

TlsServer::TlsServer(const TlsMaterial& material) {
    // The BIOs read the PEM text in place rather than copying it, so `material` must stay
    // unchanged until both reads are done.
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new_mem_buf(material.certPem.data(),
                                                                      static_cast<int>(material.certPem.size())),
                                                      &BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(material.keyPem.data(),
                                                                     static_cast<int>(material.keyPem.size())),
                                                     &BIO_free);
    CertPtr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), &X509_free);
    KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!cert || !key) fail("reading the server certificate");
    server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    if (!server_->is_valid()) fail("server context");
}

TlsServer::~TlsServer() { Stop(); }

void TlsServer::Start() {
    // Binding happens on the caller's thread, so a failure throws from Start() and port_ is set
    // before the serving thread exists.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("TLS server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // This httplib has no wait_until_ready: poll is_running.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TlsServer::Stop() {
    // A call before Start() or a second call does nothing, which the destructor relies on after an
    // explicit Stop(). stop() has to come before join(), as the thread ends only when
    // listen_after_bind returns.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string TlsServer::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void TlsServer::WriteCaFile(const TlsMaterial& material, const std::string& path) {
    FileSystem::WriteAllBytesAtomic(path, material.caCertPem.data(), material.caCertPem.size());
}

std::string Gzip(const std::string& data) {
    z_stream z{};
    // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of
    // its own.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can take the whole
    // input; the string is then cut to the bytes written.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The kernel completes TCP handshakes for a listening socket by itself, up to the backlog. A
// client therefore connects without an accept() here, then waits for a TLS reply that does not
// come.
SilentServer::SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("silent server: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
        ::close(fd_);
        throw std::runtime_error("silent server: bind");
    }
    // Port 0 let the kernel choose, so the real port has to be read back from the bound socket.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

SilentServer::~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace Kinet::Net::Testing
