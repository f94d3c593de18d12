/*
 * Keeps the script extensions learned from hello messages and installs them into a web profile as
 * one script built from a resource template. learn merges new or changed extensions and
 * re-installs only on a change. text bakes the names and sources into the template, and
 * updateProfile replaces the installed copy. setProfile may come before or after learn; with no
 * profile the list is only kept.
 */
#include "cef/page_script.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <algorithm>

namespace cef_internal {

namespace {

const char kScriptName[] = "quillmere-bridge";

QString scriptTemplate() {
  QFile file(QStringLiteral(":/cef/page_bridge.js"));
  // If the resource cannot be opened, readAll gives nothing and the installed script is empty.
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

}  // namespace

void PageScript::setProfile(QWebEngineProfile* profile) {
  m_profile = profile;
  updateProfile();
}

void PageScript::learn(const QByteArray& hello) {
  const QJsonObject object = QJsonDocument::fromJson(hello).object();
  // Messages that are not JSON objects with op "hello" are ignored.
  if (object.value(QLatin1String("op")).toString() != QLatin1String("hello"))
    return;
  bool changed = false;
  for (const QJsonValue& value : object.value(QLatin1String("extensions")).toArray()) {
    const Extension extension{value[QLatin1String("name")].toString(), value[QLatin1String("script")].toString()};
    // Extensions without a name are skipped. A known name with new script text replaces the old
    // text but keeps its place in the order.
    if (extension.name.isEmpty())
      continue;
    auto known = std::find_if(m_extensions.begin(), m_extensions.end(),
                              [&](const Extension& e) { return e.name == extension.name; });
    if (known == m_extensions.end()) {
      m_extensions.append(extension);
      changed = true;
    } else if (known->script != extension.script) {
      known->script = extension.script;
      changed = true;
    }
  }
  if (changed)
    updateProfile();
}

QString PageScript::text() const {
  QJsonArray names;
  QString sources;
  for (const Extension& extension : m_extensions) {
    names.append(extension.name);
    // The separator keeps a script without a trailing semicolon from running into the next one.
    sources += extension.script + QStringLiteral("\n;\n");
  }
  QString script = scriptTemplate();
  // With extensions "a" and "b" the names placeholder becomes ["a","b"], in learning order.
  script.replace(QStringLiteral("/*BAKED_NAMES*/[]"),
                 QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
  script.replace(QStringLiteral("/*BAKED_SOURCES*/"), sources);
  return script;
}

void PageScript::updateProfile() {
  if (!m_profile)
    return;
  QWebEngineScriptCollection* scripts = m_profile->scripts();
  // Earlier copies are removed by name first, so the profile never holds the script twice.
  for (const QWebEngineScript& old : scripts->findScripts(QString::fromLatin1(kScriptName)))
    scripts->remove(old);
  QWebEngineScript script;
  script.setName(QString::fromLatin1(kScriptName));
  // Runs at document creation in the main world, in sub-frames too, before page script runs.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(text());
  scripts->insert(script);
}

}  // namespace cef_internal
