// OpenSSL's libcrypto, opened on the first digest or signature check.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "cli/lazy/lazy_library.hpp"

ORVANE_LAZY_LIBRARY(cryptoLibrary, ORVANE_SONAME_CRYPTO)

#define FORWARD(ret, name, params, args) ORVANE_LAZY_FORWARD(cryptoLibrary, ret, name, params, args)

FORWARD(const EVP_MD*, EVP_sha1, (void), ())
FORWARD(const EVP_MD*, EVP_sha256, (void), ())
FORWARD(const EVP_MD*, EVP_sha384, (void), ())
FORWARD(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
FORWARD(void, EVP_MD_CTX_free, (EVP_MD_CTX * context), (context))
FORWARD(int, EVP_DigestInit_ex, (EVP_MD_CTX * context, const EVP_MD* type, ENGINE* engine), (context, type, engine))
FORWARD(int, EVP_DigestUpdate, (EVP_MD_CTX * context, const void* data, size_t count), (context, data, count))
FORWARD(int, EVP_DigestFinal_ex, (EVP_MD_CTX * context, unsigned char* md, unsigned int* size), (context, md, size))
FORWARD(int, EVP_Digest,
        (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* engine),
        (data, count, md, size, type, engine))
FORWARD(BIO*, BIO_new_mem_buf, (const void* buffer, int length), (buffer, length))
FORWARD(int, BIO_free, (BIO * bio), (bio))
FORWARD(CMS_ContentInfo*, d2i_CMS_ContentInfo, (CMS_ContentInfo * *cms, const unsigned char** in, long length),
        (cms, in, length))
FORWARD(void, CMS_ContentInfo_free, (CMS_ContentInfo * cms), (cms))
FORWARD(const ASN1_OBJECT*, CMS_get0_type, (const CMS_ContentInfo* cms), (cms))
FORWARD(STACK_OF(CMS_SignerInfo)*, CMS_get0_SignerInfos, (CMS_ContentInfo * cms), (cms))
FORWARD(STACK_OF(X509)*, CMS_get1_certs, (CMS_ContentInfo * cms), (cms))
FORWARD(int, CMS_SignerInfo_cert_cmp, (CMS_SignerInfo * signer, X509* certificate), (signer, certificate))
FORWARD(int, CMS_verify,
        (CMS_ContentInfo * cms, STACK_OF(X509) * certificates, X509_STORE* store, BIO* content, BIO* out,
         unsigned int flags),
        (cms, certificates, store, content, out, flags))
FORWARD(int, OBJ_obj2nid, (const ASN1_OBJECT* object), (object))
FORWARD(int, OPENSSL_sk_num, (const OPENSSL_STACK* stack), (stack))
FORWARD(void*, OPENSSL_sk_value, (const OPENSSL_STACK* stack, int index), (stack, index))
FORWARD(void, OPENSSL_sk_pop_free, (OPENSSL_STACK * stack, void (*release)(void*)), (stack, release))
FORWARD(void, X509_free, (X509 * certificate), (certificate))
FORWARD(X509_NAME*, X509_get_subject_name, (const X509* certificate), (certificate))
FORWARD(int, X509_NAME_get_index_by_NID, (const X509_NAME* name, int nid, int last), (name, nid, last))
FORWARD(X509_NAME_ENTRY*, X509_NAME_get_entry, (const X509_NAME* name, int location), (name, location))
FORWARD(ASN1_STRING*, X509_NAME_ENTRY_get_data, (const X509_NAME_ENTRY* entry), (entry))
FORWARD(int, ASN1_STRING_to_UTF8, (unsigned char** out, const ASN1_STRING* in), (out, in))
FORWARD(void, ERR_clear_error, (void), ())
FORWARD(void, CRYPTO_free, (void* pointer, const char* file, int line), (pointer, file, line))
