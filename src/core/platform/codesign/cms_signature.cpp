#include "core/platform/codesign/cms_signature.hpp"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace orvane::platform {

namespace {

struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;

Expected<CmsPtr, std::string> parseCms(std::string_view der) {
    if (der.size() > INT_MAX) return unexpected(std::string("signature too large"));
    const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &at, static_cast<long>(der.size())));
    ERR_clear_error();
    if (!cms) return unexpected(std::string("CMS signature does not parse"));
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        return unexpected(std::string("CMS signature is not signed data"));
    }
    return cms;
}

}  // namespace

Expected<std::string, std::string> cmsSignerCommonName(std::string_view der) {
    auto cms = parseCms(der);
    if (!cms) return unexpected(cms.error());
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms->get());
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) < 1) return unexpected(std::string("CMS signature has no signer"));
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
    STACK_OF(X509)* certificates = CMS_get1_certs(cms->get());
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certificatesGuard(
        certificates, [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
    X509* leaf = nullptr;
    for (int i = 0; certificates != nullptr && i < sk_X509_num(certificates); ++i) {
        X509* candidate = sk_X509_value(certificates, i);
        if (CMS_SignerInfo_cert_cmp(signer, candidate) == 0) {
            leaf = candidate;
            break;
        }
    }
    if (leaf == nullptr) return unexpected(std::string("CMS signature carries no signer certificate"));
    X509_NAME* subject = X509_get_subject_name(leaf);
    int index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0) return unexpected(std::string("signer certificate has no common name"));
    ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) return unexpected(std::string("signer certificate's common name does not decode"));
    std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return name;
}

Expected<void, std::string> verifyCmsSignature(std::string_view der, std::string_view content) {
    auto cms = parseCms(der);
    if (!cms) return unexpected(cms.error());
    if (content.size() > INT_MAX) return unexpected(std::string("signed content too large"));
    // The memory buffer sits below a buffering filter: handed a memory BIO
    // itself, CMS_verify of OpenSSL 3.0 copies it into a temporary one that it
    // leaks when the signature names a digest it does not know.
    std::unique_ptr<BIO, decltype(&BIO_free_all)> data(BIO_new(BIO_f_buffer()), BIO_free_all);
    BIO* memory = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    if (!data || !memory) {
        BIO_free(memory);
        return unexpected(std::string("out of memory"));
    }
    BIO_push(data.get(), memory);
    // The signer's certificate is used as it is carried: no chain to a root.
    const int ok = CMS_verify(cms->get(), nullptr, nullptr, data.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
    ERR_clear_error();
    if (ok != 1) return unexpected(std::string("CMS signature does not match the code directory"));
    return {};
}

}  // namespace orvane::platform
