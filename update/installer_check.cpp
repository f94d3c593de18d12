#include "update/installer_check.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : m_context(new Context) { reset(); }

Sha256::~Sha256() = default;

void Sha256::reset() { EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr); }

void Sha256::add(const char* data, size_t size) { EVP_DigestUpdate(m_context->md, data, size); }

QByteArray Sha256::digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_context->md, out, &length);
  return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

bool VerifyEd25519(const QByteArray& publicKeyPem, const QByteArray& message,
                   const QByteArray& signatureBase64, QString* why) {
  const auto decoded =
      QByteArray::fromBase64Encoding(signatureBase64, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != 64) {
    *why = QStringLiteral("the signature is not 64 bytes of base64");
    return false;
  }
  BIO* bio = BIO_new_mem_buf(publicKeyPem.constData(), publicKeyPem.size());
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    *why = QStringLiteral("the built-in signing key is not an Ed25519 public key");
    return false;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Ed25519 signs the message itself in one pass: no digest of its own, one verify call.
  const bool valid =
      EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(decoded.decoded.constData()),
                       size_t(decoded.decoded.size()),
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       size_t(message.size())) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  if (!valid)
    *why = QStringLiteral("the signature does not match the installer");
  return valid;
}
