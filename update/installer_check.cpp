/*
 * Computes SHA-256 with OpenSSL's EVP interface, either directly or on a thread of its own, and
 * checks Ed25519 signatures. Sha256 owns one EVP digest context. PipelinedSha256 wraps a Sha256
 * inside a Pipeline, whose thread takes 1 MiB blocks off a bounded queue in order and feeds them
 * to the hash. The adding thread fills a block, hands it over, and waits when six blocks are
 * already queued; digest() and reset() first drain the queue so the hash covers every byte added.
 * VerifyEd25519 decodes the signature, parses a PEM public key and checks the signature over the
 * message in one verify call.
 */
#include "update/installer_check.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <openssl/evp.h>
#include <thread>
#include <openssl/pem.h>

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

// The context is initialised at once, so add() may be called right after construction.
Sha256::Sha256() : m_context(new Context) { reset(); }

Sha256::~Sha256() = default;

void Sha256::reset() { EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr); }

void Sha256::add(const char* data, size_t size) { EVP_DigestUpdate(m_context->md, data, size); }

// EVP_DigestFinal_ex ends the context, so adding again needs reset() first, which initialises it
// anew.
QByteArray Sha256::digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_context->md, out, &length);
  return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

namespace {

// Size of each block handed to the hashing thread: 1 MiB.
constexpr int kBlockBytes = 1 << 20;
// Six waiting blocks, one being hashed and one being filled hold at most about 8 MiB.
constexpr size_t kMaxWaitingBlocks = 6;

}  // namespace

struct PipelinedSha256::Pipeline {
  Sha256 hash;          // touched by the hashing thread, or by the adding one while nothing waits
  QByteArray filling;   // the block add() is filling; only the adding thread touches it
  std::mutex lock;      // guards everything below
  std::condition_variable changed;
  std::deque<QByteArray> waiting;
  bool hashing = false;  // the hashing thread holds a block outside `waiting`
  bool stop = false;
  std::thread thread;

  // The thread starts in the initialiser; it is declared last, so every other member exists before
  // Run() touches it.
  Pipeline() : thread([this] { Run(); }) { filling.reserve(kBlockBytes); }

  // Setting stop under the lock lets Run() finish the blocks still waiting before it returns; join
  // waits for that.
  ~Pipeline() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stop = true;
    }
    changed.notify_all();
    thread.join();
  }

  void Run() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      // Wakes for a block or for stop; it returns only once stop is set and nothing waits, so
      // queued blocks are hashed even after stop.
      changed.wait(guard, [this] { return stop || !waiting.empty(); });
      if (waiting.empty())
        return;
      QByteArray block = std::move(waiting.front());
      waiting.pop_front();
      hashing = true;
      // Hashing runs without the lock so add() can queue more meanwhile; hashing=true keeps
      // Drain() waiting although the queue may now be empty.
      guard.unlock();
      // Wakes an adder blocked on a full queue, now that a slot is free.
      changed.notify_all();
      hash.add(block.constData(), size_t(block.size()));
      guard.lock();
      hashing = false;
      changed.notify_all();
    }
  }

  void Hand(QByteArray block) {
    std::unique_lock<std::mutex> guard(lock);
    // Back-pressure: the adding thread waits while six blocks are queued.
    changed.wait(guard, [this] { return waiting.size() < kMaxWaitingBlocks; });
    waiting.push_back(std::move(block));
    guard.unlock();
    changed.notify_all();
  }

  void HandFilling() {
    Hand(std::move(filling));
    // A moved-from QByteArray is only valid, not empty and sized, so it is replaced and its
    // capacity reserved again.
    filling = QByteArray();
    filling.reserve(kBlockBytes);
  }

  // Waits until everything added has been hashed.
  void Drain() {
    if (!filling.isEmpty())
      HandFilling();
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return waiting.empty() && !hashing; });
  }
};

PipelinedSha256::PipelinedSha256() : m_pipeline(new Pipeline) {}

PipelinedSha256::~PipelinedSha256() = default;

void PipelinedSha256::add(const char* data, size_t size) {
  Pipeline& pipeline = *m_pipeline;
  while (size > 0) {
    // Takes what fits in the current block: 1,572,864 bytes added to an empty block fill it with
    // 1,048,576, hand it over, then put 524,288 into a new one.
    const size_t n = std::min(size, size_t(kBlockBytes - pipeline.filling.size()));
    pipeline.filling.append(data, int(n));
    data += n;
    size -= n;
    if (pipeline.filling.size() == kBlockBytes)
      pipeline.HandFilling();
  }
}

QByteArray PipelinedSha256::digest() {
  m_pipeline->Drain();
  return m_pipeline->hash.digest();
}

// Drains first so that no block added before the reset is hashed after it.
void PipelinedSha256::reset() {
  m_pipeline->Drain();
  m_pipeline->hash.reset();
}

bool VerifyEd25519(const QByteArray& publicKeyPem, const QByteArray& message,
                   const QByteArray& signatureBase64, QString* why) {
  const auto decoded =
      QByteArray::fromBase64Encoding(signatureBase64, QByteArray::AbortOnBase64DecodingErrors);
  // An Ed25519 signature is exactly 64 bytes; bad base64 or another length fails before any key is
  // read.
  if (!decoded || decoded.decoded.size() != 64) {
    *why = QStringLiteral("the signature is not 64 bytes of base64");
    return false;
  }
  BIO* bio = BIO_new_mem_buf(publicKeyPem.constData(), publicKeyPem.size());
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  // The BIO is only needed to parse the key and is freed at once.
  BIO_free(bio);
  // A key that parses but is of another type is refused; EVP_PKEY_free does nothing on null, so
  // one call covers both failures.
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
