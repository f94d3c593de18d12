/*
 * Tests drive the renderer-side JavaScript extension handler with fake V8 values and contexts, and
 * check both what it returns and the lines it writes to the log file. FakeV8Value supplies
 * arguments of a kind each row chooses, and newLogLines returns only log text added since its last
 * call, so each test calls it once before acting to discard earlier output. execute covers
 * NativeLogin's argument count, escaping and truncation, getIdAnswersTheProfile checks the GetId
 * JSON, and contextGetsNativeLogin checks that ClientAppRenderer installs NativeLogin on the
 * global of each new context.
 */
#include <QtTest>

#include "app/logger.h"
#include "ceffile/client_app_renderer.h"
#include "ceffile/client_v8_extension_handler.h"
#include "system/client_profile.h"

// An argument whose string value is what a test says, whatever its type claims.
class FakeV8Value : public CefV8Value {
 public:
  enum Kind { Undefined, Null, Bool, Int, String, Object };
  FakeV8Value(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

  bool IsUndefined() override { return m_kind == Undefined; }
  bool IsNull() override { return m_kind == Null; }
  bool IsBool() override { return m_kind == Bool; }
  bool IsInt() override { return m_kind == Int; }
  bool IsDouble() override { return m_kind == Int; }
  bool IsString() override { return m_kind == String; }
  bool IsFunction() override { return false; }
  bool IsObject() override { return m_kind == Object; }
  bool GetBoolValue() override { return m_kind == Bool; }
  // An Int reports 7 from GetIntValue and GetDoubleValue while every other kind reports 0, and
  // only a String hands back its text.
  std::int32_t GetIntValue() override { return m_kind == Int ? 7 : 0; }
  double GetDoubleValue() override { return GetIntValue(); }
  CefString GetStringValue() override { return m_kind == String ? m_text.toStdU16String() : std::u16string(); }
  bool SetValue(const CefString&, CefRefPtr<CefV8Value>, cef_v8_propertyattribute_t) override { return false; }
  CefRefPtr<CefV8Value> GetValue(const CefString&) override { return nullptr; }
  CefString GetFunctionName() override { return CefString(); }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return nullptr; }

 private:
  Kind m_kind;
  QString m_text;
  IMPLEMENT_REFCOUNTING(FakeV8Value);
};

// Registers the enum with Qt's metatype system so a QList of kinds can serve as a test data
// column.
Q_DECLARE_METATYPE(FakeV8Value::Kind)

class TestClientV8ExtensionHandler : public QObject {
  Q_OBJECT

 private slots:
  void execute_data();
  void execute();
  void getIdAnswersTheProfile();
  void contextGetsNativeLogin();

 private:
  QStringList newLogLines();
  // Byte offset in the log file up to which lines have already been returned.
  qint64 m_logOffset = 0;
};

// The log lines written since the last call, without their time stamps.
QStringList TestClientV8ExtensionHandler::newLogLines() {
  QFile file(QCoreApplication::applicationDirPath() + "/ZULLog/shell_" + Logger::instance()->tag() + ".txt");
  // A missing or unreadable log yields no lines and leaves the offset unchanged.
  if (!file.open(QIODevice::ReadOnly))
    return {};
  file.seek(m_logOffset);
  const QString text = QString::fromUtf8(file.readAll());
  m_logOffset = file.pos();
  QStringList lines;
  // Lines end in \r\n, and everything up to and including the first "] " is the time stamp, which
  // is cut off.
  for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts))
    lines.append(line.mid(line.indexOf("] ") + 2));
  return lines;
}

