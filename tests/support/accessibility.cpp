/*
 * Reads and operates a program's accessibility tree over a private dbus-daemon. start() launches
 * the bus, writes its address into the X root window property AT_SPI_BUS with xprop, and opens a
 * named Qt connection to it. Every query goes through call(), a blocking method call on that named
 * connection. read() fills one Object from its Name property, role and state, and children() lists
 * an object's (service, path) references. windows() and objectsIn() build on these two: the first
 * takes one level below each program's root, the second walks a chosen window's subtree depth
 * first.
 */
#include "tests/support/accessibility.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRegularExpression>

#include "tests/support/wait.h"
#include "tests/support/x_input.h"

namespace testsupport {

namespace {

const char kAccessible[] = "org.a11y.atspi.Accessible";
const char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr int kCallTimeoutMs = 3000;
// Bit of the "enabled" state in the first word of GetState's answer.
constexpr uint kStateEnabled = 1u << 8;

}  // namespace

Accessibility::~Accessibility() { stop(); }

bool Accessibility::start(const QString& display) {
  // "--print-address=1" makes the daemon write its address to stdout, read below.
  if (!m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"})) {
    m_error = "dbus-daemon did not start";
    return false;
  }
  // Waits up to 10 s for the first full line, or stops early if the daemon has exited.
  WaitUntil([&] { return m_bus.standardOutput().contains('\n') || !m_bus.isRunning(); }, 10000);
  m_address = QString::fromUtf8(m_bus.standardOutput()).section('\n', 0, 0).trimmed();
  if (m_address.isEmpty()) {
    m_error = "dbus-daemon gave no address: " + QString::fromUtf8(m_bus.standardError());
    return false;
  }
  XInput x(display);
  // An 8-bit string property ("8s") on the root window; a null result from run() counts as
  // failure.
  if (x.run("xprop", {"-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", m_address}).isNull()) {
    m_error = "cannot announce the accessibility bus on " + display;
    return false;
  }
  static int counter = 0;
  // Connection names are shared across the whole process, so a counter gives each start a name of
  // its own and a later start never reuses an older connection.
  m_connectionName = QStringLiteral("accessibility-%1").arg(++counter);
  QDBusConnection connection = QDBusConnection::connectToBus(m_address, m_connectionName);
  if (!connection.isConnected()) {
    m_error = "cannot connect to " + m_address + ": " + connection.lastError().message();
    return false;
  }
  return true;
}

void Accessibility::stop() {
  // The connection is dropped before the bus goes, and the cleared name makes a second stop() skip
  // it.
  if (!m_connectionName.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
  m_connectionName.clear();
  m_bus.stop(1000);
}

QStringList Accessibility::environment() const {
  // Qt's bridge starts from the session bus and then takes the address announced on the display.
  return {"DBUS_SESSION_BUS_ADDRESS=" + m_address};
}

QDBusMessage Accessibility::call(const QString& service, const QString& path, const QString& interface,
                                 const QString& method, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  // Blocks for at most 3 s per call.
  return QDBusConnection(m_connectionName).call(message, QDBus::Block, kCallTimeoutMs);
}

bool Accessibility::read(const QString& service, const QString& path, int depth, Object* object) {
  const QDBusMessage name = call(service, path, "org.freedesktop.DBus.Properties", "Get", {kAccessible, "Name"});
  if (name.type() != QDBusMessage::ReplyMessage) return false;  // not an accessible object, or gone
  object->service = service;
  object->path = path;
  object->depth = depth;
  // Properties.Get answers with a variant wrapped in a D-Bus variant, hence the two unwrappings.
  object->name = name.arguments().value(0).value<QDBusVariant>().variant().toString();
  object->role = call(service, path, kAccessible, "GetRoleName").arguments().value(0).toString();
  const QList<uint> state = qdbus_cast<QList<uint>>(
      call(service, path, kAccessible, "GetState").arguments().value(0).value<QDBusArgument>());
  // If GetState fails, the list is empty and the object counts as disabled.
  object->enabled = !state.isEmpty() && (state.first() & kStateEnabled);
  return true;
}

QList<QPair<QString, QString>> Accessibility::children(const QString& service, const QString& path) {
  QList<QPair<QString, QString>> references;
  const QDBusMessage reply = call(service, path, kAccessible, "GetChildren");
  if (reply.type() != QDBusMessage::ReplyMessage) return references;
  // The answer is an array of (bus name, object path) structures, read one structure at a time.
  const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString childService;
    QDBusObjectPath childPath;
    list.beginStructure();
    list >> childService >> childPath;
    list.endStructure();
    references << qMakePair(childService, childPath.path());
  }
  list.endArray();
  return references;
}

void Accessibility::collect(const QString& service, const QString& path, int depth, QList<Object>* into) {
  Object object;
  if (!read(service, path, depth, &object)) return;
  into->append(object);
  // The depth limit stops the descent but not the recording: an object at depth 31 is added, and
  // its children are not visited.
  if (depth > 30) return;
  for (const auto& child : children(service, path)) collect(child.first, child.second, depth + 1, into);
}

QList<Accessibility::Object> Accessibility::windows() {
  QList<Object> found;
  QDBusConnection bus(m_connectionName);
  if (!bus.isConnected()) return found;
  for (const QString& service : bus.interface()->registeredServiceNames().value()) {
    // Only unique connection names (":1.5" style) are asked; well-known names and this tool's own
    // connection are skipped.
    if (!service.startsWith(':') || service == bus.baseService()) continue;
    for (const auto& child : children(service, kRootPath)) {
      Object window;
      if (read(child.first, child.second, 1, &window)) found << window;
    }
  }
  return found;
}

QList<Accessibility::Object> Accessibility::objectsIn(const QString& window) {
  QList<Object> found;
  for (const Object& top : windows()) {
    if (top.name != window) continue;
    // Every top-level window with that exact name contributes. Its contents start at depth 2, one
    // below the window.
    for (const auto& child : children(top.service, top.path)) collect(child.first, child.second, 2, &found);
  }
  return found;
}

bool Accessibility::press(const Object& object) {
  const QDBusMessage reply = call(object.service, object.path, "org.a11y.atspi.Action", "DoAction", {0});
  // True only when the call was answered and the object reported that the action ran.
  return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

}  // namespace testsupport
