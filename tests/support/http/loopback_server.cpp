#include "support/http/loopback_server.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <stdexcept>

namespace orvane::testing {
namespace {

// The free function is part of the type, so these pointers store no deleter and can be built from
// a raw pointer alone.
template <class T, void (*Free)(T*)>
struct OpenSSLDeleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSSLDeleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSSLDeleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSSLDeleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject. The "hash" key identifier is computed
    // from the subject's public key, so the key must be set before extensions are added.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // The certificate keeps a copy, so the extension is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own buffer, so the text is copied out before the BIO goes away.
    return std::string(data, static_cast<std::size_t>(size));
}

BioPtr memoryBio(const std::string& text) {
    // The BIO reads `text` in place, so the string must outlive it.
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    check(bio != nullptr, "bio");
    return bio;
}

}  // namespace

TestCertificate TestCertificate::makeSelfSigned() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate");
    // 2 stands for X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // With the top bit clear, the DER integer needs no leading zero byte and stays within eight
    // bytes.
    serial[0] &= 0x7f;
    BIGNUM* serialNumber = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(serialNumber, X509_get_serialNumber(cert.get()));
    BN_free(serialNumber);
    // Starts an hour in the past, so a clock that is slightly behind does not see a certificate
    // from the future. It ends in seven days.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Orvane loopback test"),
                               -1, -1, 0);
    // Issuer and subject are the same name, as self-signing requires.
    X509_set_issuer_name(cert.get(), name);
    // Marks the certificate as an authority, so a client can load this same certificate as its
    // trust root.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), NID_subject_key_identifier, "hash");
    // url() addresses the server by IP, and clients check an IP host against the IP entries, not
    // the DNS one.
    addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    // Signing comes after the extensions because the signature covers them.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    check(certBio && keyBio, "bio");
    check(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "write certificate");
    // No cipher is given, so the key is written unencrypted and can be read back without a
    // passphrase.
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    return {bioText(certBio.get()), bioText(keyBio.get())};
}

std::string RecordedRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    // A missing header and one sent empty both give an empty string.
    return it == headers.end() ? std::string() : it->second;
}

std::string gzipCompress(const std::string& data) {
    z_stream stream{};
    // 15 is the window size (32 KiB) and adding 16 selects the gzip wrapper instead of the zlib
    // one.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out;
    // The bound covers the worst case, so a single deflate call with Z_FINISH can complete. It
    // depends on the settings above and is therefore asked for after the initialisation.
    out.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    // Cuts the buffer from the bound down to the bytes actually produced.
    out.resize(stream.total_out);
    return out;
}

