#pragma once
#include <QMap>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// Runs the cross-built Windows check programs under Wine on a private X display (Xvfb) with a
// private Wine prefix. Output goes to files, not pipes: Wine's helper processes keep pipes open.
class WineSession {
 public:
  // What one run printed: its "key=value" lines, by key, in order.
  struct Result {
    int exitCode = -1;
    bool finished = false;
    QMap<QString, QStringList> values;
    QString value(const QString& key) const { return values.value(key).value(0); }
  };

  WineSession();
  ~WineSession();

  // Creates the prefix on first use; false (with the reason in error()) when Wine cannot start.
  bool prepare();
  // Puts Wine on a fresh X screen of `size`; Wine's running processes are ended first.
  bool useDisplay(const QSize& size);
  QString display() const { return m_display; }
  QString error() const { return m_error; }

  // Runs `program` with `arguments` in `workingDirectory` (the build folder when empty) to its end.
  Result run(const QString& program, const QStringList& arguments, const QString& workingDirectory = {},
             int timeoutMs = 120000);

  // Starts a run in the background; finish it with wait(). `outputFile` receives its output.
  std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                  const QString& outputFile, const QString& workingDirectory = {});
  // Waits until a background run's output holds `key` (true), or it ends or time runs out (false).
  static bool waitForKey(QProcess& process, const QString& outputFile, const QString& key,
                         int timeoutMs = 60000);
  static Result parse(const QString& outputFile);

  // The Windows name of a local path (Wine's drive Z: is the Unix root).
  static QString windowsPath(const QString& path);

  QProcessEnvironment environment() const;

 private:
  void stopWine();
  void stopDisplay();

  QString m_folder;  // the prefix, Wine's start-up log and the runs' output
  QString m_prefix;
  QString m_display;
  QSize m_size;
  QString m_error;
  std::unique_ptr<QProcess> m_xvfb;
  int m_runs = 0;
};
