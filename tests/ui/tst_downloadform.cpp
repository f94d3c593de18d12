#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "ui/downloadform.h"

// The installer download dialog that the update client holds. Nothing shows it, so its geometry and
// placeholder texts reach no user and are not pinned here; what code can rely on is checked: the
// widgets under their object names and types, and that the dialog never comes up by itself.
class TestDownloadForm : public QObject {
  Q_OBJECT

 private slots:
  void widgetsAreFoundByName();
  void staysHiddenWhenItsButtonIsPressed();
};

void TestDownloadForm::widgetsAreFoundByName() {
  CDownloadForm form;
  QCOMPARE(form.objectName(), QString("FrmDownLoad"));
  QVERIFY(form.findChild<QProgressBar*>("pro_bar"));
  QVERIFY(form.findChild<QLabel*>("lbl_Title"));
  QVERIFY(form.findChild<QPushButton*>("Btn_OK"));
}

void TestDownloadForm::staysHiddenWhenItsButtonIsPressed() {
  CDownloadForm form;
  QVERIFY(!form.isVisible());
  auto* button = form.findChild<QPushButton*>("Btn_OK");
  QVERIFY(button);
  button->click();  // connected to nothing
  QVERIFY(!form.isVisible());
  QCOMPARE(form.result(), 0);
}

QTEST_MAIN(TestDownloadForm)
#include "tst_downloadform.moc"
