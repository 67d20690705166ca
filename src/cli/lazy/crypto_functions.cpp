// OpenSSL's libcrypto, opened on the first digest or signature check.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "cli/lazy/lazy_library.hpp"

// Defines functions under libcrypto's own names that pass each call on to the library behind
// cryptoLibrary, covering digests, CMS signatures and certificate names. Some entries exist
// because OpenSSL's headers reach them indirectly: OPENSSL_free is a macro over CRYPTO_free, and
// typed stack helpers such as sk_X509_num call OPENSSL_sk_num, so removing a name that seems
// unused can break such callers. Forwarding leaves ownership as OpenSSL defines it: a get0 result
// still belongs to its parent, while the stack from CMS_get1_certs must be released by the caller,
// for which OPENSSL_sk_pop_free and X509_free are listed.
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
FORWARD(BIO*, BIO_new, (const BIO_METHOD* type), (type))
FORWARD(const BIO_METHOD*, BIO_f_buffer, (void), ())
FORWARD(BIO*, BIO_push, (BIO * bio, BIO* append), (bio, append))
FORWARD(void, BIO_free_all, (BIO * bio), (bio))
FORWARD(int, EVP_MD_get_type, (const EVP_MD* md), (md))
FORWARD(ASN1_OBJECT*, OBJ_txt2obj, (const char* text, int noName), (text, noName))
FORWARD(void, ASN1_OBJECT_free, (ASN1_OBJECT * object), (object))
FORWARD(const unsigned char*, ASN1_STRING_get0_data, (const ASN1_STRING* string), (string))
FORWARD(int, ASN1_STRING_length, (const ASN1_STRING* string), (string))
FORWARD(void, ASN1_TYPE_free, (ASN1_TYPE * type), (type))
FORWARD(ASN1_SEQUENCE_ANY*, d2i_ASN1_SEQUENCE_ANY, (ASN1_SEQUENCE_ANY * *sequence, const unsigned char** in, long length),
        (sequence, in, length))
FORWARD(X509_ATTRIBUTE*, CMS_signed_get_attr, (const CMS_SignerInfo* signer, int location), (signer, location))
FORWARD(int, CMS_signed_get_attr_by_OBJ, (const CMS_SignerInfo* signer, const ASN1_OBJECT* object, int last),
        (signer, object, last))
FORWARD(int, X509_ATTRIBUTE_count, (const X509_ATTRIBUTE* attribute), (attribute))
FORWARD(ASN1_TYPE*, X509_ATTRIBUTE_get0_type, (X509_ATTRIBUTE * attribute, int index), (attribute, index))
FORWARD(int, X509_NAME_cmp, (const X509_NAME* a, const X509_NAME* b), (a, b))
FORWARD(X509_NAME*, X509_get_issuer_name, (const X509* certificate), (certificate))
FORWARD(EVP_PKEY*, X509_get0_pubkey, (const X509* certificate), (certificate))
FORWARD(int, X509_verify, (X509 * certificate, EVP_PKEY* key), (certificate, key))
FORWARD(X509_NAME*, d2i_X509_NAME, (X509_NAME * *name, const unsigned char** in, long length), (name, in, length))
FORWARD(void, X509_NAME_free, (X509_NAME * name), (name))
