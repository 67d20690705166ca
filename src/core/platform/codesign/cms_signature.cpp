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

Expected<std::string, std::string> commonName(const X509_NAME* subject) {
    int index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (index < 0) return unexpected(std::string("signer certificate has no common name"));
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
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
            auto name = commonName(X509_get_subject_name(current));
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

namespace {

// One element of BER (signatures may use indefinite lengths) at the start of
// `in`, which is advanced past it. Low tag numbers only: CMS needs no others.
struct BerElement {
    unsigned char tag = 0;
    std::string_view content;
    std::string_view whole;  // tag, length and content
};

constexpr int kMaxBerDepth = 32;

bool readBer(std::string_view& in, BerElement& out, int depth = 0) {
    if (depth > kMaxBerDepth || in.size() < 2) return false;
    const auto tag = static_cast<unsigned char>(in[0]);
    if ((tag & 0x1f) == 0x1f) return false;
    const auto first = static_cast<unsigned char>(in[1]);
    std::size_t header = 2;
    if (first == 0x80) {
        if ((tag & 0x20) == 0) return false;  // only constructed elements may run to an end marker
        std::string_view rest = in.substr(2);
        for (;;) {
            if (rest.size() >= 2 && rest[0] == '\0' && rest[1] == '\0') break;
            BerElement child;
            if (!readBer(rest, child, depth + 1)) return false;
        }
        const std::size_t contentLength = in.size() - 2 - rest.size();
        out = {tag, in.substr(2, contentLength), in.substr(0, 2 + contentLength + 2)};
        in.remove_prefix(2 + contentLength + 2);
        return true;
    }
    std::size_t length = first;
    if (first & 0x80) {
        const std::size_t bytes = first & 0x7f;
        if (bytes == 0 || bytes > 4 || in.size() < 2 + bytes) return false;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<unsigned char>(in[2 + i]);
        header += bytes;
    }
    if (length > in.size() - header) return false;
    out = {tag, in.substr(header, length), in.substr(0, header + length)};
    in.remove_prefix(header + length);
    return true;
}

// The elements directly inside a constructed one; nullopt when they do not parse.
std::optional<std::vector<BerElement>> children(std::string_view content) {
    std::vector<BerElement> list;
    while (!content.empty()) {
        BerElement element;
        if (!readBer(content, element)) return std::nullopt;
        list.push_back(element);
    }
    return list;
}

constexpr std::string_view kSignedDataOid = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02";

// The signer certificate's subject found by walking the encoding: decoding the
// certificates in full decodes their public keys, which costs OpenSSL far more
// than everything else a display reads. nullopt where the walk does not find
// it (a signer named by key identifier, an unusual encoding); the full decoder
// then answers.
std::optional<std::string> signerSubjectByWalking(std::string_view der) {
    BerElement contentInfo;
    if (!readBer(der, contentInfo) || contentInfo.tag != 0x30) return std::nullopt;
    auto outer = children(contentInfo.content);
    if (!outer || outer->size() < 2 || (*outer)[0].tag != 0x06 || (*outer)[0].content != kSignedDataOid ||
        (*outer)[1].tag != 0xa0) {
        return std::nullopt;
    }
    auto explicitContent = children((*outer)[1].content);
    if (!explicitContent || explicitContent->size() != 1 || explicitContent->front().tag != 0x30) return std::nullopt;
    auto signedData = children(explicitContent->front().content);
    if (!signedData) return std::nullopt;
    std::optional<std::string_view> certificates;
    std::optional<std::string_view> signerInfos;
    for (const auto& element : *signedData) {
        if (element.tag == 0xa0) certificates = element.content;
        if (element.tag == 0x31) signerInfos = element.content;  // the last SET: digest algorithms come first
    }
    if (!certificates || !signerInfos) return std::nullopt;
    auto signers = children(*signerInfos);
    if (!signers || signers->empty() || signers->front().tag != 0x30) return std::nullopt;
    auto signer = children(signers->front().content);
    if (!signer || signer->size() < 2 || (*signer)[1].tag != 0x30) return std::nullopt;
    auto issuerAndSerial = children((*signer)[1].content);
    if (!issuerAndSerial || issuerAndSerial->size() != 2) return std::nullopt;
    const std::string_view issuer = (*issuerAndSerial)[0].whole;
    const std::string_view serial = (*issuerAndSerial)[1].whole;
    auto carried = children(*certificates);
    if (!carried) return std::nullopt;
    for (const auto& certificate : *carried) {
        if (certificate.tag != 0x30) continue;
        auto parts = children(certificate.content);
        if (!parts || parts->empty() || parts->front().tag != 0x30) continue;
        auto tbs = children(parts->front().content);
        if (!tbs) continue;
        std::size_t at = !tbs->empty() && tbs->front().tag == 0xa0 ? 1 : 0;  // the version is optional
        // serialNumber, signature, issuer, validity, subject
        if (tbs->size() < at + 5) continue;
        if ((*tbs)[at].whole == serial && (*tbs)[at + 2].whole == issuer) return std::string((*tbs)[at + 4].whole);
    }
    return std::nullopt;
}

constexpr std::string_view kCommonNameOid = "\x55\x04\x03";

// The first common name of an encoded name when it is plain ASCII text, as
// nearly every one is; nullopt leaves any other to OpenSSL's decoder.
std::optional<std::string> asciiCommonName(std::string_view name) {
    BerElement sequence;
    if (!readBer(name, sequence) || sequence.tag != 0x30) return std::nullopt;
    auto sets = children(sequence.content);
    if (!sets) return std::nullopt;
    for (const auto& set : *sets) {
        auto attributes = children(set.content);
        if (set.tag != 0x31 || !attributes) return std::nullopt;
        for (const auto& attribute : *attributes) {
            auto parts = children(attribute.content);
            if (attribute.tag != 0x30 || !parts || parts->size() != 2) return std::nullopt;
            if ((*parts)[0].tag != 0x06 || (*parts)[0].content != kCommonNameOid) continue;
            const BerElement& value = (*parts)[1];
            const bool textType = value.tag == 0x0c || value.tag == 0x13 || value.tag == 0x16;  // UTF8, Printable, IA5
            const bool ascii = std::all_of(value.content.begin(), value.content.end(),
                                           [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
            if (!textType || !ascii) return std::nullopt;
            return std::string(value.content);
        }
    }
    return std::nullopt;
}

}  // namespace

Expected<std::string, std::string> cmsSignerCommonName(std::string_view der) {
    if (auto subject = signerSubjectByWalking(der)) {
        if (auto name = asciiCommonName(*subject)) return std::move(*name);
        const unsigned char* at = reinterpret_cast<const unsigned char*>(subject->data());
        std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(
            d2i_X509_NAME(nullptr, &at, static_cast<long>(subject->size())), X509_NAME_free);
        ERR_clear_error();
        if (name) return commonName(name.get());
    }
    auto cms = parseCms(der);
    if (!cms) return unexpected(cms.error());
    CertificatesPtr certificates(CMS_get1_certs(cms->get()));
    auto signer = findSigner(cms->get(), certificates.get());
    if (!signer) return unexpected(signer.error());
    return commonName(X509_get_subject_name(signer->certificate));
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
    auto name = commonName(X509_get_subject_name(leaf));
    if (!name) return unexpected(name.error());
    result.commonName = std::move(*name);
    if (auto hashes = readCodeDirectoryHashes(signer, result); !hashes) return unexpected(hashes.error());
    return result;
}

}  // namespace orvane::platform