void TestClientV8ExtensionHandler::execute_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QList<FakeV8Value::Kind>>("kinds");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<bool>("handled");
  QTest::addColumn<int>("result");  // -1: retval untouched
  QTest::addColumn<QStringList>("log");
  using K = FakeV8Value;
  // Each row gives the function name, the argument kinds and texts, whether Execute reports the
  // call as handled, the integer it returns and the exact log lines written.
  QTest::newRow("NativeLogin with two strings")
      << "NativeLogin" << QList<K::Kind>{K::String, K::String} << QStringList{"u1", "p1"} << true << 0
      << QStringList{"Execute in, name is :NativeLogin", "param：你好u1, p1"};
  // The logged text comes from GetStringValue alone, so arguments that are not strings are logged
  // as empty.
  QTest::newRow("NativeLogin types play no part")
      << "NativeLogin" << QList<K::Kind>{K::Int, K::Object} << QStringList{"", ""} << true << 0
      << QStringList{"Execute in, name is :NativeLogin", "param：你好, "};
  QTest::newRow("NativeLogin null and undefined")
      << "NativeLogin" << QList<K::Kind>{K::Null, K::Undefined} << QStringList{"", ""} << true << 0
      << QStringList{"Execute in, name is :NativeLogin", "param：你好, "};
  // Non-ASCII text is logged as it is, unlike the next row, where \r and \n become \\r and \\n, a
  // backslash is doubled, NUL and ESC become \x00 and \x1b, and a tab stays raw.
  QTest::newRow("NativeLogin keeps non-ASCII text")
      << "NativeLogin" << QList<K::Kind>{K::String, K::String} << QStringList{"用户", "密码"} << true << 0
      << QStringList{"Execute in, name is :NativeLogin", "param：你好用户, 密码"};
  // A page's text never forges a line of the log, nor ends one early.
  QTest::newRow("NativeLogin escapes line breaks and control characters")
      << "NativeLogin" << QList<K::Kind>{K::String, K::String}
      << QStringList{"u\r\n[2019-03-05 14:07::09 123] forged", QString("a\\b") + QChar(0) + "c\x1b\td"} << true << 0
      << QStringList{"Execute in, name is :NativeLogin",
                     "param：你好u\\r\\n[2019-03-05 14:07::09 123] forged, a\\\\b\\x00c\\x1b\td"};
  // Each argument is logged whole up to 4096 characters, then only the count of the rest.
  QTest::newRow("NativeLogin bounds long arguments")
      << "NativeLogin" << QList<K::Kind>{K::String, K::String}
      << QStringList{QString(5000, 'a'), QString(4096, 'b')} << true << 0
      << QStringList{"Execute in, name is :NativeLogin",
                     "param：你好" + QString(4096, 'a') + "…(904 more characters), " + QString(4096, 'b')};
  // As with 5000 'a' above (5000 - 4096 = 904 left over, while exactly 4096 'b' gets no suffix),
  // 4095 'c', two emoji and 'd' make 4098 characters but 4101 UTF-16 units, so the cut falls after
  // the first emoji and leaves 2.
  QTest::newRow("NativeLogin counts characters, not UTF-16 units")
      << "NativeLogin" << QList<K::Kind>{K::String, K::String}
      << QStringList{QString(4095, 'c') + "😀😀d", "\n\n"} << true << 0
      << QStringList{"Execute in, name is :NativeLogin",
                     "param：你好" + QString(4095, 'c') + "😀…(2 more characters), \\n\\n"};
  // Any argument count other than two is still handled but returns 2 and logs nothing past the
  // entry line.
  QTest::newRow("NativeLogin without arguments")
      << "NativeLogin" << QList<K::Kind>{} << QStringList{} << true << 2
      << QStringList{"Execute in, name is :NativeLogin"};
  QTest::newRow("NativeLogin with one") << "NativeLogin" << QList<K::Kind>{K::String} << QStringList{"a"}
                                        << true << 2 << QStringList{"Execute in, name is :NativeLogin"};
  QTest::newRow("NativeLogin with three")
      << "NativeLogin" << QList<K::Kind>{K::String, K::String, K::String} << QStringList{"a", "b", "c"} << true
      << 2 << QStringList{"Execute in, name is :NativeLogin"};
  // GetId with an argument and a name in the wrong case are both refused, leaving retval null.
  QTest::newRow("GetId with an argument") << "GetId" << QList<K::Kind>{K::Int} << QStringList{""} << false
                                          << -1 << QStringList{"Execute in, name is :GetId"};
  QTest::newRow("names are case-sensitive") << "nativelogin" << QList<K::Kind>{K::String, K::String}
                                            << QStringList{"a", "b"} << false << -1
                                            << QStringList{"Execute in, name is :nativelogin"};
}

