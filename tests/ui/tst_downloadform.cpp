#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "ui/downloadform.h"

// The fixed form of the installer download dialog.
class TestDownloadForm : public QObject {
  Q_OBJECT

 private slots:
  void fixedForm();
};

void TestDownloadForm::fixedForm() {
  CDownloadForm form;
  QCOMPARE(form.objectName(), QString("FrmDownLoad"));
  QCOMPARE(form.size(), QSize(308, 120));
  QCOMPARE(form.windowTitle(), QString("Dialog"));
  QVERIFY(form.layout() == nullptr);
  QVERIFY(!form.isVisible());

  auto* bar = form.findChild<QProgressBar*>("pro_bar");
  QVERIFY(bar);
  QCOMPARE(bar->geometry(), QRect(0, 55, 311, 23));
  QCOMPARE(bar->value(), 24);
  QCOMPARE(bar->minimum(), 0);
  QCOMPARE(bar->maximum(), 100);

  auto* title = form.findChild<QLabel*>("lbl_Title");
  QVERIFY(title);
  QCOMPARE(title->geometry(), QRect(117, 30, 54, 12));
  QCOMPARE(title->text(), QString("TextLabel"));

  auto* button = form.findChild<QPushButton*>("Btn_OK");
  QVERIFY(button);
  QCOMPARE(button->geometry(), QRect(110, 90, 75, 23));
  QCOMPARE(button->text(), QStringLiteral("安装更新"));
  button->click();  // connected to nothing
  QVERIFY(!form.isVisible());
}

QTEST_MAIN(TestDownloadForm)
#include "tst_downloadform.moc"
