#pragma once
#include <QByteArray>
#include <QString>

// The rules for ConfigureFile.xml, the file beside the executable that names the start address.
namespace configurefile {

// Larger files are refused unread: the real file is one short element.
constexpr qint64 kMaxBytes = 64 * 1024;

struct Reading {
  bool named = false;  // the root's first child is an element "name"
  QString startUrl;    // its attribute "url"; empty when it has none
  QString refusal;   // why the document was refused as a whole; empty when it was read
};

// The start address in `content`: the attribute "url" of the root's first child when that child is
// an element named "name". A document that is not well-formed gives no address. A document larger
// than kMaxBytes, or one with a document type declaration (and so with entities of its own), is
// refused with a reason: entities could make a short file expand to gigabytes or pull in other files.
Reading Read(const QByteArray& content);

}  // namespace configurefile