LoopbackServer::LoopbackServer(Scheme scheme, bool keepAlive) : scheme_(scheme) {
    if (scheme == Scheme::https) {
        const auto certificate = TestCertificate::makeSelfSigned();
        caFile_ = dir_ / "ca.pem";
        writeFile(caFile_, certificate.certificatePem);
        CertPtr cert(PEM_read_bio_X509(memoryBio(certificate.certificatePem).get(), nullptr, nullptr, nullptr));
        KeyPtr key(PEM_read_bio_PrivateKey(memoryBio(certificate.privateKeyPem).get(), nullptr, nullptr, nullptr));
        check(cert && key, "read back");
        // The server takes its own references to both.
        server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("loopback server could not start");
    // Enough workers for the stalled answers of a test plus a benchmark's fan-out.
    server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
    // One request per connection unless asked: a body without a length ends
    // only when the connection closes, and httplib would otherwise hold it
    // open for the next one.
    if (!keepAlive) server_->set_keep_alive_max_count(1);
    server_->set_tcp_nodelay(true);
    server_->Get(".*",
                 [this](const httplib::Request& request, httplib::Response& response) { dispatch(request, response); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a running loop: a server stopped before its loop
    // started would then run for ever and its thread could not be joined.
    for (int waited = 0; !server_->is_running(); ++waited) {
        if (waited == 5000) {
            server_->stop();
            thread_.join();
            throw std::runtime_error("loopback server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a handler that has just tested the flag and is about to sleep
        // cannot miss the wake-up.
        stopping_ = true;
    }
    // Comes before stop and join: a stalled handler would otherwise hold its worker for up to 60
    // seconds.
    stopped_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
    // The path is appended as it is, so it has to start with a slash.
    return std::string(scheme_ == Scheme::https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier handler for the same path. A request already being answered keeps the
    // copy it took.
    routes_[path] = std::move(handler);
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Logged before the lookup, so requests answered with 404 count too.
        requests_.push_back({request.path, request.headers, request.remote_port});
        if (const auto it = routes_.find(request.path); it != routes_.end()) handler = it->second;
    }
    if (!handler) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    // Called on a copy, outside the lock. Stalling handlers take the same mutex in waitForStop,
    // and other requests must be able to proceed meanwhile.
    handler(request, response);
}

bool LoopbackServer::waitForStop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // True when the server is stopping, false when the time ran out. The mutex is released while
    // waiting.
    return stopped_.wait_for(lock, limit, [this] { return stopping_; });
}

void LoopbackServer::serve(const std::string& path, std::string body, int status, std::string contentType,
                           httplib::Headers headers) {
    // Captures copies, because the handler runs on a worker thread long after this call has
    // returned.
    route(path, [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        for (const auto& [name, value] : headers) response.set_header(name, value);
        response.set_content(body, contentType);
    });
}

void LoopbackServer::serveDelayed(const std::string& path, std::string body, std::chrono::milliseconds delay,
                                  int status) {
    route(path, [=, this](const httplib::Request&, httplib::Response& response) {
        // The result is ignored: on shutdown the answer is simply sent early.
        waitForStop(delay);
        response.status = status;
        response.set_content(body, "application/json");
    });
}

void LoopbackServer::serveWithoutLength(const std::string& path, std::string body) {
    route(path, [body](const httplib::Request&, httplib::Response& response) {
        // No length is passed, so the client learns where the body ends only when the connection
        // closes.
        response.set_content_provider("application/octet-stream", [body](std::size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        });
    });
}

void LoopbackServer::serveChunked(const std::string& path, std::string body) {
    route(path, [body](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                // A few pieces, so the client sees more than one chunk.
                const std::size_t piece = std::max<std::size_t>(1, body.size() / 3);
                if (offset < body.size()) {
                    sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                } else {
                    sink.done();
                }
                return true;
            });
    });
}

void LoopbackServer::serveTruncated(const std::string& path, std::string body, std::size_t announcedLength) {
    route(path, [body, announcedLength](const httplib::Request&, httplib::Response& response) {
        // For a cut-off answer `announcedLength` must exceed the body's size: 10 bytes announced
        // as 100 leave the client waiting for 90 when the connection closes.
        response.set_content_provider(announcedLength, "application/octet-stream",
                                      [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset < body.size()) {
                                              sink.write(body.data() + offset, body.size() - offset);
                                              return true;
                                          }
                                          return false;  // closes the connection short of the length
                                      });
    });
}

void LoopbackServer::serveStallBeforeHeaders(const std::string& path) {
    route(path, [this](const httplib::Request&, httplib::Response& response) {
        // Nothing has been sent yet, not even the status line, because httplib writes the answer
        // after the handler returns.
        waitForStop(std::chrono::seconds(60));
        response.set_content("late", "text/plain");
    });
}

void LoopbackServer::serveStallAfter(const std::string& path, std::string prefix) {
    route(path, [this, prefix](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider("application/octet-stream",
                                      [this, prefix](std::size_t offset, httplib::DataSink& sink) {
                                          // The next call sees an offset past the prefix and goes
                                          // on to the stall. The prefix needs at least one byte,
                                          // or the offset would stay at 0.
                                          if (offset == 0) {
                                              sink.write(prefix.data(), prefix.size());
                                              return true;
                                          }
                                          // Headers and prefix are already with the client here;
                                          // the connection stays open but silent for up to 60
                                          // seconds.
                                          waitForStop(std::chrono::seconds(60));
                                          return false;
                                      });
    });
}

void LoopbackServer::serveTrickle(const std::string& path, std::chrono::milliseconds interval,
                                  std::optional<std::size_t> announcedLength) {
    route(path, [this, interval, announcedLength](const httplib::Request&, httplib::Response& response) {
        const auto oneByte = [this, interval](httplib::DataSink& sink) {
            if (waitForStop(interval)) return false;
            return sink.write("x", 1);
        };
        if (announcedLength) {
            response.set_content_provider(
                *announcedLength, "application/octet-stream",
                [oneByte](std::size_t, std::size_t, httplib::DataSink& sink) { return oneByte(sink); });
        } else {
            response.set_content_provider("application/octet-stream",
                                          [oneByte](std::size_t, httplib::DataSink& sink) { return oneByte(sink); });
        }
    });
}

void LoopbackServer::serveGzip(const std::string& path, const std::string& decoded) {
    // Compressed once at registration, so each request gets the same bytes.
    const std::string encoded = gzipCompress(decoded);
    route(path, [encoded](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(encoded, "application/octet-stream");
    });
}

void LoopbackServer::redirect(const std::string& path, std::string location, int status) {
    route(path, [location, status](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location, status);
        response.set_content("moved", "text/plain");
    });
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    // A snapshot: requests arriving later do not show up in it.
    return requests_;
}

std::size_t LoopbackServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& r : requests_) count += r.path == path ? 1 : 0;
    return count;
}

}  // namespace orvane::testing
