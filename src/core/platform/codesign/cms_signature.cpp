#include "core/platform/codesign/cms_signature.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/platform/property_list.hpp"

namespace orvane::platform {

namespace {

struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;

struct CertificatesFree {
    void operator()(STACK_OF(X509) * certificates) const { sk_X509_pop_free(certificates, X509_free); }
};
using CertificatesPtr = std::unique_ptr<STACK_OF(X509), CertificatesFree>;

// The signed attributes that name code directories: a property list
// {cdhashes: [data, ...]} of truncated hashes, and a set of (digest, hash).
constexpr const char* kCodeDirectoryHashesPlistOid = "1.2.840.113635.100.9.1";
constexpr const char* kCodeDirectoryHashesOid = "1.2.840.113635.100.9.2";

// More would be no real signature; the bound keeps the chain walk small.
constexpr int kMaxCertificates = 16;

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

Expected<std::string, std::string> commonName(X509* certificate) {
    X509_NAME* subject = X509_get_subject_name(certificate);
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

bool signedBy(X509* certificate, X509* issuer) {
    if (X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(issuer)) != 0) return false;
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    const bool ok = key != nullptr && X509_verify(certificate, key) == 1;
    ERR_clear_error();
    return ok;
}

// From the leaf up: each certificate signed by another one carried, until one
// that signs itself. A name that matches but a signature that does not, or an
// issuer that is not carried, breaks the chain.
Expected<void, std::string> checkCarriedChain(X509* leaf, STACK_OF(X509) * certificates) {
    const int count = sk_X509_num(certificates);
    if (count > kMaxCertificates) return unexpected(std::string("CMS signature carries too many certificates"));
    X509* current = leaf;
    for (int step = 0; step <= count; ++step) {
        if (signedBy(current, current)) return {};
        X509* issuer = nullptr;
        for (int i = 0; i < count && issuer == nullptr; ++i) {
            X509* candidate = sk_X509_value(certificates, i);
            if (candidate != current && signedBy(current, candidate)) issuer = candidate;
        }
        if (issuer == nullptr) {
            auto name = commonName(current);
            return unexpected("certificate chain is broken: " + (name ? "\"" + *name + "\"" : std::string("a certificate")) +
                              " is not signed by a certificate the signature carries");
        }
        current = issuer;
    }
    return unexpected(std::string("certificate chain is broken: it ends in no self-signed certificate"));
}

// A signature names a handful of code directories: its plist is small.
constexpr std::size_t kMaxHashesPlistBytes = 64 * 1024;

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// The data items of the array "cdhashes" in an XML property list.
std::optional<std::vector<std::string>> hashesFromPlist(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxHashesPlistBytes || bytes.substr(0, 8) == "bplist00") return std::nullopt;
    if (!xmlPropertyListWithinBounds(bytes, XmlPropertyListBounds{})) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    std::unique_ptr<void, PlistFree> root(raw);
    if (raw == nullptr || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;
    plist_t array = plist_dict_get_item(raw, "cdhashes");
    if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY) return std::nullopt;
    std::vector<std::string> hashes;
    for (uint32_t i = 0; i < plist_array_get_size(array); ++i) {
        plist_t item = plist_array_get_item(array, i);
        if (plist_get_node_type(item) != PLIST_DATA) return std::nullopt;
        uint64_t length = 0;
        const char* data = plist_get_data_ptr(item, &length);
        hashes.emplace_back(data != nullptr ? data : "", data != nullptr ? static_cast<std::size_t>(length) : 0);
    }
    return hashes;
}

std::string octets(const ASN1_STRING* string) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                       static_cast<std::size_t>(ASN1_STRING_length(string)));
}

// Every value of the signed attribute `oid`, as its ASN.1 type; an attribute
// present twice is refused, since only one could be the one a reader takes.
Expected<std::vector<const ASN1_TYPE*>, std::string> attributeValues(CMS_SignerInfo* signer, const char* oid) {
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(oid, 1), ASN1_OBJECT_free);
    std::vector<const ASN1_TYPE*> values;
    if (!object) return unexpected(std::string("out of memory"));
    const int index = CMS_signed_get_attr_by_OBJ(signer, object.get(), -1);
    if (index < 0) return values;
    if (CMS_signed_get_attr_by_OBJ(signer, object.get(), index) >= 0) {
        return unexpected(std::string("CMS signature names its code directories twice"));
    }
    X509_ATTRIBUTE* attribute = CMS_signed_get_attr(signer, index);
    for (int i = 0; attribute != nullptr && i < X509_ATTRIBUTE_count(attribute); ++i) {
        values.push_back(X509_ATTRIBUTE_get0_type(attribute, i));
    }
    return values;
}