void TestClientV8ExtensionHandler::execute() {
  QFETCH(QString, name);
  QFETCH(QList<FakeV8Value::Kind>, kinds);
  QFETCH(QStringList, texts);
  QFETCH(bool, handled);
  QFETCH(int, result);
  QFETCH(QStringList, log);

  // Constructing the handler binds it to the ClientProfile singleton.
  CefRefPtr<ClientV8ExtensionHandler> handler = new ClientV8ExtensionHandler();
  QCOMPARE(handler->m_profile, ClientProfile::instance());
  CefV8ValueList arguments;
  for (int i = 0; i < kinds.size(); ++i)
    arguments.push_back(new FakeV8Value(kinds.at(i), texts.at(i)));
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  // Discards log output from earlier rows so the comparison below sees only this call's lines.
  newLogLines();
  QCOMPARE(handler->Execute(name.toStdU16String(), nullptr, arguments, retval, exception), handled);
  // No row raises a JavaScript exception, including the refused ones.
  QVERIFY(exception.empty());
  if (result < 0) {
    QVERIFY(!retval);
  } else {
    QVERIFY(retval && retval->IsInt());
    QCOMPARE(retval->GetIntValue(), result);
  }
  QCOMPARE(newLogLines(), log);
}

void TestClientV8ExtensionHandler::getIdAnswersTheProfile() {
  CefRefPtr<ClientV8ExtensionHandler> handler = new ClientV8ExtensionHandler();
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  newLogLines();
  // Without arguments GetId succeeds and returns a JSON string built from the profile.
  QVERIFY(handler->Execute("GetId", nullptr, {}, retval, exception));
  QVERIFY(retval && retval->IsString());
  const QString json = QString::fromStdU16String(retval->GetStringValue().ToString16());
  const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
  // QJsonObject lists its keys sorted, so this asserts exactly these four keys and no others.
  QCOMPARE(object.keys(), (QStringList{"Adapter", "CPU", "Memory", "Screen"}));
  QCOMPARE(object.value("Screen").toString(), ClientProfile::instance()->m_screen);
  // The log entry carries the same multi-line text.
  const QString logged = newLogLines().join("\r\n");
  QCOMPARE(logged, "Execute in, name is :GetId\r\nretval : " + json);
}

// The context's global gets a writable, enumerable, deletable NativeLogin bound to the handler.
void TestClientV8ExtensionHandler::contextGetsNativeLogin() {
  // Global records every SetValue call in order and accepts it, so a test can see which properties
  // were installed and with which attributes.
  class Global : public FakeV8Value {
   public:
    Global() : FakeV8Value(Object, QString()) {}
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute) override {
      keys.append(QString::fromStdU16String(key.ToString16()));
      values.push_back(value);
      attributes.append(attribute);
      return true;
    }
    QStringList keys;
    std::vector<CefRefPtr<CefV8Value>> values;
    QList<int> attributes;
  };
  class Context : public CefV8Context {
   public:
    // GetGlobal returns the same Global each time, so every property set through one context lands
    // in one record.
    CefRefPtr<CefV8Value> GetGlobal() override { return global.get(); }
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
    CefRefPtr<CefFrame> GetFrame() override { return nullptr; }
    CefRefPtr<Global> global = new Global();
    IMPLEMENT_REFCOUNTING(Context);
  };

  CefRefPtr<ClientAppRenderer> app = new ClientAppRenderer();
  // The app serves as its own render process handler.
  QVERIFY(app->GetRenderProcessHandler().get() == static_cast<CefRenderProcessHandler*>(app.get()));
  CefRefPtr<Context> first = new Context();
  CefRefPtr<Context> second = new Context();
  newLogLines();
  app->OnContextCreated(nullptr, nullptr, first.get());
  app->OnContextCreated(nullptr, nullptr, second.get());
  QCOMPARE(newLogLines(), (QStringList{"OnContextCreated In", "OnContextCreated Out", "OnContextCreated In",
                                       "OnContextCreated Out"}));
  QCOMPARE(first->global->keys, QStringList{"NativeLogin"});
  // The NONE value sets no read-only, don't-enumerate or don't-delete bit.
  QCOMPARE(first->global->attributes, QList<int>{V8_PROPERTY_ATTRIBUTE_NONE});
  CefRefPtr<CefV8Value> function = first->global->values.at(0);
  QVERIFY(function->IsFunction());
  QCOMPARE(function->GetFunctionName().ToString(), std::string("NativeLogin"));
  // Each context has its own function object, all bound to the same handler.
  QVERIFY(function != second->global->values.at(0));
  QVERIFY(function->GetFunctionHandler() == second->global->values.at(0)->GetFunctionHandler());
}

QTEST_GUILESS_MAIN(TestClientV8ExtensionHandler)
#include "tst_client_v8_extension_handler.moc"
