#include "system/configure_file.h"

#include <QDomDocument>
#include <QXmlStreamReader>

namespace configurefile {
namespace {

enum class Prolog { Plain, DeclaresDocumentType, Broken };

// Reads the document up to its root element. The stream reader reports a document type declaration
// as a token of its own, whatever the file's encoding. A document that it finds broken before the
// root is not handed on to the tree parser either: only documents whose prolog is known to hold no
// declaration reach it.
Prolog ReadProlog(const QByteArray& content) {
  QXmlStreamReader reader(content);
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
      return Prolog::DeclaresDocumentType;
    if (token == QXmlStreamReader::StartElement)
      return Prolog::Plain;  // the prolog, the only place for a declaration, is over
  }
  return Prolog::Broken;
}

}  // namespace

Reading Read(const QByteArray& content) {
  Reading reading;
  if (content.size() > kMaxBytes) {
    reading.refusal = QString("larger than %1 bytes").arg(kMaxBytes);
    return reading;
  }
  switch (ReadProlog(content)) {
    case Prolog::DeclaresDocumentType:
      reading.refusal = "it declares a document type (DOCTYPE) and with it entities";
      return reading;
    case Prolog::Broken:
      return reading;
    case Prolog::Plain:
      break;
  }

  QDomDocument document;
  if (!document.setContent(content))
    return reading;
  // Only the root's first child counts: a comment or another element before "name" hides it.
  const QDomNode node = document.documentElement().firstChild();
  if (node.isNull())
    return reading;
  const QDomElement element = node.toElement();
  if (element.tagName().compare("name") == 0) {
    reading.named = true;
    reading.startUrl = element.attribute("url", QString());
  }
  return reading;
}

}  // namespace configurefile