Expected<void, std::string> readCodeDirectoryHashes(CMS_SignerInfo* signer, CmsSigner& out) {
    const std::string malformed = "CMS signature's code directory hashes are malformed";
    auto plistValues = attributeValues(signer, kCodeDirectoryHashesPlistOid);
    if (!plistValues) return unexpected(plistValues.error());
    for (const ASN1_TYPE* value : *plistValues) {
        if (value == nullptr || value->type != V_ASN1_OCTET_STRING) return unexpected(malformed);
        auto hashes = hashesFromPlist(octets(value->value.octet_string));
        if (!hashes) return unexpected(malformed);
        for (auto& hash : *hashes) out.truncatedCodeDirectoryHashes.push_back(std::move(hash));
    }
    auto typedValues = attributeValues(signer, kCodeDirectoryHashesOid);
    if (!typedValues) return unexpected(typedValues.error());
    for (const ASN1_TYPE* value : *typedValues) {
        // SEQUENCE { digest algorithm OID, OCTET STRING }
        if (value == nullptr || value->type != V_ASN1_SEQUENCE) return unexpected(malformed);
        const unsigned char* at = ASN1_STRING_get0_data(value->value.sequence);
        std::unique_ptr<ASN1_SEQUENCE_ANY, void (*)(ASN1_SEQUENCE_ANY*)> sequence(
            d2i_ASN1_SEQUENCE_ANY(nullptr, &at, ASN1_STRING_length(value->value.sequence)),
            [](ASN1_SEQUENCE_ANY* s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); });
        ERR_clear_error();
        if (!sequence || sk_ASN1_TYPE_num(sequence.get()) != 2) return unexpected(malformed);
        const ASN1_TYPE* digest = sk_ASN1_TYPE_value(sequence.get(), 0);
        const ASN1_TYPE* hash = sk_ASN1_TYPE_value(sequence.get(), 1);
        if (digest->type != V_ASN1_OBJECT || hash->type != V_ASN1_OCTET_STRING) return unexpected(malformed);
        out.codeDirectoryHashes.emplace_back(OBJ_obj2nid(digest->value.object), octets(hash->value.octet_string));
    }
    return {};
}

// The first signer and its certificate among those carried.
struct SignerAndCertificate {
    CMS_SignerInfo* signer = nullptr;
    X509* certificate = nullptr;
};

Expected<SignerAndCertificate, std::string> findSigner(CMS_ContentInfo* cms, STACK_OF(X509) * certificates) {
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) < 1) return unexpected(std::string("CMS signature has no signer"));
    SignerAndCertificate found{sk_CMS_SignerInfo_value(signers, 0), nullptr};
    for (int i = 0; certificates != nullptr && i < sk_X509_num(certificates); ++i) {
        X509* candidate = sk_X509_value(certificates, i);
        if (CMS_SignerInfo_cert_cmp(found.signer, candidate) == 0) {
            found.certificate = candidate;
            break;
        }
    }
    if (found.certificate == nullptr) return unexpected(std::string("CMS signature carries no signer certificate"));
    return found;
}

}  // namespace

Expected<std::string, std::string> cmsSignerCommonName(std::string_view der) {
    auto cms = parseCms(der);
    if (!cms) return unexpected(cms.error());
    CertificatesPtr certificates(CMS_get1_certs(cms->get()));
    auto signer = findSigner(cms->get(), certificates.get());
    if (!signer) return unexpected(signer.error());
    return commonName(signer->certificate);
}

bool CmsSigner::names(std::string_view cdhash, int nid, std::string_view fullHash) const {
    if (std::find(truncatedCodeDirectoryHashes.begin(), truncatedCodeDirectoryHashes.end(), cdhash) !=
        truncatedCodeDirectoryHashes.end()) {
        return true;
    }
    return std::any_of(codeDirectoryHashes.begin(), codeDirectoryHashes.end(),
                       [&](const auto& named) { return named.first == nid && named.second == fullHash; });
}

Expected<CmsSigner, std::string> verifyCmsSignature(std::string_view der, std::string_view content) {
    auto cms = parseCms(der);
    if (!cms) return unexpected(cms.error());
    if (content.size() > INT_MAX) return unexpected(std::string("signed content too large"));
    CertificatesPtr certificates(CMS_get1_certs(cms->get()));
    auto found = findSigner(cms->get(), certificates.get());
    if (!found) return unexpected(found.error());
    CMS_SignerInfo* signer = found->signer;
    X509* leaf = found->certificate;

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
    // The signer's certificate is checked below against the ones carried, not
    // against a store.
    const int ok = CMS_verify(cms->get(), nullptr, nullptr, data.get(), nullptr, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY);
    ERR_clear_error();
    if (ok != 1) return unexpected(std::string("CMS signature does not match the code directory"));
    if (auto chain = checkCarriedChain(leaf, certificates.get()); !chain) return unexpected(chain.error());

    CmsSigner result;
    auto name = commonName(leaf);
    if (!name) return unexpected(name.error());
    result.commonName = std::move(*name);
    if (auto hashes = readCodeDirectoryHashes(signer, result); !hashes) return unexpected(hashes.error());
    return result;
}

}  // namespace orvane::platform
