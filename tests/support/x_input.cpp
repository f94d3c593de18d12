#include "tests/support/x_input.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

// After Qt's headers: Xlib defines macros (Bool, Status) that Qt's would trip over.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {

namespace {

// Windows come and go while they are inspected: a request about a window that has just gone must
// fail quietly instead of ending the program, as Xlib's default handler does.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

Display* OpenDisplay(const QString& name) {
  XSetErrorHandler(IgnoreXError);
  return XOpenDisplay(name.toLocal8Bit().constData());
}

}  // namespace

QString XInput::run(const QString& program, const QStringList& arguments, int timeoutMs) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", m_display);
  // The X tools print and match window names in the locale's encoding: the client's are UTF-8,
  // whatever locale the tests themselves run in.
  env.insert("LC_ALL", "C.UTF-8");
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    process.kill();
    process.waitForFinished(1000);
    return QString();
  }
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  return out.isNull() ? QString("") : out;
}

bool XInput::key(const QString& combination) {
  return !run("xdotool", {"key", "--clearmodifiers", combination}).isNull();
}

bool XInput::click(int x, int y, int button, const QStringList& modifiers) {
  // No --sync: it waits for a motion event, which never comes when the pointer is already there.
  QStringList args{"mousemove", QString::number(x), QString::number(y)};
  for (const QString& m : modifiers) args << "keydown" << m;
  args << "click" << QString::number(button);
  for (const QString& m : modifiers) args << "keyup" << m;
  return !run("xdotool", args).isNull();
}

bool XInput::requestClose(qulonglong window) {
  Display* display = OpenDisplay(m_display);
  if (!display) return false;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = Window(window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, Window(window), False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent != 0;
}

bool XInput::focus(qulonglong window) {
  return !run("xdotool", {"windowfocus", "--sync", QString::number(window)}).isNull();
}

// Qt marks native child windows with the process id too: only the root's children count. Without a
// window manager they are the top-level windows themselves.
QList<qulonglong> XInput::windowsOfPid(qint64 pid) {
  QList<qulonglong> found;
  Display* display = OpenDisplay(m_display);
  if (!display) return found;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
        continue;
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                             &items, &after, &data) == Success && data) {
        if (items == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid)
          found << qulonglong(children[i]);
        XFree(data);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

QRect XInput::geometry(qulonglong window) {
  // xwininfo: "Absolute upper-left X:  0", ..., "Width: 1280", "Height: 1024".
  const QString out = run("xwininfo", {"-id", QString::number(window)});
  auto field = [&](const char* label) {
    const QRegularExpressionMatch m =
        QRegularExpression(QString(label) + R"(:\s+(-?\d+))").match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  if (out.isEmpty()) return QRect();
  return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
               field("Height"));
}

bool XInput::resize(qulonglong window, int width, int height) {
  return !run("xdotool", {"windowsize", "--sync", QString::number(window), QString::number(width),
                          QString::number(height)})
              .isNull();
}

QString XInput::property(qulonglong window, const QString& name) {
  const QString out = run("xprop", {"-id", QString::number(window), name});
  return out.contains("not found") ? QString("") : out;
}

QString XInput::title(qulonglong window) {
  const QRegularExpressionMatch m =
      QRegularExpression(R"re(= "(.*)"\s*$)re").match(property(window, "_NET_WM_NAME"));
  return m.hasMatch() ? m.captured(1) : QString();
}

QList<QPair<qulonglong, QRect>> XInput::children(qulonglong window) {
  // Lines of "xwininfo -tree": `0x1a00005 "name": ("class" "Class")  800x600+0+0  +0+0`.
  QList<QPair<qulonglong, QRect>> found;
  const QString out = run("xwininfo", {"-tree", "-id", QString::number(window)});
  const QRegularExpression line(R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+-?\d+\+-?\d+\s*$)");
  for (const QString& text : out.split('\n')) {
    const QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch()) continue;
    found << qMakePair(m.captured(1).toULongLong(nullptr, 16),
                       QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                             m.captured(3).toInt()));
  }
  return found;
}

bool XInput::screenshot(const QString& path) {
  return !run("import", {"-display", m_display, "-window", "root", path}, 30000).isNull();
}

}  // namespace testsupport
