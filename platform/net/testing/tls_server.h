#pragma once
// A throwaway TLS server on 127.0.0.1 for tests and servicetool rc-serve: a CA and a
// server certificate made at run time (nothing of either is ever stored but the CA's
// certificate, which clients need as their trust file).
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Kinet::Net::Testing {

struct TlsMaterial {
    std::string caCertPem;
    std::string certPem;  // the server's, signed by the CA
    std::string keyPem;   // the server's private key (memory only)
};

// A fresh CA and a server certificate for the given names: IP addresses and DNS names,
// as subject alternative names. Throws std::runtime_error when OpenSSL fails.
TlsMaterial MakeThrowawayCa(const std::vector<std::string>& ipNames, const std::vector<std::string>& dnsNames = {});

class TlsServer {
public:
    explicit TlsServer(const TlsMaterial& material);
    ~TlsServer();  // stops and joins
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    httplib::Server& Http() { return *server_; }
    // Binds 127.0.0.1 on a free port and serves on a thread; returns once it listens.
    void Start();
    void Stop();
    int Port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string BaseUrl() const;
    // Writes the CA certificate to `path` (the clients' trust file).
    static void WriteCaFile(const TlsMaterial& material, const std::string& path);

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// `data` gzip-compressed (for replies whose decoded size matters).
std::string Gzip(const std::string& data);

// Accepts TCP connections on 127.0.0.1 and never answers (for time-outs).
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace Kinet::Net::Testing
