#pragma once
#include <QWebEngineCertificateError>

#include "cef/cef_client.h"

namespace cef_internal {

// The answer to one certificate error. The handler may call Continue or Cancel during
// OnCertificateError or later; an answer after the first, or after the error was dropped, is ignored.
class CertificateCallback : public CefRequestCallback {
 public:
  explicit CertificateCallback(const QWebEngineCertificateError& error) : m_error(error) {}

  void Continue(bool allow) override;
  void Cancel() override { Continue(false); }

  // For the page once the handler has returned true: the answer given so far (true accepts), or
  // the error deferred until the handler answers.
  bool answerNowOrDefer();
  // The handler declined the error: the page refuses it and later answers do nothing.
  void drop() { m_state = State::Answered; }

 private:
  enum class State { Asking, Deferred, Answered };
  QWebEngineCertificateError m_error;  // shares its state with the page's error
  State m_state = State::Asking;
  bool m_allowed = false;
  IMPLEMENT_REFCOUNTING(CertificateCallback);
};

}  // namespace cef_internal
