/*
 * Builds the download dialog's widgets from its designer form when constructed.
 */
#include "ui/downloadform.h"

#include "ui_frmdownload.h"

CDownloadForm::CDownloadForm() : QDialog(nullptr), ui(new Ui::FrmDownLoad) { ui->setupUi(this); }

CDownloadForm::~CDownloadForm() = default;
