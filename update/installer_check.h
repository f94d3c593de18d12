#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

// SHA-256 over data fed in pieces (OpenSSL libcrypto).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  void reset();
  void add(const char* data, size_t size);
  // The 32-byte digest of everything added since the last reset.
  QByteArray digest();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

// SHA-256 computed on a thread of its own, so that hashing overlaps with receiving and writing.
// add() copies the data into blocks that the hashing thread takes in order; at most a few blocks
// wait, so memory stays bounded and a slow hash holds the writer back rather than growing.
class PipelinedSha256 {
 public:
  PipelinedSha256();
  ~PipelinedSha256();
  void add(const char* data, size_t size);
  // The digest of everything added since construction or the last reset; waits for the hashing.
  QByteArray digest();
  void reset();

 private:
  struct Pipeline;
  std::unique_ptr<Pipeline> m_pipeline;
};

// Whether `signatureBase64` is a valid Ed25519 signature by `publicKeyPem` over `message`. On
// false, `why` says what failed (unreadable key, malformed signature, wrong signature).
bool VerifyEd25519(const QByteArray& publicKeyPem, const QByteArray& message,
                   const QByteArray& signatureBase64, QString* why);
