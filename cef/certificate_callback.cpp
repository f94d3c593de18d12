/*
 * Tracks whether a certificate answer arrives while the handler is still running (stored) or after
 * the page deferred the error (applied to the error at once).
 */
#include "cef/certificate_callback.h"

namespace cef_internal {

void CertificateCallback::Continue(bool allow) {
  switch (m_state) {
    case State::Asking:
      m_allowed = allow;
      m_state = State::Answered;
      return;
    case State::Deferred:
      m_state = State::Answered;
      if (allow)
        m_error.ignoreCertificateError();
      else
        m_error.rejectCertificate();
      return;
    case State::Answered:
      return;
  }
}

// An answer given during the handler wins; otherwise the page is told no for now.
bool CertificateCallback::answerNowOrDefer() {
  if (m_state == State::Answered)
    return m_allowed;
  m_error.defer();
  m_state = State::Deferred;
  return false;
}

}  // namespace cef_internal
